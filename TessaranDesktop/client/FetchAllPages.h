#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Every paged read in the client is bounded twice: by a number of pages it
// never reads past, and by what it keeps, which is never more than its view
// can use (each read states its two bounds where it reads). A page never
// yields more than was asked for: boundPage() cuts an answer to the page size
// and says whether the read may go on. Only an exactly full page leads on; a
// short page is the last, and so is a page longer than asked, since a
// back-end that does not keep to the page size gives no reason to read more.
template<class T>
struct BoundedPage
{
    QList<T> items;        // the answer's first pageSize items, in its order
    bool leadsOn = false;  // exactly pageSize items: the next page may hold more
    bool overlong = false; // the answer held more than pageSize; the rest was dropped
};

template<class T>
BoundedPage<T> boundPage(QList<T> answer, int pageSize)
{
    const qsizetype size = std::max(0, pageSize);
    BoundedPage<T> page;
    page.overlong = answer.size() > size;
    page.leadsOn = size >= 1 && answer.size() == size;
    // A copy of the head alone: the cut list keeps no room for the rest.
    page.items = page.overlong ? answer.first(size) : std::move(answer);
    return page;
}

// One page of a paged read: the items of page `page` (counting from 1) of
// size `pageSize`, or none when the page could not be read. A page stopped
// on purpose throws APIError::cancelled(). The fetch passes `cancel` on to
// its request.
template<class T>
using PageFetch = std::function<QCoro::Task<std::optional<QList<T>>>(int page, int pageSize, CancelToken cancel)>;

namespace FetchAllPagesDetail {

// What one page of a window came back with.
template<class T>
struct PageOutcome
{
    std::optional<QList<T>> items;
    bool cancelled = false;
};

template<class T>
QCoro::Task<PageOutcome<T>> fetchOne(PageFetch<T> fetch, int page, int pageSize, CancelToken cancel)
{
    PageOutcome<T> outcome;
    try {
        outcome.items = co_await fetch(page, pageSize, cancel);
    } catch (...) {
        // Anything but a cancellation counts as a failed page.
        outcome.cancelled = isCancellation(std::current_exception());
    }
    co_return outcome;
}

} // namespace FetchAllPagesDetail

// Reads pages 1, 2, ... in windows of `window` pages at once (never more than
// `window` requests in flight, never beyond page `maxPages`). Each page keeps
// at most pageSize items (boundPage), so a read keeps at most
// pageSize * maxPages. The read goes on to the next window only while every
// page of the current one was exactly full; a short page ends it, and so does
// a page longer than asked. The result is every kept item in page order, or
// none when any page failed. A page stopped by cancellation, or a cancelled
// token, ends the read with APIError::cancelled() once the window's other
// pages have answered.
template<class T>
QCoro::Task<std::optional<QList<T>>> fetchAllPages(int pageSize, int window, int maxPages, PageFetch<T> fetch,
                                                   CancelToken cancel = CancelToken())
{
    QList<T> collected;
    if (maxPages < 1)
        co_return collected;
    const int step = std::max(1, window);
    int next = 1;
    while (next <= maxPages) {
        if (cancel.isCancelled())
            throw APIError::cancelled();
        const int last = std::min(maxPages, next + step - 1);
        // Tasks start when made, so the whole window is in flight at once;
        // each is awaited to its end before anything else happens.
        std::vector<QCoro::Task<FetchAllPagesDetail::PageOutcome<T>>> pages;
        pages.reserve(std::size_t(last - next + 1));
        for (int page = next; page <= last; ++page)
            pages.push_back(FetchAllPagesDetail::fetchOne<T>(fetch, page, pageSize, cancel));
        bool failed = false;
        bool cancelled = false;
        bool allFull = true;
        std::vector<QList<T>> windowItems;
        windowItems.reserve(pages.size());
        for (auto &task : pages) {
            FetchAllPagesDetail::PageOutcome<T> outcome = co_await std::move(task);
            if (outcome.cancelled) {
                cancelled = true;
            } else if (!outcome.items) {
                failed = true;
            } else {
                BoundedPage<T> page = boundPage<T>(std::move(*outcome.items), pageSize);
                if (!page.leadsOn)
                    allFull = false;
                windowItems.push_back(std::move(page.items));
            }
        }
        if (cancelled || cancel.isCancelled())
            throw APIError::cancelled();
        if (failed)
            co_return std::nullopt;
        // Pages were awaited in page order, so they are appended in page order.
        for (QList<T> &items : windowItems)
            collected.append(std::move(items));
        if (!allFull)
            break;
        next = last + 1;
    }
    co_return collected;
}
