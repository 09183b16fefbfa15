#pragma once

#include "client/Clock.h"

#include <QDateTime>

#include <functional>
#include <map>
#include <utility>

// A clock driven by hand. Time stands still until advance() moves it; the
// scheduled callbacks run inside advance() and runDue(), never on their own.
class FakeClock final : public Clock
{
public:
    // now() starts at 2024-01-01 12:00:00 local time, elapsedMs() at 0.
    FakeClock();
    ~FakeClock() override;
    Q_DISABLE_COPY_MOVE(FakeClock)

    QDateTime now() const override;
    qint64 elapsedMs() const override;
    // A delay of 0 or less is due at once and runs on the next advance(0) or
    // runDue().
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void setNow(const QDateTime &now);

    // Moves time forward by ms and runs every callback whose deadline is
    // reached, in deadline order (ties in scheduling order), including those
    // scheduled by callbacks within the span. Time reads each callback's
    // deadline while it runs. Queued events are processed before the first
    // callback and after each one, so coroutines resumed through queued
    // calls run and may schedule again.
    void advance(qint64 ms);
    // advance(0).
    void runDue();
    // Advances in steps of stepMs until predicate() holds or maxMs have
    // passed; returns the predicate's last value.
    bool advanceUntil(const std::function<bool()> &predicate, qint64 stepMs, qint64 maxMs);

    int pendingCount() const;
    // Deadline (on the elapsedMs() scale) of the earliest pending callback,
    // or -1 when none is pending.
    qint64 nextDeadlineMs() const;

private:
    static void processQueuedEvents();

    QDateTime m_now;
    qint64 m_elapsed = 0;
    TimerId m_nextId = 0;
    // (deadline, id) -> callback; ids grow, so ties run in scheduling order.
    std::map<std::pair<qint64, TimerId>, std::function<void()>> m_pending;
    std::map<TimerId, qint64> m_deadlines;
};
