/*
 * Implements the process-wide clock on Qt, with single-shot timers for the callbacks. Each timer
 * stays in a table under its id until it fires or is cancelled. While a replacement clock is set,
 * Clock::system() returns it, but references obtained earlier still point at the former clock.
 */
#include "client/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

namespace {

class SystemClock final : public Clock
{
public:
    SystemClock() { m_elapsed.start(); }

    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override { return m_elapsed.elapsed(); }

    TimerId schedule(qint64 delayMs, std::function<void()> fn) override
    {
        const TimerId id = ++m_nextId;
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        m_timers.insert(id, timer);
        QObject::connect(timer, &QTimer::timeout, &m_context, [this, id, timer, fn = std::move(fn)]() {
            // Removed before fn runs, so cancelling this id from inside fn finds nothing. The
            // timer is still emitting its signal here, hence deleteLater().
            m_timers.remove(id);
            timer->deleteLater();
            fn();
        });
        // QTimer takes an int: 3000000000 ms is cut to 2147483647, about 24.8 days.
        timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancel(TimerId id) override
    {
        if (QTimer *timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    QElapsedTimer m_elapsed;
    TimerId m_nextId = 0;
    QHash<TimerId, QTimer *> m_timers;
    // The context of the timers' connections: they end with the clock.
    QObject m_context;
};

Clock *g_replacement = nullptr;

} // namespace

Clock &Clock::system()
{
    if (g_replacement)
        return *g_replacement;
    static SystemClock clock;
    return clock;
}

void Clock::replaceSystemForTesting(Clock *clock)
{
    g_replacement = clock;
}

Clock *Clock::required(Clock *clock, const char *component)
{
    if (!clock)
        qFatal("%s: no clock; its owner hands it the period's clock", component);
    return clock;
}
