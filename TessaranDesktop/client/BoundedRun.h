#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/Limiter.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <utility>
#include <vector>

namespace BoundedRunDetail {

template<class Item, class Body>
QCoro::Task<void> runWithPermit(std::shared_ptr<Limiter> limiter, CancelToken cancel, Body body, Item item)
{
    Limiter::Permit permit;
    try {
        permit = co_await limiter->acquire(cancel);
    } catch (...) {
        co_return; // cancelled while waiting: this item does not start
    }
    co_await body(item);
}

} // namespace BoundedRunDetail

// Runs body(item) for every item, at most `limit` at once: the first `limit`
// start in list order, and each time one finishes the next item in order
// starts. Ends when every started item has finished; items still waiting
// when `cancel` is cancelled do not start. body returns a QCoro::Task<void>
// that does not throw.
template<class Item, class Body>
QCoro::Task<void> runBounded(QList<Item> items, int limit, CancelToken cancel, Body body)
{
    auto limiter = std::make_shared<Limiter>(limit);
    std::vector<QCoro::Task<void>> running;
    running.reserve(std::size_t(items.size()));
    // The limiter hands out permits in arrival order, so items start in order.
    for (const Item &item : std::as_const(items))
        running.push_back(BoundedRunDetail::runWithPermit<Item, Body>(limiter, cancel, body, item));
    for (QCoro::Task<void> &task : running)
        co_await std::move(task);
}
