/*
 * Replaces or extends files with the system's own calls and reports each refusal as a failure. A
 * Writer goes through open(), write() and commit(): the bytes gather in a temporary file beside
 * the path, which a rename puts in place once synced. When a step fails, the temporary file is
 * removed and the failure is kept, so the later steps refuse too. append() works on the file
 * itself and cuts it back on a refusal. Both share makeFolder(), writeAll() and failureOf().
 */
#include "client/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DurableFile {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Syncs a folder, so that a name moved into it stays after a crash. Some
// file systems refuse it; the move is done either way.
void syncFolder(const QString &folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

Failure failureOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Failure::diskFull;
    default:
        return Failure::other;
    }
}

// Callers read errno right after a false, so nothing may run in between that could change it.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write that takes no bytes sets no errno and would repeat for ever, so it counts as
            // a full disk.
            errno = ENOSPC;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

bool makeFolder(const QString &folder, Access access)
{
    // Without a trailing slash, absolutePath() below gives the parent; for "/a/b/" it would give
    // "/a/b" again.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    // The recursion ends at the first folder that exists, or at the root, which is its own parent.
    if (parent != clean && !makeFolder(parent, access))
        return false;
    const mode_t mode = access == Access::ownerOnly ? 0700 : 0777;
    // EEXIST counts as success because another process may make the folder after the check above.
    return ::mkdir(native(clean).constData(), mode) == 0 || errno == EEXIST;
}

Writer::Writer(QString path, Access access)
    : m_path(std::move(path))
    , m_access(access)
{
}

Writer::~Writer()
{
    cancel();
}

// Keeps the first failure only, drops the temporary file, and returns false so that callers can
// return its result directly.
bool Writer::fail(int error, const char *what)
{
    if (m_failure == Failure::none) {
        m_failure = failureOf(error);
        m_error = QStringLiteral("%1 %2: %3").arg(QLatin1String(what), m_path, QString::fromLocal8Bit(std::strerror(error)));
    }
    cancel();
    return false;
}

bool Writer::open()
{
    if (m_fd >= 0 || m_failure != Failure::none)
        return m_fd >= 0;
    const QFileInfo info(m_path);
    if (!makeFolder(info.absolutePath(), m_access))
        return fail(errno, "could not make the folder of");
    // The new file sits beside the old one, so that moving it is one step
    // on one file system.
    mode_t mode = m_access == Access::ownerOnly ? 0600 : 0666;
    struct stat old {};
    // A shared file being replaced hands its permissions on: one at 0640 stays 0640. A new one
    // starts from 0666, less the umask.
    if (m_access == Access::shared && ::stat(native(m_path).constData(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 0777;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = m_path + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // O_EXCL refuses a name already taken, so no other file is overwritten; only that refusal
        // leads to another random name.
        m_fd = ::open(native(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (m_fd >= 0) {
            m_temporary = candidate;
            // The umask only narrows a new file; the user's own are 0600
            // whatever it says, and a replaced file keeps its mode.
            if (m_access == Access::ownerOnly || mode != 0666)
                ::fchmod(m_fd, mode);
            return true;
        }
        if (errno != EEXIST)
            return fail(errno, "could not create a file beside");
    }
    return fail(EEXIST, "could not create a file beside");
}

bool Writer::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        return false;
    if (!writeAll(m_fd, bytes))
        return fail(errno, "could not write");
    return true;
}

bool Writer::commit()
{
    if (m_fd < 0)
        return false;
    // The sync comes before the rename; otherwise a crash could leave the path naming a file whose
    // content never reached the disk.
    if (::fsync(m_fd) != 0)
        return fail(errno, "could not sync");
    // The descriptor is given up before close(), so that cancel() cannot close it a second time if
    // this fails.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        // Saved first, since unlink() may change errno.
        const int error = errno;
        ::unlink(native(m_temporary).constData());
        m_temporary.clear();
        return fail(error, "could not close");
    }
    if (::rename(native(m_temporary).constData(), native(m_path).constData()) != 0) {
        const int error = errno;
        ::unlink(native(m_temporary).constData());
        m_temporary.clear();
        return fail(error, "could not move the new file into the place of");
    }
    // After the rename this name is no longer the writer's, so the destructor must not unlink it.
    m_temporary.clear();
    syncFolder(QFileInfo(m_path).absolutePath());
    return true;
}

// Both members are reset as they are used, so a repeated call, or the destructor after a commit,
// does nothing.
void Writer::cancel()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temporary.isEmpty())
        ::unlink(native(std::exchange(m_temporary, QString())).constData());
}

bool writeWhole(const QString &path, QByteArrayView bytes, Access access, Failure *failure)
{
    Writer writer(path, access);
    const bool ok = writer.open() && writer.write(bytes) && writer.commit();
    if (failure)
        *failure = writer.failure();
    return ok;
}

bool append(const QString &path, QByteArrayView bytes, Access access, Failure *failure)
{
    const auto failed = [failure](int error) {
        if (failure)
            *failure = failureOf(error);
        return false;
    };
    if (failure)
        *failure = Failure::none;
    if (!makeFolder(QFileInfo(path).absolutePath(), access))
        return failed(errno);
    const mode_t mode = access == Access::ownerOnly ? 0600 : 0666;
    const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return failed(errno);
    struct stat before {};
    bool ok = ::fstat(fd, &before) == 0;
    int error = ok ? 0 : errno;
    // An existing file with wider permissions is narrowed too, as the mode given to open() counts
    // only for a new file.
    if (ok && access == Access::ownerOnly && (before.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);
    // With 100 bytes before and 30 of 50 new ones written, the file is cut from 130 back to 100.
    // The errno is kept before the cut can change it.
    if (ok && !(writeAll(fd, bytes) && ::fdatasync(fd) == 0)) {
        error = errno;
        ok = false;
        // What part of them the disk took goes again.
        if (::ftruncate(fd, before.st_size) == 0)
            ::fdatasync(fd);
    }
    // The file is closed in either case, but an error here is recorded only when no earlier one
    // was.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    return ok || failed(error);
}

} // namespace DurableFile
