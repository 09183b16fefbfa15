#include "client/EvidencePacer.h"

#include "client/Clock.h"
#include "client/Spawn.h"

#include <QLoggingCategory>

#include <algorithm>
#include <limits>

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
    m_lifetime.end();
    if (m_pause)
        m_pause->cancel();
    if (m_boundaryTimer)
        m_clock->cancel(m_boundaryTimer);
}

void EvidencePacer::add(const QString &key, bool restart)
{
    const auto it = m_keys.find(key);
    if (it == m_keys.end() || restart) {
        m_keys.insert(key, Held{m_clock->elapsedMs(), Phase::Checking, false});
        Q_EMIT phaseChanged(key, Phase::Checking);
    }
    scheduleBoundary();
    // Read at once: a pause under way ends, a read under way is followed by
    // another.
    m_woken = true;
    if (m_pause)
        m_pause->cancel();
    if (!m_running) {
        m_running = true;
        spawn(run(), "EvidencePacer::run");
    }
}

void EvidencePacer::remove(const QString &key)
{
    if (m_keys.remove(key))
        Q_EMIT phaseChanged(key, Phase::None);
}

EvidencePacer::Phase EvidencePacer::phase(const QString &key) const
{
    const auto it = m_keys.constFind(key);
    return it == m_keys.cend() ? Phase::None : it->phase;
}

QStringList EvidencePacer::dueKeys() const
{
    QStringList out;
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
        if (it->phase != Phase::Stopped)
            out.append(it.key());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void EvidencePacer::updatePhases()
{
    const qint64 now = m_clock->elapsedMs();
    QList<std::pair<QString, Phase>> changes;
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it) {
        if (!it->read)
            continue;
        const qint64 age = now - it->sinceMs;
        const Phase phase = age >= m_tuning.readForMs        ? Phase::Stopped
                            : age >= m_tuning.settleWindowMs ? Phase::Unknown
                                                             : Phase::Checking;
        if (phase != it->phase) {
            it->phase = phase;
            changes.append({it.key(), phase});
        }
    }
    std::sort(changes.begin(), changes.end());
    const auto alive = m_lifetime.guard();
    for (const auto &[key, phase] : std::as_const(changes)) {
        if (!alive)
            return;
        Q_EMIT phaseChanged(key, phase);
    }
}

void EvidencePacer::scheduleBoundary()
{
    if (m_boundaryTimer) {
        m_clock->cancel(m_boundaryTimer);
        m_boundaryTimer = 0;
    }
    const qint64 wait = toNextBoundary();
    if (wait == std::numeric_limits<qint64>::max())
        return;
    const auto alive = m_lifetime.guard();
    m_boundaryTimer = m_clock->schedule(wait, [this, alive] {
        if (!alive)
            return;
        m_boundaryTimer = 0;
        updatePhases();
        if (alive)
            scheduleBoundary();
    });
}

qint64 EvidencePacer::toNextBoundary() const
{
    const qint64 now = m_clock->elapsedMs();
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Held &h : std::as_const(m_keys)) {
        for (const qint64 at : {h.sinceMs + m_tuning.settleWindowMs, h.sinceMs + m_tuning.readForMs}) {
            if (at > now)
                next = std::min(next, at - now);
        }
    }
    return next;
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
                it->read = true;
        }
        updatePhases();
        if (!alive)
            co_return;
        if (dueKeys().isEmpty())
            break;
        if (m_woken) {
            gap = m_tuning.firstGapMs;
            continue;
        }
        m_pause = CancelToken();
        const CancelToken pause = *m_pause;
        const bool full = co_await sleepFor(gap, pause, m_clock);
        if (!alive)
            co_return;
        m_pause.reset();
        gap = full ? std::min(gap * 2, m_tuning.maxGapMs) : m_tuning.firstGapMs;
    }
    m_running = false;
}
