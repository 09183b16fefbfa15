#pragma once

#include "client/CancelToken.h"
#include "client/DurableFile.h"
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
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class Clock;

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
    // The signed-in user it belongs to (ChargeLedger::ownerKeyOf), stamped
    // by the ledger; empty for an entry written before any user was known.
    QString owner = {};

    bool operator==(const LedgerEntry &) const = default;
};

// One change of the ledger's journal: an entry written (its whole), or
// removed (its owner, kind and key).
struct LedgerChange
{
    bool put = true;
    LedgerEntry entry;
};

// Moved in memory as they are (lists of thousands grow without copying each).
Q_DECLARE_TYPEINFO(LedgerEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(LedgerChange, Q_RELOCATABLE_TYPE);

// What a charged request sent through the ledger's door (ChargeLedger::charge)
// came to.
enum class ChargeResult {
    // The back-end answered that it was done: the entry is settled (or kept
    // on the wire for the caller when asked, ChargeOptions::keepWhenMade).
    Made,
    // The back-end's business refusal: not done.
    Refused,
    // It never left the machine (classifyFailure's NeverSent): not done.
    NotSent,
    // Its answer was lost: it may have been done, and charged. The entry is
    // kept as lost, whatever became of the caller.
    Lost,
    // An earlier request of the same user, kind and key is of unknown
    // outcome (or still on the wire): nothing was sent. Sending it again is
    // the user's warned, confirmed act (ChargeOptions::releasing).
    Blocked,
    // The caller's token was cancelled (or the user signed out, or the
    // ledger went) before it was sent: nothing went.
    Cancelled,
};

struct ChargeOutcome
{
    ChargeResult result = ChargeResult::Cancelled;
    // Refused, NotSent, Lost: the send's failure.
    std::exception_ptr error;
    // Blocked: the earlier entry that blocks it.
    std::optional<LedgerEntry> earlier;

    bool made() const { return result == ChargeResult::Made; }
};

struct ChargeOptions
{
    // The user, warned of a second charge, confirmed sending again: an
    // earlier lost entry of the same kind and key gives way to this one. If
    // this send is refused, never leaves, or is cancelled before it goes, the
    // earlier entry is put back as it was (lost, with its data and times).
    bool releasing = false;
    // The same request (its own request id) sent again, which the back-end
    // answers once whatever the number of sends: an earlier entry of it is
    // no block and stays. A refusal settles it (the back-end's answer to
    // that request); a send that never left puts the earlier back.
    bool resendSameRequest = false;
    // A made answer leaves the entry on the wire for the caller's follow-up
    // (update() with what the answer named, then settle() or markLost()):
    // a request whose answer starts work the caller follows.
    bool keepWhenMade = false;
    // The caller's token: cancelled after the entry is recorded and before
    // the request goes, nothing goes (the earlier entry is put back, or the
    // entry settled). Once sent, it is the send's own to honour.
    CancelToken cancel;
};

// The request itself: sends it and returns when it was answered, throwing
// what it failed with (APIError). It may capture the service and a token.
// The ledger keeps it alive until it has returned.
using ChargeSend = std::function<QCoro::Task<void>()>;

// The ledger of charged requests of unknown outcome: every request that may
// spend credits is written here before it goes, and leaves only on a clear
// answer (made, or refused by the back-end, or never sent) or on evidence
// that it was made, or when the user, warned, sends it again. It belongs to
// the user of this machine, not to a store or a signed-in period: the file
// it keeps is read back by the next period and the next process, and a
// request still on the wire when its period ended (a sign-out, a quit, a
// crash) is lost there.
//
// Owners. Each entry belongs to the signed-in service user as far as the
// client can tell users apart: a key derived from the user's enterprise
// name (ownerKeyOf). The ledger has a current owner, set for a signed-in
// period once the user's profile is read (setOwner) and none once the period
// ends. Every query sees the current owner's entries only, and every change
// acts on the current owner's only: another user's entries are kept (in
// memory and in the file) for their owner, never shown to this one, never
// blocking or settled by them. With no owner, the entries without one are
// seen (an earlier version's file, or written before an owner was known);
// the first owner set takes them as their own.
//
// The door. A charged request goes through charge(), which waits until the
// ledger is ready, records the request, sends it, judges the answer
// (classifyFailure) and settles or keeps the entry. The lower calls
// (record, markLost, settle, answer) are the door's steps, kept for callers
// not moved to it yet.
//
// The file is a journal of JSON lines (an entry written or removed; see
// LedgerJournal for its rules: one lock for every process on it, a torn line
// cut before the next append, compaction of what the file holds now, only a
// regular file of the user's own). It is read, trimmed and indexed on a
// worker, and its writes leave the main thread: the changes of a turn go in
// one write and one sync, and the journal is compacted once it holds more
// lines than twice the entries or an append would pass maxFileBytes. What an
// entry keeps is bounded (LedgerJournal::bound). At most maxEntries are kept:
// past it the oldest goes (entryDropped, droppedChanged), for the user to be
// told. A write that fails (a full disk) keeps its changes for the next try
// (at the next change, and retryWriteMs later) and the ledger in memory
// holds what it holds: isDurable() is false until a write succeeds. A
// journal that can neither be read nor set aside is never written over: the
// ledger keeps to memory and isDurable() says so. The file is never touched
// by the settings' size guard.
class ChargeLedger final : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxEntries = 20000;
    // The most of the file that is read back: a longer file keeps its newest
    // entries up to it (and is set aside), and the journal is compacted
    // before an append would pass it. With maxEntries entries of at most
    // LedgerJournal::maxLineBytes each, a compacted journal fits.
    static constexpr qint64 maxFileBytes = qint64(64) * 1024 * 1024;
    // After a failed write, everything is written again this long after.
    static constexpr qint64 retryWriteMs = 30 * 1000;

    // What the ledger keeps at most (smaller in tests).
    struct Bounds
    {
        int entries;
        qint64 fileBytes;
    };

    // path: the journal's file; empty keeps the ledger in memory only.
    // Reading it starts at once on a worker thread.
    explicit ChargeLedger(const QString &path, QObject *parent = nullptr);
    ChargeLedger(const QString &path, Bounds bounds, QObject *parent = nullptr);
    ~ChargeLedger() override;
    Q_DISABLE_COPY_MOVE(ChargeLedger)

    // The owner key of a user whose profile names this enterprise (trimmed;
    // none or blank: the one key of users without a name): a hash, never
    // the name.
    static QString ownerKeyOf(const std::optional<QString> &enterpriseName);

    // The signed-in user of the period (none given: the current one). A
    // period that has ended is ignored; the owner is let go when its period
    // ends. Entries without an owner become this owner's.
    void setOwner(const QString &owner, SessionPeriod::Number period = SessionPeriod::current());
    void clearOwner();
    // The current owner; none while no user is known.
    std::optional<QString> owner() const;

    // The file has been read (or could not be): entries are known.
    bool isLoaded() const { return m_loaded; }
    QCoro::Task<void> loaded();
    // The file has been read and the owner is known: what the ledger says
    // can decide a charged send.
    bool isReady() const { return m_loaded && m_ownerKnown && !m_adopting; }
    QCoro::Task<void> ready();

    // The one way a charged request goes: waits until ready, refuses when
    // an earlier entry of the owner, kind and key blocks it, records the
    // entry (stamped with the owner; sentAt none: now), sends it, and
    // judges the answer. Runs to its end whatever becomes of the caller.
    QCoro::Task<ChargeOutcome> charge(LedgerEntry entry, ChargeSend send, ChargeOptions options = {});

    // Writes the request as on the wire in the current signed-in period and
    // returns once that is on disk (or the write failed: the ledger in
    // memory still holds it, and isDurable() says so). Replaces an entry of
    // that kind and key.
    QCoro::Task<void> record(LedgerEntry entry);
    // Rewrites the data of the current owner's entry of that kind and key
    // (a request whose answer named what it made); returns once written.
    // Unknown entries are ignored.
    QCoro::Task<void> update(const QString &kind, const QString &key, QJsonObject data);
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

    // The queries see the current owner's entries only.
    std::optional<LedgerEntry> find(const QString &kind, const QString &key) const;
    bool contains(const QString &kind, const QString &key) const;
    // On the wire in this period (its answer may still come).
    bool isOnWire(const QString &kind, const QString &key) const;
    // Lost: its answer was lost, or it was on the wire in an earlier period.
    bool isLost(const QString &kind, const QString &key) const;
    // The entries of a kind, oldest first.
    QList<LedgerEntry> entries(const QString &kind) const;
    int size() const;

    // Everything held has reached the disk, or is being written (always
    // true in memory only). False after a failed write until a later one
    // succeeds.
    bool isDurable() const { return m_durable; }
    // Why the last write failed (none while durable).
    DurableFile::Failure durabilityFailure() const { return m_failure; }
    // Counts the stretches of failed writes: one more each time isDurable()
    // turns false (for telling the user once a stretch).
    quint64 failureStretch() const { return m_failureStretch; }
    // How many entries were let go at the bound since the ledger was made.
    quint64 droppedCount() const { return m_droppedCount; }

    // Every change queued so far is on disk (for tests and the program's end).
    QCoro::Task<void> flushed();
    QString path() const { return m_path; }
    // The clock of the retries after a failed write (none: the system's).
    void setClock(Clock *clock) { m_clock = clock; }

Q_SIGNALS:
    // What the ledger shows changed as a whole (its file was read, or its
    // owner changed): read it again.
    void loadedChanged();
    void ownerChanged();
    // An entry was written, lost or removed.
    void changed(const QString &kind, const QString &key);
    // Past maxEntries the oldest entry was let go.
    void entryDropped(const LedgerEntry &entry);
    // droppedCount() grew (entries let go one by one, or many at once when
    // a journal over the bound was read).
    void droppedChanged();
    // isDurable() changed.
    void durabilityChanged();

private:
    struct Held
    {
        LedgerEntry entry;
        quint64 seq = 0;
        // The period it went out in while on the wire; 0 once lost.
        SessionPeriod::Number wirePeriod = 0;
    };
    using Order = std::map<quint64, QString>;
    // The entries by owner, kind and key, and their order of writing: all of
    // them, and each owner's of each kind. Built on a worker when the file
    // is read, then moved in.
    struct Table
    {
        QHash<QString, Held> entries;
        Order order;
        QHash<QString, Order> byKind;
        QHash<QString, int> countByOwner;

        // Inserts the entry, replacing one of its owner, kind and key.
        void insert(Held held);
        bool erase(const QString &entryId);
    };

    static QString id(const QString &owner, const QString &kind, const QString &key)
    {
        return owner + QLatin1Char('\n') + kind + QLatin1Char('\n') + key;
    }
    static QString kindId(const QString &owner, const QString &kind) { return owner + QLatin1Char('\n') + kind; }
    QString currentOwner() const { return m_ownerKnown ? m_owner : QString(); }
    QString currentId(const QString &kind, const QString &key) const { return id(currentOwner(), kind, key); }
    const Held *held(const QString &kind, const QString &key) const;
    bool heldOnWire(const Held &held) const;

    QCoro::Task<void> load();
    // Inserts (or replaces) an entry; seq 0 takes the next. Past the bound
    // the oldest goes.
    void put(Held held);
    bool erase(const QString &entryId) { return m_table.erase(entryId); }
    void dropOverBound();
    void noteDropped(quint64 count);
    // Gives the ownerless entries to m_adopter, a share a turn.
    void adoptOwnerless();
    void wakeReady();
    void ownerSet(const QString &owner, SessionPeriod::Number period);
    // The door's steps on the entry it recorded (by owner, whoever is
    // current now): only while the entry is still the one recorded.
    void doorSettle(const QString &entryId, quint64 seq, const std::optional<Held> &earlier);
    void doorLose(const QString &entryId, quint64 seq);
    QCoro::Task<void> readyOr(CancelToken cancel);

    void queuePut(const LedgerEntry &entry);
    void queueDel(const QString &owner, const QString &kind, const QString &key);
    void scheduleWrite();
    QCoro::Task<void> writeQueued();
    void wrote(bool ok, DurableFile::Failure failure);
    void scheduleRetry();
    void wakeWaiters(quint64 upTo);
    void resumeWaking();
    // Awaited until the changes queued up to mark are written (or their
    // write failed).
    struct WrittenAwaiter
    {
        ChargeLedger *ledger;
        quint64 mark;
        bool await_ready() const noexcept { return ledger->m_written >= mark; }
        void await_suspend(std::coroutine_handle<> h) { ledger->m_writeWaiters.emplace_back(mark, h); }
        void await_resume() const noexcept {}
    };
    WrittenAwaiter waitWritten(quint64 mark) { return WrittenAwaiter{this, mark}; }

    Lifetime m_lifetime;
    QString m_path;
    Bounds m_bounds;
    Clock *m_clock = nullptr;
    Table m_table;
    quint64 m_seq = 0;
    bool m_loaded = false;
    // Entries removed before the file was read: not taken from it.
    QSet<QString> m_removedEarly;
    QList<std::coroutine_handle<>> m_loadWaiters;
    QList<std::coroutine_handle<>> m_readyWaiters;

    QString m_owner;
    bool m_ownerKnown = false;
    SessionPeriod::Number m_ownerPeriod = 0;
    std::optional<CancelToken> m_periodToken;
    CancelToken::CallbackId m_periodWatch = 0;
    // The owner who takes the entries without one, while that goes on.
    QString m_adopter;
    bool m_adopting = false;

    // The file could not be read nor set aside: nothing is written to it.
    bool m_memoryOnly = false;
    bool m_durable = true;
    DurableFile::Failure m_failure = DurableFile::Failure::none;
    quint64 m_failureStretch = 0;
    quint64 m_droppedCount = 0;
    quint64 m_retryTimer = 0;

    // The journal: changes not on disk yet, how many were queued and
    // written in all, and how many lines the file holds (as this process
    // knows it).
    QList<LedgerChange> m_pending;
    quint64 m_queued = 0;
    quint64 m_written = 0;
    qint64 m_fileLines = 0;
    bool m_writeScheduled = false;
    bool m_writing = false;
    std::vector<std::pair<quint64, std::coroutine_handle<>>> m_writeWaiters;
    // Waiters whose write ended, resumed a share a turn.
    std::deque<std::coroutine_handle<>> m_waking;
    bool m_wakeScheduled = false;
};
