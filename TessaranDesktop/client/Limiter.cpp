#include "client/Limiter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>

struct Limiter::State
{
    int limit = 1;
    int inUse = 0;
    int peak = 0;
    bool closed = false;
    struct Waiter
    {
        std::coroutine_handle<> handle;
        bool *granted;
    };
    std::deque<Waiter> waiters;

    void take()
    {
        ++inUse;
        peak = std::max(peak, inUse);
    }

    void put()
    {
        --inUse;
        if (!waiters.empty()) {
            Waiter w = waiters.front();
            waiters.pop_front();
            take();
            *w.granted = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h = w.handle]() { h.resume(); }, Qt::QueuedConnection);
        }
    }
};

Limiter::Permit::Permit(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

Limiter::Permit::Permit(Permit &&other) noexcept
    : m_state(std::move(other.m_state))
{
}

Limiter::Permit &Limiter::Permit::operator=(Permit &&other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

Limiter::Permit::~Permit()
{
    release();
}

void Limiter::Permit::release()
{
    if (auto state = std::exchange(m_state, nullptr))
        state->put();
}

Limiter::Limiter(int limit)
    : d(std::make_shared<State>())
{
    d->limit = std::max(1, limit);
}

Limiter::~Limiter()
{
    d->closed = true;
    auto waiters = std::exchange(d->waiters, {});
    for (const auto &w : waiters) {
        *w.granted = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [h = w.handle]() { h.resume(); }, Qt::QueuedConnection);
    }
}

namespace {
struct AcquireAwaiter
{
    std::shared_ptr<Limiter::State> state;
    bool granted = false;

    bool await_ready() noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return granted; }
};
} // namespace

bool AcquireAwaiter::await_ready() noexcept
{
    if (state->closed)
        return true;
    if (state->inUse < state->limit && state->waiters.empty()) {
        state->take();
        granted = true;
        return true;
    }
    return false;
}

void AcquireAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    state->waiters.push_back({handle, &granted});
}

QCoro::Task<Limiter::Permit> Limiter::acquire()
{
    auto state = d;
    const bool granted = co_await AcquireAwaiter{state};
    if (!granted)
        co_return Permit();
    co_return Permit(state);
}

int Limiter::limit() const { return d->limit; }
int Limiter::inUse() const { return d->inUse; }
int Limiter::waiting() const { return int(d->waiters.size()); }
int Limiter::peak() const { return d->peak; }
