#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

// Files written so that a full disk is an error, never a quietly short file.
//
// Qt's buffered writes report bytes as written that the disk later refuses
// (the refusal comes at the flush, and QSaveFile::commit() does not see it),
// so these write with the system's own calls, check every byte, sync the file
// before it takes the old one's place and the folder after. A replacement
// never takes the place of a file unless all of it reached the disk; the old
// file stays as it was otherwise.
namespace DurableFile {

enum class Access {
    // Readable by others as the user's umask allows (exports, downloads).
    shared,
    // The user's own: the file 0600, a folder made for it 0700 (settings,
    // the ledger of charged requests).
    ownerOnly,
};

// Why a write failed.
enum class Failure {
    none,
    // No space left, the user's quota or the file-size limit reached.
    diskFull,
    // Anything else: no permission, a folder missing, an I/O error.
    other,
};

// The failure of a system call's errno.
Failure failureOf(int error);

// The file's whole new content, written aside, synced, then moved into its
// place. True once all of it is on disk under the path.
class Writer final
{
public:
    explicit Writer(QString path, Access access = Access::shared);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Makes the file's folder when missing and a new file beside the path.
    bool open();
    // Every byte written, or false (and every later call fails too).
    bool write(QByteArrayView bytes);
    // Synced and moved into the path's place; false leaves the path as it was.
    bool commit();
    // Forgets what was written; the path stays as it was.
    void cancel();

    Failure failure() const { return m_failure; }
    // A plain English description of the failure, for logs.
    QString errorString() const { return m_error; }

private:
    bool fail(int error, const char *what);

    QString m_path;
    QString m_temporary;
    Access m_access;
    int m_fd = -1;
    Failure m_failure = Failure::none;
    QString m_error;
};

// Writes bytes as the path's whole content through a Writer.
bool writeWhole(const QString &path, QByteArrayView bytes, Access access = Access::shared,
                Failure *failure = nullptr);

// Adds bytes at the end of the file (made, with its folder, when missing):
// all of them or none. A refusal part way cuts the file back to its length
// before, so no part of them stays. True once all of them are on disk.
bool append(const QString &path, QByteArrayView bytes, Access access = Access::shared, Failure *failure = nullptr);

// Writes every byte to an open descriptor (repeated on a short write or an
// interruption); false on the first refusal, with errno set.
bool writeAll(int fd, QByteArrayView bytes);

// Makes the folder and its missing parents; the ones it makes are 0700 for
// the user's own files.
bool makeFolder(const QString &folder, Access access);

} // namespace DurableFile
