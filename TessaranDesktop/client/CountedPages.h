#pragma once

#include "client/FetchAllPages.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// A paged read whose back-end announces how many records its list holds
// over all pages. The read itself is fetchAllPages's (windows, page cap,
// pages cut to their size); beside its items it learns whether it ended
// before the announced total, for whatever reason: the page cap, a short or
// overlong page (a back-end that does not keep to the page size), or a page
// that brought only records read before (a gateway answering page 1 for
// every index), which ends the read at once instead of running to the cap.
// A screen that lists or counts what such a read kept says so when it was
// cut (PagedReadCount::cut()).

// One page and the total the back-end announced with it (none when the
// answer announces none).
template<class T>
struct CountedPage
{
    QList<T> items;
    std::optional<qint64> total;
};

template<class T>
using CountedPageFetch =
    std::function<QCoro::Task<std::optional<CountedPage<T>>>(int page, int pageSize, CancelToken cancel)>;

// What a counted read learned beside its items.
struct PagedReadCount
{
    // The total announced by the highest-numbered page that announced one.
    std::optional<qint64> announced;
    // Records kept, each identity counted once (each record without one).
    qint64 distinct = 0;
    // A page brought only records read before, and ended the read.
    bool repeated = false;

    // The read ended before the total the back-end announced.
    bool cut() const { return announced && distinct < *announced; }

    bool operator==(const PagedReadCount &) const = default;
};

namespace CountedPagesDetail {

struct State
{
    PagedReadCount count;
    int announcedPage = 0;
    QSet<QString> seen;
    qint64 unnamed = 0; // records kept without an identity
};

template<class T>
QCoro::Task<std::optional<QList<T>>> countedPage(CountedPageFetch<T> fetch, std::function<QString(const T &)> idOf,
                                                 std::shared_ptr<State> state, int page, int pageSize,
                                                 CancelToken cancel)
{
    std::optional<CountedPage<T>> answer = co_await fetch(page, pageSize, cancel);
    if (!answer)
        co_return std::nullopt;
    if (answer->total && page >= state->announcedPage) {
        state->announcedPage = page;
        state->count.announced = std::max<qint64>(0, *answer->total);
    }
    // Only what the pager keeps of the page counts (boundPage keeps the
    // first pageSize items); the answer itself goes on whole, so that an
    // overlong page still ends the read.
    const qsizetype kept = std::min<qsizetype>(answer->items.size(), std::max(0, pageSize));
    QSet<QString> fresh;
    qint64 unnamed = 0;
    for (qsizetype i = 0; i < kept; ++i) {
        const QString id = idOf(answer->items.at(i));
        if (id.isEmpty())
            ++unnamed;
        else if (!state->seen.contains(id))
            fresh.insert(id);
    }
    if (kept > 0 && fresh.isEmpty() && unnamed == 0) {
        // Nothing new, and nothing after it would be: an empty page ends
        // the read after this window.
        state->count.repeated = true;
        co_return QList<T>();
    }
    state->seen.unite(fresh);
    state->unnamed += unnamed;
    state->count.distinct = state->seen.size() + state->unnamed;
    QList<T> items = std::move(answer->items);
    co_return items;
}

} // namespace CountedPagesDetail

// Reads like fetchAllPages (pageSize, window, maxPages) through a fetch that
// also yields the announced total; idOf names each record (an empty name: a
// record without an identity, always new). Sets `count`
// when the read ends with items. The result, a failed page and a
// cancellation are fetchAllPages's.
template<class T>
QCoro::Task<std::optional<QList<T>>> fetchCountedPages(int pageSize, int window, int maxPages,
                                                       CountedPageFetch<T> fetch,
                                                       std::function<QString(const T &)> idOf,
                                                       std::shared_ptr<PagedReadCount> count,
                                                       CancelToken cancel = CancelToken())
{
    auto state = std::make_shared<CountedPagesDetail::State>();
    PageFetch<T> pages = [fetch, idOf, state](int page, int size, CancelToken pageCancel) {
        return CountedPagesDetail::countedPage<T>(fetch, idOf, state, page, size, std::move(pageCancel));
    };
    auto read = fetchAllPages<T>(pageSize, window, maxPages, std::move(pages), std::move(cancel));
    std::optional<QList<T>> items = co_await std::move(read);
    *count = state->count;
    co_return items;
}
