/*
 * Runs cancellation callbacks and builds the coroutine waits that use them or the event loop. A
 * sleep is a race between a clock timer and a cancel callback: the first to run sets done and the
 * other then does nothing. The state of a sleep or callback wait lives in a shared block that its
 * callbacks also hold, so it outlasts the awaiter. Nothing here is locked or atomic.
 */
#include "client/CancelToken.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMap>
#include <QMetaObject>
#include <QTimer>

#include <coroutine>

struct CancelToken::State
{
    bool cancelled = false;
    CallbackId nextId = 0;
    QMap<CallbackId, std::function<void()>> callbacks;
};

CancelToken::CancelToken()
    : d(std::make_shared<State>())
{
}

void CancelToken::cancel() const
{
    if (d->cancelled)
        return;
    // Set before the callbacks run, so a nested cancel() returns at once and an onCancel() made
    // from a callback runs its function immediately.
    d->cancelled = true;
    // Callbacks may remove others or add new ones: take them out first.
    const auto callbacks = std::exchange(d->callbacks, {});
    // The map iterates by ascending id, so callbacks run in the order they were registered. One
    // removed during this loop still runs, since removal acts on the emptied map.
    for (const auto &fn : callbacks) {
        try {
            fn();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[CancelToken] a cancel callback threw:" << e.what();
        } catch (...) {
            qWarning().noquote() << "[CancelToken] a cancel callback threw";
        }
    }
}

bool CancelToken::isCancelled() const
{
    return d->cancelled;
}

CancelToken::CallbackId CancelToken::onCancel(std::function<void()> fn) const
{
    // Ids start at 1, so an id field still at 0 matches no entry.
    const CallbackId id = ++d->nextId;
    if (d->cancelled) {
        // An exception from fn reaches the caller here, whereas cancel() catches and logs it.
        fn();
        return id;
    }
    d->callbacks.insert(id, std::move(fn));
    return id;
}

void CancelToken::removeOnCancel(CallbackId id) const
{
    d->callbacks.remove(id);
}

// Never inside the caller's stack: a cancel() issued from a destructor must
// not run the loop body it cancels.
void resumeLater(std::coroutine_handle<> handle)
{
    // Needs a live application object, and the coroutine must still be suspended when the queued
    // call runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
}

namespace {

class SleepAwaiter
{
public:
    SleepAwaiter(qint64 ms, CancelToken token, Clock *clock)
        : m_state(std::make_shared<Shared>())
    {
        m_state->ms = ms;
        m_state->token = std::move(token);
        m_state->clock = clock;
    }

    bool await_ready() const noexcept { return m_state->token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // The callbacks capture this copy, not the awaiter, because resuming may end the coroutine
        // and destroy the awaiter with it.
        auto st = m_state;
        st->handle = handle;
        st->timerId = st->clock->schedule(st->ms, [st]() {
            if (st->done)
                return;
            st->done = true;
            // The stored callback holds the shared state, which holds the token; removing it
            // breaks that cycle and keeps a long-lived token from collecting finished sleeps.
            st->token.removeOnCancel(st->cancelId);
            st->handle.resume();
        });
        // Registered after the timer is scheduled, because this callback needs timerId to cancel
        // it.
        st->cancelId = st->token.onCancel([st]() {
            if (st->done)
                return;
            st->done = true;
            st->woken = true;
            st->clock->cancel(st->timerId);
            // On the next turn, not inside cancel(): the canceller may be a
            // destructor whose object must not be touched by the sleeper.
            resumeLater(st->handle);
        });
    }

    // The token is asked as well because woken stays false when await_ready() skipped the wait.
    bool await_resume() const noexcept { return !m_state->woken && !m_state->token.isCancelled(); }

private:
    struct Shared
    {
        qint64 ms = 0;
        CancelToken token;
        Clock *clock = nullptr;
        std::coroutine_handle<> handle;
        Clock::TimerId timerId = 0;
        CancelToken::CallbackId cancelId = 0;
        bool done = false;
        bool woken = false;
    };
    std::shared_ptr<Shared> m_state;
};

struct YieldAwaiter
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { resumeLater(handle); }
    void await_resume() const noexcept {}
};

class CallbackAwaiter
{
public:
    explicit CallbackAwaiter(std::function<void(std::function<void()>)> start)
        : m_state(std::make_shared<Shared>())
    {
        m_state->start = std::move(start);
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto st = m_state;
        st->handle = handle;
        // Moved to a local so that it survives a callback that comes at once and resumes the
        // coroutine from inside start.
        auto start = std::move(st->start);
        start([st]() {
            // A second call must not resume a coroutine that has already moved on.
            if (st->done)
                return;
            st->done = true;
            st->handle.resume();
        });
    }

    void await_resume() const noexcept {}

private:
    struct Shared
    {
        std::function<void(std::function<void()>)> start;
        std::coroutine_handle<> handle;
        bool done = false;
    };
    std::shared_ptr<Shared> m_state;
};

} // namespace

QCoro::Task<void> awaitCallback(std::function<void(std::function<void()>)> start)
{
    CallbackAwaiter awaiter(std::move(start));
    co_await awaiter;
}

QCoro::Task<bool> sleepFor(qint64 ms, CancelToken token, Clock *clock)
{
    // Checked before the token, so a missing clock shows even when the sleep would be skipped.
    Clock::required(clock, "sleepFor");
    if (token.isCancelled())
        co_return false;
    // A named awaiter: GCC 12 mishandles awaiter temporaries (destroys them
    // twice); all of its state is shared, so a copy of it is harmless too.
    SleepAwaiter awaiter(ms, token, clock);
    co_return co_await awaiter;
}

QCoro::Task<void> yieldToEventLoop()
{
    // No token is watched here, so a caller that can be cancelled checks its own afterwards, as
    // AsyncQueue::enter() does.
    YieldAwaiter awaiter;
    co_await awaiter;
}
