/*
 * Runs account calls without a network, under the control of a test. A service method packs its
 * arguments into a Call and awaits a Gate, which suspends the coroutine and hands it to
 * dispatch(). There the call is logged and the responder asked: an outcome is queued for the next
 * turn of the event loop, while none parks the call in m_held until release() or its token ends
 * it. On resumption the Gate yields the outcome, and take() or check() turns it into a value or an
 * exception. The fake has to outlive calls already queued to resume, since they still lower its
 * inFlight counter.
 */
#pragma once

// An AccountsService whose answers the test decides: each call is recorded,
// then answered by the responder (after one turn of the event loop, as a
// network answer would come) or held until the test releases it.

#include "accounts/AccountsService.h"
#include "client/APIError.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <any>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class FakeAccountsService final : public AccountsService
{
public:
    // One flat record serves all operations; fields an operation has no use for keep their
    // defaults.
    struct Call
    {
        QString op;
        quint64 id = 0;
        // Holds the search text, or for renewSubscription the request id.
        std::optional<QString> keyword;
        quint64 other = 0; // benchmark / source id
        qint64 mode = 0;
        std::optional<quint64> source;
    };

    // An error wins over a value. With neither set, the call succeeds with a default-constructed
    // result.
    struct Outcome
    {
        std::any value;
        std::exception_ptr error;
    };

    // The stored type must be exactly the one the operation returns, because take() reads it with
    // any_cast, which doesn't convert.
    template<class T>
    static Outcome value(T v)
    {
        return Outcome{std::any(std::move(v)), nullptr};
    }
    static Outcome fail(const APIError &error) { return Outcome{{}, std::make_exception_ptr(error)}; }
    static Outcome done() { return Outcome{}; }

    // Answers a call, or none to hold it until release().
    using Responder = std::function<std::optional<Outcome>(const Call &)>;

    FakeAccountsService() { responder = [this](const Call &call) { return defaultAnswer(call); }; }

    // Default answers: listAccounts -> accounts (narrowed by nickname for a
    // keyword), fetchSubscriptionStatus -> statuses[id] or status 0, every
    // other call succeeds with an empty value.
    QList<TPAccount> accounts;
    // An id that isn't in the hash gets a default-constructed status.
    QHash<quint64, SubscriptionStatus> statuses;
    Responder responder;

    QList<Call> calls;
    // Raised in dispatch() and lowered when the coroutine resumes, so a call whose answer is
    // queued still counts. Two calls started in one turn give a peak of 2 even if both are
    // answered at once.
    int inFlight = 0;
    int peakInFlight = 0;

    QList<Call> callsOf(const QString &op) const
    {
        QList<Call> out;
        for (const Call &c : calls) {
            if (c.op == op)
                out.append(c);
        }
        return out;
    }

    int heldCount() const { return int(m_held.size()); }
    // The index must be below heldCount(). Releasing or cancelling a call moves the later ones
    // down by one.
    Call heldCall(int index) const { return m_held.at(index)->call; }
    // Index of the first held call of op, or -1.
    int heldIndexOf(const QString &op) const
    {
        for (int i = 0; i < m_held.size(); ++i) {
            if (m_held.at(i)->call.op == op)
                return i;
        }
        return -1;
    }
    // Taking the call out of the list first is what keeps it from being resumed twice: a later
    // cancellation no longer finds it.
    void release(int index, Outcome outcome)
    {
        auto pending = m_held.takeAt(index);
        pending->outcome = std::move(outcome);
        resumeLater(pending);
    }
    // Releases every held call with the responder's default answer.
    void releaseAll()
    {
        // Asks defaultAnswer() directly, because a custom responder may be what held the call.
        // Resumption is only queued, so no coroutine runs, and adds new held calls, inside this
        // loop.
        while (!m_held.isEmpty()) {
            const Call call = m_held.first()->call;
            release(0, defaultAnswer(call).value_or(done()));
        }
    }

    std::optional<Outcome> defaultAnswer(const Call &call) const
    {
        if (call.op == QLatin1String("listAccounts")) {
            if (!call.keyword)
                return value(accounts);
            QList<TPAccount> matched;
            for (const TPAccount &a : accounts) {
                if (a.nickname.contains(*call.keyword))
                    matched.append(a);
            }
            return value(matched);
        }
        // The key is the account id given to the call.
        if (call.op == QLatin1String("fetchSubscriptionStatus"))
            return value(statuses.value(call.id));
        return done();
    }

    QCoro::Task<QList<TPAccount>> listAccounts(std::optional<QString> keyword, CancelToken cancel = CancelToken()) override
    {
        Call c = makeCall("listAccounts");
        c.keyword = keyword;
        return answer<QList<TPAccount>>(c, cancel);
    }
    QCoro::Task<QList<SearchedUser>> searchUsers(QString keyword, CancelToken cancel = CancelToken()) override
    {
        Call c = makeCall("searchUsers");
        c.keyword = keyword;
        return answer<QList<SearchedUser>>(c, cancel);
    }
    // The user isn't recorded; a test sees only that the operation was called. The same goes for
    // the user in addBenchmarkUser and the interval in the monthly fetches.
    QCoro::Task<void> addAccount(SearchedUser, CancelToken cancel = CancelToken()) override
    {
        return answerDone(makeCall("addAccount"), cancel);
    }
    QCoro::Task<RenewResult> renewSubscription(quint64 tpaId, std::optional<QString> requestId,
                                               CancelToken cancel = CancelToken()) override
    {
        Call c = makeCall("renewSubscription", tpaId);
        // The request id travels in the keyword field.
        c.keyword = requestId;
        return answer<RenewResult>(c, cancel);
    }
    QCoro::Task<QList<BenchAccount>> listBenchmarks(quint64 tpaId, CancelToken cancel = CancelToken()) override
    {
        return answer<QList<BenchAccount>>(makeCall("listBenchmarks", tpaId), cancel);
    }
    QCoro::Task<BenchPage> listPersonaBenchmarks(quint64 tpaId, CancelToken cancel = CancelToken()) override
    {
        return answer<BenchPage>(makeCall("listPersonaBenchmarks", tpaId), cancel);
    }
    QCoro::Task<void> addBenchmarkUser(quint64 tpaId, SearchedUser, CancelToken cancel = CancelToken()) override
    {
        return answerDone(makeCall("addBenchmarkUser", tpaId), cancel);
    }
    QCoro::Task<void> addBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) override
    {
        return answerDone(makeCall("addBenchmark", tpaId, benchTpaId), cancel);
    }
    QCoro::Task<void> deleteBenchmark(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) override
    {
        return answerDone(makeCall("deleteBenchmark", tpaId, benchTpaId), cancel);
    }
    QCoro::Task<void> setPersonaMode(quint64 tpaId, qint64 mode, std::optional<quint64> sourceTpaId,
                                     CancelToken cancel = CancelToken()) override
    {
        Call c = makeCall("setPersonaMode", tpaId);
        c.mode = mode;
        c.source = sourceTpaId;
        return answerDone(c, cancel);
    }
    QCoro::Task<void> borrowPersona(quint64 tpaId, quint64 benchTpaId, CancelToken cancel = CancelToken()) override
    {
        return answerDone(makeCall("borrowPersona", tpaId, benchTpaId), cancel);
    }
    QCoro::Task<SubscriptionStatus> fetchSubscriptionStatus(quint64 tpaId, CancelToken cancel = CancelToken()) override
    {
        return answer<SubscriptionStatus>(makeCall("fetchSubscriptionStatus", tpaId), cancel);
    }
    QCoro::Task<AccountMonthlyCopy> fetchMonthlyCopy(quint64 tpaId, DateInterval, CancelToken cancel = CancelToken()) override
    {
        return answer<AccountMonthlyCopy>(makeCall("fetchMonthlyCopy", tpaId), cancel);
    }
    QCoro::Task<AccountMonthlyVideo> fetchMonthlyVideo(quint64 tpaId, DateInterval, CancelToken cancel = CancelToken()) override
    {
        return answer<AccountMonthlyVideo>(makeCall("fetchMonthlyVideo", tpaId), cancel);
    }
    QCoro::Task<AccountMonthlyConsume> fetchMonthlyConsume(quint64 tpaId, DateInterval,
                                                           CancelToken cancel = CancelToken()) override
    {
        return answer<AccountMonthlyConsume>(makeCall("fetchMonthlyConsume", tpaId), cancel);
    }

    // Held calls that ended because their token was cancelled (like an
    // aborted request: they fail with APIError::cancelled()).
    int cancelledCalls = 0;

