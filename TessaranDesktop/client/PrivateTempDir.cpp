/*
 * Creates a folder, or accepts one already there, and hands out its path only after checking its
 * type, owner and mode. privateTempFolder runs the per-user path through the same steps.
 */
#include "client/PrivateTempDir.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> ensurePrivateFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    // Missing parents are made as ordinary folders (a fresh home has no cache
    // folder yet); only the leaf is private.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent))
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    // A folder that exists already goes through the same checks below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    // lstat does not follow a link at the path itself, so the next test can see it.
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    // 0755 leaves 0055 under this mask and is narrowed to 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return path;
}

QString privateTempFolderPath(const QString &root)
{
    return (root.isEmpty() ? QDir::tempPath() : root) + QStringLiteral("/tessaran-") + QString::number(::geteuid());
}

std::optional<QString> privateTempFolder()
{
    return ensurePrivateFolder(privateTempFolderPath());
}
