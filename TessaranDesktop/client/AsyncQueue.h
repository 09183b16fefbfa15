#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Limiter.h"

// Serialises the calls of a scripted service: a call waits for the earlier
// ones to finish, then waits the scripted delay, and always suspends at least
// once so that its ordering matches a network call's.
//
//   auto turn = co_await m_queue.enter();   // held until the call returns
class AsyncQueue
{
public:
    // delayMs < 0 takes the process's scripted delay (mockDelayMs()).
    explicit AsyncQueue(qint64 delayMs = -1, Clock *clock = &Clock::system());

    QCoro::Task<Limiter::Permit> enter();

    qint64 delayMs() const { return m_delayMs; }

private:
    Limiter m_limiter{1};
    qint64 m_delayMs;
    Clock *m_clock;
};
