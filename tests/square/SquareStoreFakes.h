/*
 * Lets a test drive a SquareStore by hand. makeStore wires the store to the tags, page and preview
 * coroutines, which record a call object in the shared Backend and then suspend in park. The test
 * takes the recorded call from the Backend and hands it to answer or fail, which resumes the
 * coroutine with a value or an error. Account tags are read straight from the Backend, with no
 * suspension. The builders at the end make cards, accounts and tag groups with predictable ids.
 */
#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "square/SquareStore.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>

// The four functions of a square store, each call held until the test
// answers it. A call whose token is cancelled ends with the cancellation on a
// later turn (unless honourCancel is off, which lets a late answer arrive).
namespace SquareFakes {

template<class T>
struct Call
{
    CancelToken cancel;
    // Empty until park stores the continuation here, so a call can be answered only once it is
    // parked.
    std::function<void()> resume;
    std::optional<T> answer;
    std::exception_ptr error;
    bool cancelled = false;
    // Set before the resume by whichever comes first of answer, fail and an honoured cancellation,
    // so a call ends once.
    bool done = false;
};

struct PageCall : Call<SquareCardPage>
{
    SquareQuery query;
};

struct PreviewCall : Call<QString>
{
    QString itemId;
};

struct Backend
{
    QList<std::shared_ptr<Call<QList<SquareTagGroup>>>> tags;
    QList<std::shared_ptr<PageCall>> pages;
    QList<std::shared_ptr<PreviewCall>> previews;
    SquareStore::AccountTags accountTags;
    // Read when a call is parked; a change afterwards affects later calls only.
    bool honourCancel = true;

    template<class C, class T>
    static void answer(const std::shared_ptr<C> &call, T value)
    {
        Q_ASSERT(!call->done);
        // Stored before the resume, because the resumed coroutine reads it.
        call->answer = std::move(value);
        call->done = true;
        call->resume();
    }
    template<class C>
    static void fail(const std::shared_ptr<C> &call, const APIError &error)
    {
        Q_ASSERT(!call->done);
        call->error = std::make_exception_ptr(error);
        call->done = true;
        call->resume();
    }

    int openPages() const
    {
        int n = 0;
        for (const auto &c : pages)
            n += c->done ? 0 : 1;
        return n;
    }
    // The newest call even if it has ended already, null before the first one.
    std::shared_ptr<PageCall> lastPage() const { return pages.isEmpty() ? nullptr : pages.last(); }
};

template<class C>
QCoro::Task<void> park(std::shared_ptr<Backend> backend, std::shared_ptr<C> call)
{
    const bool honour = backend->honourCancel;
    const auto start = [call, honour](std::function<void()> done) {
        // Set before the cancel handler is registered, since that handler leads to resume.
        call->resume = std::move(done);
        if (!honour)
            return;
        call->cancel.onCancel([call] {
            // A cancellation after the answer must not resume the coroutine a second time.
            if (call->done)
                return;
            call->done = true;
            call->cancelled = true;
            // The call counts as done at once but resumes from the event loop, not inside the
            // canceller's own stack.
            QTimer::singleShot(0, qApp, [call] { call->resume(); });
        });
    };
    co_await awaitCallback(start);
    if (call->cancelled)
        throw APIError::cancelled();
    if (call->error)
        std::rethrow_exception(call->error);
}

inline QCoro::Task<QList<SquareTagGroup>> tags(std::shared_ptr<Backend> backend, CancelToken cancel)
{
    auto call = std::make_shared<Call<QList<SquareTagGroup>>>();
    call->cancel = cancel;
    backend->tags.append(call);
    co_await park(backend, call);
    // park returns normally only after answer, so the optional holds a value here.
    auto out = *call->answer;
    co_return out;
}

inline QCoro::Task<SquareCardPage> page(std::shared_ptr<Backend> backend, SquareQuery query, CancelToken cancel)
{
    auto call = std::make_shared<PageCall>();
    call->cancel = cancel;
    call->query = query;
    backend->pages.append(call);
    co_await park(backend, call);
    auto out = *call->answer;
    co_return out;
}

inline QCoro::Task<QString> preview(std::shared_ptr<Backend> backend, QString itemId, CancelToken cancel)
{
    auto call = std::make_shared<PreviewCall>();
    call->cancel = cancel;
    call->itemId = itemId;
    backend->previews.append(call);
    co_await park(backend, call);
    auto out = *call->answer;
    co_return out;
}

inline std::unique_ptr<SquareStore> makeStore(const std::shared_ptr<Backend> &backend)
{
    return std::make_unique<SquareStore>(
        [backend](CancelToken c) { return tags(backend, std::move(c)); },
        [backend](SquareQuery q, CancelToken c) { return page(backend, std::move(q), std::move(c)); },
        [backend](const TPAccount &) { return backend->accountTags; },
        [backend](QString id, CancelToken c) { return preview(backend, std::move(id), std::move(c)); });
}


inline SquareCard card(const QString &id, const QString &url = QString())
{
    SquareCard c;
    c.itemId = id;
    c.title = QStringLiteral("标题") + id;
    c.author = QStringLiteral("作者") + id;
    c.itemUrl = url;
    return c;
}

// The cards' ids, in order.
inline QStringList idsOf(const QList<SquareCard> &list)
{
    QStringList out;
    for (const auto &c : list)
        out.append(c.itemId);
    return out;
}

// Ids are the prefix and an index from 0: cards("a", 3) gives a0, a1, a2.
inline QList<SquareCard> cards(const QString &prefix, int n)
{
    QList<SquareCard> out;
    for (int i = 0; i < n; ++i)
        out.append(card(prefix + QString::number(i)));
    return out;
}

inline TPAccount account(quint64 id, const QString &nickname = QString(), std::optional<QString> tag = std::nullopt)
{
    TPAccount a;
    a.id = id;
    a.nickname = nickname;
    a.childTagName = std::move(tag);
    return a;
}

// A chip's label is the group's label and the chip id: group(10, "T", {{11, 3}}) holds chip 11
// labelled "T11" with count 3.
inline SquareTagGroup group(qint64 id, const QString &label, QList<std::pair<qint64, qint64>> chips = {})
{
    SquareTagGroup g{id, label, {}};
    for (const auto &[chipId, count] : chips)
        g.children.append(SquareTagChip{chipId, label + QString::number(chipId), id, label, count});
    return g;
}

} // namespace SquareFakes
