/*
 * Paces repeated reads for a set of keys, each held with the time it was added and its phase. One
 * coroutine, run(), reads for every key not yet Stopped, pauses, and reads again with growing gaps
 * until nothing is due; add() starts it when it is not running. Phases move on two paths, after
 * each read and when a single timer reaches the nearest entry of m_ends, and both go through
 * movePhases(). A slot or a resumed wait may find the pacer gone, so a lifetime guard is checked
 * before members are touched again.
 */
#include "client/EvidencePacer.h"

#include "client/Clock.h"
#include "client/Spawn.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcPacer, "tessaran.evidence")
}

EvidencePacer::EvidencePacer(Clock *clock, Read read, Tuning tuning, QObject *parent)
    : QObject(parent)
    , m_clock(Clock::required(clock, "EvidencePacer"))
    , m_read(std::move(read))
    , m_tuning(tuning)
{
}

EvidencePacer::~EvidencePacer()
{
    // Ended before the pause is cancelled, so a run() that wakes from it finds its guard false and
    // leaves the members alone.
    m_lifetime.end();
    if (m_pause)
        m_pause->cancel();
    if (m_boundaryTimer)
        m_clock->cancel(m_boundaryTimer);
}

void EvidencePacer::add(const QString &key, bool restart)
{
    const auto it = m_keys.find(key);
    // A restart replaces the whole entry: the new sinceMs makes the key's earlier ends stale, and
    // its window waits for a new read again.
    if (it == m_keys.end() || restart) {
        const qint64 now = m_clock->elapsedMs();
        m_keys.insert_or_assign(key, Held{now, Phase::Checking, false});
        // With the default tuning, a key added at 10000 ms gets ends at 70000 and 1810000.
        m_ends.emplace(now + m_tuning.settleWindowMs, End{key, now});
        m_ends.emplace(now + m_tuning.readForMs, End{key, now});
        scheduleBoundary();
        const auto alive = m_lifetime.guard();
        Q_EMIT phaseChanged(key, Phase::Checking);
        if (!alive)
            return;
    }
    // Read at once: a pause under way ends, a read under way is followed by
    // another.
    m_woken = true;
    if (m_pause)
        m_pause->cancel();
    // At most one run() loops at a time; the flag is set before the spawn, so a further add() only
    // wakes it.
    if (!m_running) {
        m_running = true;
        spawn(run(), "EvidencePacer::run");
    }
}

void EvidencePacer::remove(const QString &key)
{
    // Its ends are left to be skipped when reached.
    if (m_keys.erase(key) != 0)
        Q_EMIT phaseChanged(key, Phase::None);
}

EvidencePacer::Phase EvidencePacer::phase(const QString &key) const
{
    // The phase last stored, not one worked out from the clock: a key past its window stays
    // Checking until movePhases() moves it.
    const auto it = m_keys.find(key);
    return it == m_keys.cend() ? Phase::None : it->second.phase;
}

QStringList EvidencePacer::keys() const
{
    QStringList out;
    out.reserve(qsizetype(m_keys.size()));
    for (const auto &[key, held] : m_keys)
        out.append(key);
    return out;
}

QStringList EvidencePacer::dueKeys() const
{
    QStringList out;
    for (const auto &[key, held] : m_keys) {
        if (held.phase != Phase::Stopped)
            out.append(key);
    }
    return out;
}

EvidencePacer::Phase EvidencePacer::phaseAt(const Held &held, qint64 nowMs) const
{
    const qint64 age = nowMs - held.sinceMs;
    // The longer limit is tested first. By default an age of 59999 ms is Checking, 60000 is
    // Unknown and 1800000 is Stopped.
    return age >= m_tuning.readForMs ? Phase::Stopped : age >= m_tuning.settleWindowMs ? Phase::Unknown : Phase::Checking;
}

