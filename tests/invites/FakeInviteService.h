/*
 * Test doubles for the invite panel: a service that holds its coroutine calls open, a clipboard
 * that keeps what it is given, and a builder for plain rows. A service method records a Call,
 * fills in its arguments and suspends. The test finds that Call with pending() or callsOf() and
 * stores a result or an error in it through the static helpers; the resumed method then returns
 * the result from the same Call. Finished calls stay in the list, so a test can still count and
 * inspect them.
 */
#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "support/HeldCalls.h"
#include "client/TextClipboard.h"
#include "invites/InviteService.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <memory>
#include <optional>

// An invite service whose calls wait until the test answers them. Each call
// is recorded with its arguments and token; answering or failing resolves it
// on a later turn of the event loop, and a cancelled token ends it with
// APIError::cancelled() on a later turn, like a network call.
class FakeInviteService final : public InviteService
{
public:
    // Shared by the list, the test and the suspended method, so it lives as long as one of them
    // holds it. Fields that belong to another op keep their defaults.
    struct Call
    {
        QString op; // "create", "list", "revoke", "reveal"
        qint64 count = 0;
        quint64 tpaId = 0;
        QStringList labels;
        bool onlyActive = false;
        QString token;
        CancelToken cancel;
        std::function<void()> done;
        bool finished = false;
        bool cancelled = false;
        std::optional<APIError> error;
        QList<InviteItem> created;
        InviteListPayload listed;
        InviteCodePayload revealed;
    };
    using CallPtr = std::shared_ptr<Call>;

    QList<CallPtr> calls;

    QList<CallPtr> callsOf(const QString &op) const
    {
        QList<CallPtr> out;
        for (const CallPtr &c : calls)
            if (c->op == op)
                out.append(c);
        return out;
    }
    // Calls are kept in order of arrival, so this gives the oldest unfinished one of its kind, or
    // null. Wait for a non-null result before answering, since the helpers below dereference it.
    CallPtr pending(const QString &op) const
    {
        for (const CallPtr &c : calls)
            if (c->op == op && !c->finished)
                return c;
        return nullptr;
    }
    int pendingCount() const
    {
        int n = 0;
        for (const CallPtr &c : calls)
            n += c->finished ? 0 : 1;
        return n;
    }
    // Ends every call still waiting (as cancelled), so no frame is left behind.
    void releaseAll()
    {
        for (const CallPtr &c : calls) {
            if (!c->finished) {
                c->cancelled = true;
                finish(c);
            }
        }
    }

    static void finish(const CallPtr &call) { HeldCalls::finish(call); }
    static void answerCreate(const CallPtr &call, QList<InviteItem> rows)
    {
        // Stored before finish(), because create() reads it from the call once it resumes.
        call->created = std::move(rows);
        finish(call);
    }
    static void answerList(const CallPtr &call, QList<InviteItem> rows)
    {
        // The size has to be read before the rows are moved away on the next line.
        call->listed.count = rows.size();
        call->listed.list = std::move(rows);
        finish(call);
    }
    static void answerReveal(const CallPtr &call, InviteCodePayload payload)
    {
        call->revealed = std::move(payload);
        finish(call);
    }
    static void fail(const CallPtr &call, APIError error)
    {
        call->error = std::move(error);
        finish(call);
    }

    // The arguments come by value, so they live in the coroutine's own frame across the co_await.
    QCoro::Task<QList<InviteItem>> create(qint64 count, quint64 tpaId, QStringList labels,
                                          CancelToken cancel = CancelToken()) override
    {
        CallPtr call = record(QStringLiteral("create"), cancel);
        call->count = count;
        call->tpaId = tpaId;
        call->labels = labels;
        co_await waitFor(call);
        co_return call->created;
    }
    QCoro::Task<InviteListPayload> list(bool onlyActive, CancelToken cancel = CancelToken()) override
    {
        CallPtr call = record(QStringLiteral("list"), cancel);
        call->onlyActive = onlyActive;
        co_await waitFor(call);
        co_return call->listed;
    }
    // There is no result to hand back: finish() alone ends it as a success, fail() as an error.
    QCoro::Task<void> revoke(QString token, CancelToken cancel = CancelToken()) override
    {
        CallPtr call = record(QStringLiteral("revoke"), cancel);
        call->token = token;
        co_await waitFor(call);
    }
    QCoro::Task<InviteCodePayload> reveal(QString token, CancelToken cancel = CancelToken()) override
    {
        CallPtr call = record(QStringLiteral("reveal"), cancel);
        call->token = token;
        co_await waitFor(call);
        co_return call->revealed;
    }

private:
    // Nothing suspends between this append and the caller's filling in of the arguments, so a test
    // looking from the event loop does not see a half-filled call.
    CallPtr record(const QString &op, const CancelToken &cancel)
    {
        auto call = std::make_shared<Call>();
        call->op = op;
        call->cancel = cancel;
        calls.append(call);
        return call;
    }

    static QCoro::Task<void> waitFor(CallPtr call) { return HeldCalls::waitFor(std::move(call)); }
};

// Records what is copied.
class RecordingClipboard final : public TextClipboard
{
public:
    void copy(const QString &text) override { copied.append(text); }
    QStringList copied;
};

inline InviteItem inviteRow(const QString &token, qint64 status = 1, const QString &label = QString(), quint64 tpaId = 0)
{
    InviteItem item;
    item.token = token;
    item.status = status;
    item.label = label;
    item.tpaId = tpaId;
    return item;
}
