#pragma once

#include "client/Lifetime.h"
#include "client/SessionPeriod.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <coroutine>
#include <exception>
#include <optional>
#include <vector>

// One charged request whose outcome is not known: on the wire, or sent and
// its answer lost. kind names what was asked ("video.create",
// "board.regenerate", "copy.start" …), key the thing it is for within its
// kind (a copy id, a task id and segment, an account); data is what its
// feature needs to read for evidence and to name it to the user.
struct LedgerEntry
{
    QString kind;
    QString key;
    QJsonObject data;
    // When the request went (wall clock, for the user's texts only; no
    // window is ever counted on it).
    QDateTime sentAt;
    // When its answer was lost; invalid while it is on the wire.
    QDateTime lostAt;

    bool operator==(const LedgerEntry &) const = default;
};

// The ledger of charged requests of unknown outcome: every request that may
// spend credits is written here before it goes, and leaves only on a clear
// answer (made, or refused by the back-end, or never sent) or on evidence
// that it was made, or when the user, warned, sends it again. It belongs to
// the user of this machine, not to a store or a signed-in period: the file
// it keeps is read back by the next period and the next process, and a
// request still on the wire when its period ended (a sign-out, a quit, a
// crash) is lost there.
//
// The file is a journal of JSON lines (an entry written or removed), appended
// on a worker thread, several changes of a turn in one write and one sync,
// and written again whole (atomically) once it holds more lines than twice
// the entries. A torn or unreadable line is skipped when read. At most
// maxEntries are kept: past it the oldest goes, and entryDropped says which,
// for the user to be told. The file is never touched by the settings' size
// guard.
class ChargeLedger final : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxEntries = 20000;
    // A file longer than this is set aside unread (".oversized").
    static constexpr qint64 maxFileBytes = qint64(64) * 1024 * 1024;

    // path: the journal's file; empty keeps the ledger in memory only.
    // Reading it starts at once on a worker thread.
    explicit ChargeLedger(const QString &path, QObject *parent = nullptr);
    ~ChargeLedger() override;
    Q_DISABLE_COPY_MOVE(ChargeLedger)

    // The file has been read (or could not be): entries are known.
    bool isLoaded() const { return m_loaded; }
    QCoro::Task<void> loaded();

    // Writes the request as on the wire in the current signed-in period and
    // returns once that is on disk (or the write failed, which is logged:
    // the ledger in memory still holds it). Replaces an entry of that kind
    // and key.
    QCoro::Task<void> record(LedgerEntry entry);
    // The request's answer was lost (a cancellation too) at `at` (none: now
    // on the system clock): kept as lost, with data in place of what it held
    // when given. Unknown entries are ignored.
    void markLost(const QString &kind, const QString &key, std::optional<QJsonObject> data = std::nullopt,
                  const QDateTime &at = QDateTime());
    // An entry whose answer is already lost, taken over from elsewhere (a
    // record of an earlier version of the program): kept unless the ledger
    // holds that kind and key already.
    void keepLost(LedgerEntry entry);
    // A clear answer or evidence: the entry goes.
    void settle(const QString &kind, const QString &key);
    // The request's answer (error: its failure, none when made), judged by
    // classifyFailure: lost is kept as lost, anything else settles it. True
    // when lost.
    bool answer(const QString &kind, const QString &key, const std::exception_ptr &error);

    std::optional<LedgerEntry> find(const QString &kind, const QString &key) const;
    bool contains(const QString &kind, const QString &key) const { return m_entries.contains(id(kind, key)); }
    // On the wire in this period (its answer may still come).
    bool isOnWire(const QString &kind, const QString &key) const;
    // Lost: its answer was lost, or it was on the wire in an earlier period.
    bool isLost(const QString &kind, const QString &key) const;
    // The entries of a kind, oldest first.
    QList<LedgerEntry> entries(const QString &kind) const;
    int size() const { return int(m_entries.size()); }

    // Every change queued so far is on disk (for tests and the program's end).
    QCoro::Task<void> flushed();
    QString path() const { return m_path; }

Q_SIGNALS:
    void loadedChanged();
    // An entry was written, lost or removed.
    void changed(const QString &kind, const QString &key);
    // Past maxEntries the oldest entry was let go.
    void entryDropped(const LedgerEntry &entry);

private:
    struct Held
    {
        LedgerEntry entry;
        quint64 seq = 0;
        // The period it went out in while on the wire; 0 once lost.
        SessionPeriod::Number wirePeriod = 0;
    };
    static QString id(const QString &kind, const QString &key) { return kind + QLatin1Char('\n') + key; }
    QCoro::Task<void> load();
    // The entries (of the kind, when one is given), oldest first.
    QList<LedgerEntry> inOrder(const std::optional<QString> &kind) const;
    void put(Held held);
    void queueLine(const QByteArray &line);
    void scheduleWrite();
    QCoro::Task<void> writeQueued();
    void wakeWaiters(quint64 upTo);
    QCoro::Task<void> waitWritten(quint64 mark);

    Lifetime m_lifetime;
    QString m_path;
    QHash<QString, Held> m_entries;
    quint64 m_seq = 0;
    bool m_loaded = false;
    // Entries removed before the file was read: not taken from it.
    QSet<QString> m_removedEarly;
    QList<std::coroutine_handle<>> m_loadWaiters;
    // The journal: lines queued, how many were queued and written in all,
    // and how many lines the file holds.
    QByteArray m_pending;
    quint64 m_queued = 0;
    quint64 m_written = 0;
    qint64 m_fileLines = 0;
    bool m_writeScheduled = false;
    bool m_writing = false;
    std::vector<std::pair<quint64, std::coroutine_handle<>>> m_writeWaiters;
};
