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

    int packagesCalls = 0;
    int balanceCalls = 0;
    QList<quint64> createdFor;
    QStringList statusCalls;
    QList<std::pair<int, int>> billCalls;

    QCoro::Task<QList<TokenPackage>> packages() override
    {
        ++packagesCalls;
        co_await pause(0);
        if (packagesError)
            throw *packagesError;
        co_return packageList;
    }

    QCoro::Task<qint64> balance() override
    {
        ++balanceCalls;
        co_await pause(balanceDelayMs);
        if (!balanceValue)
            throw APIError::network(QStringLiteral("offline"));
        co_return *balanceValue;
    }

    QCoro::Task<NativeOrder> createNativeOrder(quint64 productId) override
    {
        createdFor.append(productId);
        co_await pause(createDelayMs);
        if (createError)
            throw *createError;
        co_return NativeOrder{QString::number(++nextOrderId), codeURL};
    }

    QCoro::Task<OrderState> orderStatus(QString orderNo) override
    {
        statusCalls.append(orderNo);
        co_await pause(0);
        co_return status(orderNo);
    }

    QCoro::Task<BillListWire> bills(int index, int size) override
    {
        billCalls.append({index, size});
        co_await pause(billsDelayMs);
        co_return billsHandler(index, size);
    }

private:
    QCoro::Task<void> pause(qint64 ms)
    {
        if (ms > 0)
            co_await sleepFor(ms, CancelToken(), m_clock);
        else
            co_await yieldToEventLoop();
    }

    Clock *m_clock;
};
