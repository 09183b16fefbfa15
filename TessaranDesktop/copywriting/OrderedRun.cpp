/*
 * Starts numbered tasks in order under a permit limit, then awaits each one begun.
 */
#include "copywriting/OrderedRun.h"

#include "client/APIError.h"

#include <vector>

QCoro::Task<void> runInOrder(qsizetype count, int limit, CancelToken token, OrderedTaskStart begin)
{
    Limiter limiter(limit);
    std::vector<QCoro::Task<void>> begun;
    begun.reserve(size_t(count));
    try {
        for (qsizetype i = 0; i < count; ++i) {
            Limiter::Permit permit = co_await limiter.acquire(token);
            begun.push_back(begin(i, std::move(permit)));
        }
    } catch (const APIError &e) {
        // Cancellation only stops further starts; tasks already begun are still awaited below.
        if (!e.isCancelled())
            throw;
    }
    for (auto &task : begun)
        co_await task;
}
