#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>

// Time source of everything that waits or stamps: the system clock in the
// program, a fake clock driven by hand in tests. Callbacks run on the thread
// that owns the clock's event loop (the main thread).
class Clock
{
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Wall-clock time now.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual qint64 elapsedMs() const = 0;
    // Runs fn once after delayMs milliseconds (0 or less: on the next turn).
    virtual TimerId schedule(qint64 delayMs, std::function<void()> fn) = 0;
    // Forgets a scheduled callback that has not run yet; unknown ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // The process-wide system clock.
    static Clock &system();
    // The clock a component was handed by its owner. None is a programming
    // error of the owner: the program stops with a message naming the
    // component.
    static Clock *required(Clock *clock, const char *component);
    // Puts clock in the system clock's place for the rest of the process: a
    // test that drives the whole program on a fake clock does so first
    // thing, before anything holds the system clock; clock outlives them all.
    static void replaceSystemForTesting(Clock *clock);
};
