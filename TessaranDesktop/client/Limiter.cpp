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
    struct Ticket
    {
        std::coroutine_handle<> handle;
        bool granted = false;
    };
    std::deque<std::shared_ptr<Ticket>> waiters;

    void take()
    {
        ++inUse;
        peak = std::max(peak, inUse);
    }

    static void resumeLater(std::coroutine_handle<> handle)
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
    }

    void put()
    {
        --inUse;
        if (!waiters.empty()) {
            auto ticket = waiters.front();
            waiters.pop_front();
            take();
            ticket->granted = true;
            resumeLater(ticket->handle);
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
    // Waiters get an empty permit at once, so none is left waiting on an
    // event loop that may never turn again.
    auto waiters = std::exchange(d->waiters, {});
    for (const auto &ticket : waiters)
        ticket->handle.resume();
}

namespace {
struct TicketAwaiter
{
    std::shared_ptr<Limiter::State> state;
    std::shared_ptr<Limiter::State::Ticket> ticket;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        ticket->handle = handle;
        state->waiters.push_back(ticket);
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<Limiter::Permit> Limiter::acquire()
{
    std::shared_ptr<State> state = d;
    if (state->closed)
        co_return Permit();
    if (state->inUse < state->limit && state->waiters.empty()) {
        state->take();
        co_return Permit(state);
    }
    auto ticket = std::make_shared<State::Ticket>();
    // A named awaiter: GCC 12 mishandles awaiter temporaries (destroys them
    // twice); all of its state is shared, so a copy of it is harmless too.
    TicketAwaiter awaiter{state, ticket};
    co_await awaiter;
    if (!ticket->granted)
        co_return Permit();
    co_return Permit(state);
}

int Limiter::limit() const { return d->limit; }
int Limiter::inUse() const { return d->inUse; }
int Limiter::waiting() const { return int(d->waiters.size()); }
int Limiter::peak() const { return d->peak; }
