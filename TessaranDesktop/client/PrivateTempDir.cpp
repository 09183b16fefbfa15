#include "client/PrivateTempDir.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return path;
}

std::optional<QString> privateTempFolder()
{
    const QString path = QDir::tempPath() + QStringLiteral("/tessaran-") + QString::number(::geteuid());
    return ensurePrivateFolder(path);
}
