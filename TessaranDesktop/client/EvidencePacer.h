#pragma once

#include "client/CancelToken.h"
#include "client/Lifetime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class Clock;

// The one pacing of the reads that look for evidence of charged requests
// whose answer was lost (see ChargeLedger). Each feature holds one, gives it
// what it reads (one read for evidence of the keys it is asked about) and
// removes a key when its own evidence settles it; the pacing is the same for
// all, on the elapsed clock (Clock::elapsedMs), never the wall clock:
// - a key added is read for at once: a pause under way ends;
// - then after firstGapMs, doubling up to maxGapMs;
// - a key is Checking for settleWindowMs after it was added (and at least
//   until one read for it has ended), then Unknown (the user is told it could
//   not be checked and where to look; reads go on), and Stopped readForMs
//   after it was added: it is no longer read for, and a text about it must
//   not promise that checking goes on.
// Nothing here settles a key: only its feature's evidence (remove()).
// Adding, removing or asking about a key costs the logarithm of the keys
// held, never a pass over them: thousands of losses taken up at sign-in, one
// add each, are one short turn.
class EvidencePacer final : public QObject
{
    Q_OBJECT

public:
    struct Tuning
    {
        qint64 firstGapMs = 5 * 1000;
        qint64 maxGapMs = 5 * 60 * 1000;
        qint64 settleWindowMs = 60 * 1000;
        qint64 readForMs = 30 * 60 * 1000;
    };
    enum class Phase { None, Checking, Unknown, Stopped };
    Q_ENUM(Phase)

    // One read for evidence of keys; what escapes it is logged and counts as
    // a read that showed nothing. Give a plain function that calls the
    // feature's own coroutine, never a lambda that is itself a coroutine
    // (its captures go with the pacer while the read is suspended).
    using Read = std::function<QCoro::Task<void>(QStringList keys)>;

    EvidencePacer(Clock *clock, Read read, Tuning tuning, QObject *parent = nullptr);
    EvidencePacer(Clock *clock, Read read, QObject *parent = nullptr)
        : EvidencePacer(clock, std::move(read), Tuning(), parent)
    {
    }
    ~EvidencePacer() override;
    Q_DISABLE_COPY_MOVE(EvidencePacer)

    // A loss now: read for it at once. A key already held keeps its times
    // unless restart (a new loss of the same thing) is set.
    void add(const QString &key, bool restart = false);
    // Settled by evidence, or released by the user: no longer read for.
    void remove(const QString &key);
    Phase phase(const QString &key) const;
    bool contains(const QString &key) const { return m_keys.count(key) != 0; }
    // In order.
    QStringList keys() const;
    // Reads are under way or due (for tests and texts).
    bool isReading() const { return m_running; }
    const Tuning &tuning() const { return m_tuning; }

Q_SIGNALS:
    void phaseChanged(const QString &key, EvidencePacer::Phase phase);

private:
    struct Held
    {
        qint64 sinceMs = 0;
        Phase phase = Phase::Checking;
        // A read for it has ended: only then can its window end.
        bool read = false;
    };

    // A key's end (of its window or its reading time), as added: stale once
    // the key went or was added again since.
    struct End
    {
        QString key;
        qint64 sinceMs = 0;
    };

    QCoro::Task<void> run();
    QStringList dueKeys() const;
    Phase phaseAt(const Held &held, qint64 nowMs) const;
    // Moves on the keys read for whose phase changed, and tells it in the
    // keys' order.
    void movePhases(const QStringList &keys);
    // At the nearest end ahead, a timer that moves on the keys it ends.
    void scheduleBoundary();
    void boundaryReached();

    Lifetime m_lifetime;
    Clock *m_clock;
    Read m_read;
    Tuning m_tuning;
    std::map<QString, Held> m_keys;
    // Every key's ends still ahead, earliest first (stale ones are skipped
    // when reached).
    std::multimap<qint64, End> m_ends;
    bool m_running = false;
    bool m_woken = false;
    std::optional<CancelToken> m_pause;
    quint64 m_boundaryTimer = 0;
    // When the timer is due (elapsed ms).
    qint64 m_boundaryAt = 0;
};
