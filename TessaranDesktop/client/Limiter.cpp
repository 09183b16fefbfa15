/*
 * Hands out up to a fixed number of permits to coroutines and queues the rest in arrival order.
 * The limiter, its permits and its suspended acquirers share one State, so a permit can still be
 * given back after the limiter is gone. A released slot passes straight to the front ticket, whose
 * coroutine is resumed through resumeLater and then wraps the slot in a Permit. A ticket woken
 * without a grant, by cancellation or by the destructor, ends in APIError::cancelled().
 */
#include "client/Limiter.h"

#include "client/APIError.h"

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
        bool resumed = false;
    };
    std::deque<std::shared_ptr<Ticket>> waiters;

    void take()
    {
        ++inUse;
        peak = std::max(peak, inUse);
    }

    static void wake(const std::shared_ptr<Ticket> &ticket)
    {
        // A grant, a cancellation and the destructor can reach the same ticket, but its handle may
        // be resumed only once per suspension: the first to get here wins.
        if (ticket->resumed)
            return;
        ticket->resumed = true;
        resumeLater(ticket->handle);
    }

    // Hands the slot on within the same call: with limit 1 and one waiter, inUse goes 1, 0, 1, so
    // a newcomer never finds it free ahead of the queue.
    void put()
    {
        --inUse;
        if (closed)
            return;
        while (!waiters.empty()) {
            auto ticket = waiters.front();
            waiters.pop_front();
            if (ticket->resumed)
                continue;
            take();
            ticket->granted = true;
            wake(ticket);
            return;
        }
    }

    void withdraw(const std::shared_ptr<Ticket> &ticket)
    {
        for (auto it = waiters.begin(); it != waiters.end(); ++it) {
            if (*it == ticket) {
                waiters.erase(it);
                break;
            }
        }
        wake(ticket);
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
    // Emptying m_state first makes a second release do nothing.
    if (auto state = std::exchange(m_state, nullptr))
        state->put();
}

Limiter::Limiter(int limit)
    : d(std::make_shared<State>())
{
    // A limit of 0 or below becomes 1; otherwise no acquire could ever get a slot.
    d->limit = std::max(1, limit);
}

Limiter::~Limiter()
{
    d->closed = true;
    // Waiters end with the cancellation outcome on a later turn of the event
    // loop: nothing runs inside the owner's destructor.
    auto waiters = std::exchange(d->waiters, {});
    for (const auto &ticket : waiters)
        State::wake(ticket);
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

QCoro::Task<Limiter::Permit> Limiter::acquire(CancelToken token)
{
    // The coroutine's own reference: the limiter, and d with it, may be destroyed during the wait.
    std::shared_ptr<State> state = d;
    if (state->closed || token.isCancelled())
        throw APIError::cancelled();
    if (state->inUse < state->limit && state->waiters.empty()) {
        state->take();
        co_return Permit(state);
    }
    auto ticket = std::make_shared<State::Ticket>();
    std::weak_ptr<State> weakState = state;
    std::weak_ptr<State::Ticket> weakTicket = ticket;
    const CancelToken::CallbackId cancelId = token.onCancel([weakState, weakTicket]() {
        const auto st = weakState.lock();
        const auto t = weakTicket.lock();
        // A granted ticket's slot is already counted in inUse, so it is left alone here; the token
        // check after the wait gives that slot back.
        if (st && t && !t->granted)
            st->withdraw(t);
    });
    // A named awaiter: GCC 12 mishandles awaiter temporaries (destroys them
    // twice); all of its state is shared, so a copy of it is harmless too.
    TicketAwaiter awaiter{state, ticket};
    co_await awaiter;
    token.removeOnCancel(cancelId);
    if (!ticket->granted)
        throw APIError::cancelled();
    Permit permit(state);
    if (token.isCancelled())
        throw APIError::cancelled(); // the permit goes back at once
    co_return permit;
}

int Limiter::limit() const { return d->limit; }
int Limiter::inUse() const { return d->inUse; }
int Limiter::waiting() const { return int(d->waiters.size()); }
int Limiter::peak() const { return d->peak; }
