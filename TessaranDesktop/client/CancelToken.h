#pragma once

#include "client/Clock.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>

// Shared cancellation flag of one loop or job. Copies share the flag.
// Cancelling runs every registered callback (one that throws is logged and
// the rest still run). Waiters woken by a cancellation (sleepFor, Limiter)
// resume on a later turn of the event loop, never inside cancel(), which
// is often called from a destructor.
class CancelToken
{
public:
    using CallbackId = quint64;

    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs fn when the token is cancelled (immediately if it already is).
    CallbackId onCancel(std::function<void()> fn) const;
    void removeOnCancel(CallbackId id) const;

private:
    struct State;
    std::shared_ptr<State> d;
};

// Resumes a suspended coroutine on the next turn of the main event loop.
void resumeLater(std::coroutine_handle<> handle);

// Sleeps on the clock. Returns true when the full time passed, false when the
// token was (or became) cancelled; a cancelled token returns without waiting.
// The clock is the caller's (its owner's); none stops the program.
QCoro::Task<bool> sleepFor(qint64 ms, CancelToken token, Clock *clock);

// Suspends until the next turn of the event loop.
QCoro::Task<void> yieldToEventLoop();

// Suspends until the callback handed to start is called (the first call
// counts). start runs once, right after the caller has suspended; whoever
// it hands the callback to must call it exactly once, on the main thread.
QCoro::Task<void> awaitCallback(std::function<void(std::function<void()> done)> start);
