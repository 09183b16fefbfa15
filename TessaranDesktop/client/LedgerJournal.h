#pragma once

#include "client/ChargeLedger.h"
#include "client/DurableFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The file of the ledger of charged requests (ChargeLedger): a journal of
// JSON lines, each an entry written ("put") or removed ("del"), after a
// header line. Every call here runs on a worker thread and touches the file
// only under the journal's lock (a lock file beside it, flock), so that two
// processes on one data folder never lose each other's lines:
// - an append first cuts a torn tail (a line a full disk or a crash cut
//   short) back to the last whole line, then adds whole lines, all of them
//   or none, synced;
// - a compaction reads the file as it is now (another process's lines
//   included), applies this process's lines after it, keeps the newest
//   entries up to the bound and writes the whole (DurableFile::Writer): the
//   journal is replaced only when all of it reached the disk.
// The journal never grows past what is read back (maxBytes): an append
// that would cross it compacts instead. Only a regular file of the user's
// own is read or written; anything else in its place (a link, a FIFO, a
// folder, another user's file) is set aside under a new name, and a journal
// that cannot be read is never written over.
namespace LedgerJournal {

// What an entry keeps is bounded: each text of its data to maxTextLength
// (UTF-16 units, never cutting a character in two), lists and objects to
// maxItems, nesting to maxDepth, and the whole line to maxLineBytes (texts
// cut shorter, then the data let go). With ChargeLedger::maxEntries entries
// a compacted journal stays under ChargeLedger::maxFileBytes.
constexpr int maxTextLength = 256;
constexpr int maxItems = 64;
constexpr int maxDepth = 4;
constexpr qsizetype maxLineBytes = 3 * 1024;
// How long a write waits for another process's hold on the journal.
constexpr int lockWaitMs = 5000;

// One change of the journal: a put's whole entry, a removal's owner, kind
// and key.
using Change = LedgerChange;

QByteArray headerLine();
QByteArray lineOf(const Change &change);
QByteArray linesOf(const QList<Change> &changes);

// Bounds the entry in place (see above).
void bound(LedgerEntry &entry);

// How reading the journal at start went.
enum class Start {
    // No journal yet (nothing at the path).
    fresh,
    // Read (a torn or unreadable line skipped).
    read,
    // Something other than a journal of the user's own was in its place, or
    // it could not be read, or it was over the bound: set aside under a new
    // name (setAsideAs); what could be read of it is kept.
    setAside,
    // It could not be read and could not be set aside (or the folder could
    // not be looked at): never written over; the ledger keeps to memory.
    memoryOnly,
};

struct Read
{
    // Oldest first, each bounded.
    QList<LedgerEntry> entries;
    Start start = Start::fresh;
    QString setAsideAs;
    // Entries let go to keep the newest maxEntries.
    quint64 trimmed = 0;
    // The lines the journal holds now (the header included).
    qint64 lines = 0;
    // Why it was set aside or kept to memory, for the log.
    QString problem;
};

// Reads the journal at path, keeping the newest maxEntries and reading at
// most maxBytes (the tail, from a line's start, of a longer file, which is
// set aside). A journal trimmed is written back, so the next start does not
// trim again.
Read read(const QString &path, int maxEntries, qint64 maxBytes);

struct Written
{
    bool ok = false;
    DurableFile::Failure failure = DurableFile::Failure::none;
    // Compacted: the journal was written whole and holds `lines` lines.
    bool compacted = false;
    qint64 lines = 0;
    // Entries the compaction let go at the bound.
    quint64 trimmed = 0;
    // Lines added by an append (the header included when it was written).
    qint64 appended = 0;
    QString problem;
};

// Adds the lines at the journal's end, or compacts the journal with them
// when `compact` is asked or the append would pass maxBytes (an append is
// tried still when a compaction finds the disk full).
Written write(const QString &path, const QByteArray &lines, bool compact, int maxEntries, qint64 maxBytes);

} // namespace LedgerJournal
