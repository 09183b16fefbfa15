#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Limiter.h"

// Serialises the calls of a scripted service. A call first sleeps its
// scripted delay on the caller's token with delay(), outside the
// serialization, so that overlapping calls wait side by side (only the calls
// whose script says they sleep); then it takes its turn with enter(), keeps
// the returned permit while its body runs, and the body does not suspend.
//
// enter() always suspends at least once, so a scripted call's ordering
// matches a network call's even with no delay.
class AsyncQueue
{
public:
    // delayMs < 0 takes the process's scripted delay (mockDelayMs()). The
    // clock is the service's (none stops the program).
    AsyncQueue(qint64 delayMs, Clock *clock);
    // A queue whose calls never sleep (and so need no clock).
    AsyncQueue();

    // Sleeps delayMs() on the token. Cancelled before or during the sleep:
    // throws APIError::cancelled().
    QCoro::Task<void> delay(CancelToken cancel = CancelToken());
    // Takes the next turn, then lets one turn of the event loop pass while
    // holding it. Throws APIError::cancelled() when the token is cancelled
    // first or the queue goes while the call waits for its turn.
    QCoro::Task<Limiter::Permit> enter(CancelToken cancel = CancelToken());

    qint64 delayMs() const { return m_delayMs; }
    Clock *clock() const { return m_clock; }

private:
    Limiter m_limiter{1};
    qint64 m_delayMs = 0;
    Clock *m_clock = nullptr;
};
