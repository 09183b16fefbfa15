/*
 * Stands in for the notification service and leaves the test in charge of when and how each call
 * ends. A service method records a Call, fills in its arguments and suspends in waitFor(). The
 * test finds that record through calls, callsOf() or pending() and passes it to an answer helper
 * or fail(). The record is shared by both sides, so what the helper writes is what the resumed
 * coroutine returns.
 */
#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "support/HeldCalls.h"
#include "notifications/NotificationService.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <memory>
#include <optional>

// A notification service whose calls wait until the test answers them. Each
// call is recorded with its arguments and token; answer*() or fail() resolve
// it on a later turn of the event loop, and a cancelled token ends it with
// APIError::cancelled() on a later turn, like a network call.
class FakeNotificationService final : public NotificationServing
{
public:
    // Holds arguments, state and every kind of result at once; each operation reads back just the
    // result field that belongs to it.
    struct Call
    {
        QString op; // "list", "unreadCount", "markRead", "readAll"
        int index = 0;
        int size = 0;
        bool unreadOnly = false;
        quint64 id = 0;
        CancelToken cancel;
        std::function<void()> done;
        bool finished = false;
        bool cancelled = false;
        std::optional<APIError> error;
        NotificationPage page;
        qint64 count = 0;
        NotificationWire::ReadEnvelope read;
    };
    using CallPtr = std::shared_ptr<Call>;

    // In the order the calls were made. Finished calls stay, so a test can still inspect their
    // arguments.
    QList<CallPtr> calls;

    QList<CallPtr> callsOf(const QString &op) const
    {
        QList<CallPtr> out;
        for (const CallPtr &c : calls)
            if (c->op == op)
                out.append(c);
        return out;
    }
    // The oldest call of op that has not finished.
    CallPtr pending(const QString &op) const
    {
        for (const CallPtr &c : calls)
            if (c->op == op && !c->finished)
                return c;
        // Null when nothing is waiting. The answer helpers dereference what they are given, so
        // check the result first.
        return nullptr;
    }
    // Counts unfinished calls of every operation together.
    int pendingCount() const
    {
        int n = 0;
        for (const CallPtr &c : calls)
            n += c->finished ? 0 : 1;
        return n;
    }

    static void finish(const CallPtr &call) { HeldCalls::finish(call); }
    // The result is stored before finish(), so it is in place when the waiting coroutine resumes.
    // The total is independent of the items, so a test can answer 2 items out of 50.
    static void answerPage(const CallPtr &call, QList<NotificationItem> items, qint64 total)
    {
        call->page.items = std::move(items);
        call->page.total = total;
        finish(call);
    }
    // The operation is not checked: used on a "list" call, this would finish it with its page
    // untouched.
    static void answerCount(const CallPtr &call, qint64 count)
    {
        call->count = count;
        finish(call);
    }
    static void answerRead(const CallPtr &call, qint64 affected, qint64 unread)
    {
        call->read.affected = affected;
        call->read.unread = unread;
        finish(call);
    }
    static void fail(const CallPtr &call, APIError error)
    {
        call->error = std::move(error);
        finish(call);
    }

    QCoro::Task<NotificationPage> list(int index, int size, bool unreadOnly, CancelToken cancel = CancelToken()) override
    {
        // A QCoro task runs at once up to its first suspension, so the call is recorded with its
        // arguments by the time list() returns, even if nobody awaits it yet.
        CallPtr call = record(QStringLiteral("list"), cancel);
        call->index = index;
        call->size = size;
        call->unreadOnly = unreadOnly;
        co_await waitFor(call);
        // Read only after the wait, because the page is filled in by answerPage() while the
        // coroutine is suspended.
        co_return call->page;
    }
    QCoro::Task<qint64> unreadCount(CancelToken cancel = CancelToken()) override
    {
        CallPtr call = record(QStringLiteral("unreadCount"), cancel);
        co_await waitFor(call);
        co_return call->count;
    }
    QCoro::Task<NotificationWire::ReadEnvelope> markRead(quint64 id, CancelToken cancel = CancelToken()) override
    {
        CallPtr call = record(QStringLiteral("markRead"), cancel);
        call->id = id;
        co_await waitFor(call);
        co_return call->read;
    }
    QCoro::Task<NotificationWire::ReadEnvelope> readAll(CancelToken cancel = CancelToken()) override
    {
        CallPtr call = record(QStringLiteral("readAll"), cancel);
        co_await waitFor(call);
        co_return call->read;
    }

private:
    // Must come before the wait in each method, or the test would have no record to answer.
    CallPtr record(const QString &op, const CancelToken &cancel)
    {
        auto call = std::make_shared<Call>();
        call->op = op;
        call->cancel = cancel;
        calls.append(call);
        return call;
    }

    // Takes its own shared reference, while the caller keeps another to read the result from.
    static QCoro::Task<void> waitFor(CallPtr call) { return HeldCalls::waitFor(std::move(call)); }
};

// A notification for tests.
inline NotificationItem sampleItem(quint64 id, bool read = false,
                                   std::optional<NotificationLink> link = NotificationLink::Downloads, quint64 refId = 0)
{
    NotificationItem item;
    item.id = id;
    item.kind = NotificationKind::BatchDone;
    item.title = QStringLiteral("批次完成 ") + QString::number(id);
    item.body = QStringLiteral("「夜市」全部跑完了");
    item.link = link;
    item.refId = refId;
    item.isRead = read;
    return item;
}

// Ids run upwards from firstId: sampleItems(5, 3) gives unread items 5, 6 and 7. A count of zero
// or less gives an empty list.
inline QList<NotificationItem> sampleItems(quint64 firstId, int count)
{
    QList<NotificationItem> items;
    for (int i = 0; i < count; ++i)
        items.append(sampleItem(firstId + quint64(i)));
    return items;
}
