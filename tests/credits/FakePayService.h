#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/Clock.h"
#include "credits/PayService.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

// A payment service whose answers the test sets. Every call suspends at
// least once; calls with a delay wait on the given (fake) clock.
class FakePayService final : public PayService
{
public:
    explicit FakePayService(Clock *clock)
        : m_clock(clock)
    {
    }

    QList<TokenPackage> packageList;
    std::optional<APIError> packagesError;
    // No value: the balance read fails.
    std::optional<qint64> balanceValue = 1000;
    qint64 balanceDelayMs = 0;
    qint64 createDelayMs = 0;
    std::optional<APIError> createError;
    quint64 nextOrderId = 500;
    QString codeURL = QStringLiteral("weixin://wxpay/bizpayurl?pr=TestAb");
    // Answer of each status poll; pending unless set.
    std::function<OrderState(const QString &)> status = [](const QString &) { return OrderState::pending; };
    std::function<BillListWire(int, int)> billsHandler;
    qint64 billsDelayMs = 0;
    qint64 statusDelayMs = 0;

    int packagesCalls = 0;
    int balanceCalls = 0;
    QList<quint64> createdFor;
    QStringList statusCalls;
    QList<std::pair<int, int>> billCalls;

    // Answers are copies: returning a member directly would move out of it.
    QCoro::Task<QList<TokenPackage>> packages(CancelToken cancel = CancelToken()) override
    {
        ++packagesCalls;
        co_await pause(0, cancel);
        if (packagesError)
            throw *packagesError;
        QList<TokenPackage> copy = packageList;
        co_return copy;
    }

    QCoro::Task<qint64> balance(CancelToken cancel = CancelToken()) override
    {
        ++balanceCalls;
        // The answer is the value set when the call started.
        const std::optional<qint64> value = balanceValue;
        co_await pause(balanceDelayMs, cancel);
        if (!value)
            throw APIError::network(QStringLiteral("offline"));
        co_return *value;
    }

    QCoro::Task<NativeOrder> createNativeOrder(quint64 productId, CancelToken cancel = CancelToken()) override
    {
        createdFor.append(productId);
        co_await pause(createDelayMs, cancel);
        if (createError)
            throw *createError;
        co_return NativeOrder{QString::number(++nextOrderId), codeURL};
    }

    QCoro::Task<OrderState> orderStatus(QString orderNo, CancelToken cancel = CancelToken()) override
    {
        statusCalls.append(orderNo);
        co_await pause(statusDelayMs, cancel);
        co_return status(orderNo);
    }

    QCoro::Task<BillListWire> bills(int index, int size, CancelToken cancel = CancelToken()) override
    {
        billCalls.append({index, size});
        co_await pause(billsDelayMs, cancel);
        co_return billsHandler(index, size);
    }

    // Calls that ended because their token was cancelled.
    int cancelledCalls = 0;

private:
    // Like a request: a cancelled token ends the call with APIError::cancelled().
    QCoro::Task<void> pause(qint64 ms, CancelToken cancel)
    {
        if (ms > 0)
            co_await sleepFor(ms, cancel, m_clock);
        else
            co_await yieldToEventLoop();
        if (cancel.isCancelled()) {
            ++cancelledCalls;
            throw APIError::cancelled();
        }
    }

    Clock *m_clock;
};
