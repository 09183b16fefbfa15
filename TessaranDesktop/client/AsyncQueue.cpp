#include "client/AsyncQueue.h"

#include "client/LaunchArgs.h"

AsyncQueue::AsyncQueue(qint64 delayMs, Clock *clock)
    : m_delayMs(delayMs < 0 ? mockDelayMs() : delayMs)
    , m_clock(clock)
{
}

QCoro::Task<Limiter::Permit> AsyncQueue::enter()
{
    const qint64 delayMs = m_delayMs;
    Clock *clock = m_clock;
    Limiter::Permit permit = co_await m_limiter.acquire();
    if (delayMs > 0)
        co_await sleepFor(delayMs, CancelToken(), clock);
    else
        co_await yieldToEventLoop();
    co_return permit;
}