void EvidencePacer::movePhases(const QStringList &keys)
{
    const qint64 now = m_clock->elapsedMs();
    // Collected before anything is emitted, since a slot may add or remove keys while the signals
    // go out.
    QList<std::pair<QString, Phase>> changes;
    for (const QString &key : keys) {
        const auto it = m_keys.find(key);
        // Its window ends only once a read for it has ended.
        if (it == m_keys.end() || !it->second.read)
            continue;
        // A key passed over above is not lost though its end is used up: run() brings it here
        // again once its read has ended.
        const Phase phase = phaseAt(it->second, now);
        if (phase != it->second.phase) {
            it->second.phase = phase;
            changes.append({key, phase});
        }
    }
    const auto alive = m_lifetime.guard();
    for (const auto &[key, phase] : std::as_const(changes)) {
        if (!alive)
            return;
        Q_EMIT phaseChanged(key, phase);
    }
}

void EvidencePacer::scheduleBoundary()
{
    if (m_ends.empty())
        return;
    const qint64 at = m_ends.cbegin()->first;
    // A timer due no later moves on what this end ends when it comes (or
    // sets the next).
    if (m_boundaryTimer && m_boundaryAt <= at)
        return;
    if (m_boundaryTimer)
        m_clock->cancel(m_boundaryTimer);
    m_boundaryAt = at;
    const auto alive = m_lifetime.guard();
    m_boundaryTimer = m_clock->schedule(std::max<qint64>(at - m_clock->elapsedMs(), 0), [this, alive] {
        if (!alive)
            return;
        // Cleared first, as the timer is spent; otherwise scheduleBoundary() would take it for one
        // still to come.
        m_boundaryTimer = 0;
        boundaryReached();
    });
}

void EvidencePacer::boundaryReached()
{
    const qint64 now = m_clock->elapsedMs();
    QStringList ended;
    while (!m_ends.empty() && m_ends.cbegin()->first <= now) {
        const auto first = m_ends.begin();
        const auto held = m_keys.find(first->second.key);
        // Differing times mean the key was added again since this end was stored.
        if (held != m_keys.end() && held->second.sinceMs == first->second.sinceMs)
            ended.append(first->second.key);
        m_ends.erase(first);
    }
    // Told in the keys' order.
    std::sort(ended.begin(), ended.end());
    // A key is listed twice when both its ends have passed by the time the timer runs.
    ended.erase(std::unique(ended.begin(), ended.end()), ended.end());
    const auto alive = m_lifetime.guard();
    movePhases(ended);
    if (alive)
        scheduleBoundary();
}

QCoro::Task<void> EvidencePacer::run()
{
    const auto alive = m_lifetime.guard();
    // The first read comes on the next turn, not inside the caller's add().
    co_await yieldToEventLoop();
    if (!alive)
        co_return;
    qint64 gap = m_tuning.firstGapMs;
    while (true) {
        const QStringList due = dueKeys();
        if (due.isEmpty())
            break;
        // Cleared before the read, so an add() during it is still seen afterwards and skips the
        // pause.
        m_woken = false;
        try {
            co_await m_read(due);
        } catch (const std::exception &e) {
            qCInfo(lcPacer) << "a read for evidence failed:" << e.what();
        } catch (...) {
            qCInfo(lcPacer) << "a read for evidence failed";
        }
        if (!alive)
            co_return;
        for (const QString &key : due) {
            if (const auto it = m_keys.find(key); it != m_keys.end())
                it->second.read = true;
        }
        movePhases(due);
        if (!alive)
            co_return;
        if (dueKeys().isEmpty())
            break;
        if (m_woken) {
            gap = m_tuning.firstGapMs;
            continue;
        }
        // A new token for each pause, with a local copy that outlives the pacer if it is destroyed
        // during the sleep.
        m_pause = CancelToken();
        const CancelToken pause = *m_pause;
        const bool full = co_await sleepFor(gap, pause, m_clock);
        if (!alive)
            co_return;
        m_pause.reset();
        // Default gaps run 5, 10, 20, 40, 80, 160 and then 300 seconds, the cap; a pause cut short
        // starts again from 5.
        gap = full ? std::min(gap * 2, m_tuning.maxGapMs) : m_tuning.firstGapMs;
    }
    // Nothing suspends between finding no key due and this line, so a later add() starts a new
    // run().
    m_running = false;
}