private:
    // Shared by the waiting coroutine's Gate, the held list and the queued resumption, so it lives
    // until the last of them lets go.
    struct Pending
    {
        Call call;
        std::coroutine_handle<> handle;
        // Must be set before the handle is resumed, as await_resume() dereferences it unchecked.
        std::optional<Outcome> outcome;
    };
    using PendingPtr = std::shared_ptr<Pending>;

    struct Gate
    {
        FakeAccountsService *service;
        PendingPtr pending;
        CancelToken cancel;

        // Suspends even if the responder answers at once, so callers can't come to rely on a
        // synchronous result.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            // Stored before dispatch(), which may queue the resumption that needs it.
            pending->handle = handle;
            service->dispatch(pending, cancel);
        }
        Outcome await_resume()
        {
            --service->inFlight;
            return std::move(*pending->outcome);
        }
    };

    Gate gate(const Call &call, const CancelToken &cancel)
    {
        auto pending = std::make_shared<Pending>();
        pending->call = call;
        return Gate{this, pending, cancel};
    }

    void dispatch(const PendingPtr &pending, const CancelToken &cancel)
    {
        // Logged before the responder runs, so a responder that looks at calls finds the current
        // one last.
        calls.append(pending->call);
        ++inFlight;
        peakInFlight = std::max(peakInFlight, inFlight);
        if (auto outcome = responder(pending->call)) {
            pending->outcome = std::move(*outcome);
            resumeLater(pending);
            return;
        }
        // In the list before the handler is registered, because the handler looks it up there.
        m_held.append(pending);
        // A held call is aborted by its token, as a request would be.
        std::weak_ptr<bool> alive = m_alive;
        // Weak references only: the token may outlive both the fake and the call, and its handler
        // must not keep either alive.
        std::weak_ptr<Pending> weak = pending;
        cancel.onCancel([this, alive, weak]() {
            const PendingPtr held = weak.lock();
            // The alive check comes before m_held is touched, since this dangles once the fake is
            // gone.
            if (!alive.lock() || !held)
                return;
            // A call released earlier is no longer in the list, so a late cancellation does
            // nothing.
            const qsizetype at = m_held.indexOf(held);
            if (at < 0)
                return;
            m_held.removeAt(at);
            ++cancelledCalls;
            held->outcome = fail(APIError::cancelled());
            resumeLater(held);
        });
    }

    // Needs a QCoreApplication and a running event loop. The lambda owns a share of the call, so
    // it survives having left the held list.
    static void resumeLater(const PendingPtr &pending)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [pending]() { pending->handle.resume(); }, Qt::QueuedConnection);
    }

    static Call makeCall(const char *op, quint64 id = 0, quint64 other = 0)
    {
        Call c;
        c.op = QString::fromLatin1(op);
        c.id = id;
        c.other = other;
        return c;
    }

    // Records the call, waits for its outcome and returns its value (or
    // throws its error).
    template<class T>
    QCoro::Task<T> answer(Call call, CancelToken cancel)
    {
        // The gate is a local of the coroutine, so it stays alive in the frame while the call is
        // suspended.
        Gate waiting = gate(call, cancel);
        co_return take<T>(co_await waiting);
    }
    QCoro::Task<void> answerDone(Call call, CancelToken cancel)
    {
        Gate waiting = gate(call, cancel);
        check(co_await waiting);
    }

    template<class T>
    static T take(Outcome outcome)
    {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        // This lets done() answer an operation of any result type, for example with an empty list
        // for searchUsers.
        if (!outcome.value.has_value())
            return T{};
        // Throws std::bad_any_cast if the test supplied another type, such as a
        // QList<BenchAccount> for listPersonaBenchmarks, which returns a BenchPage.
        return std::any_cast<T>(std::move(outcome.value));
    }

    // A value in the outcome is ignored, as these operations return nothing.
    static void check(const Outcome &outcome)
    {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    }

    QList<PendingPtr> m_held;
    // The only lasting strong reference; it expires with the fake, which is how cancellation
    // handlers learn that it is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
