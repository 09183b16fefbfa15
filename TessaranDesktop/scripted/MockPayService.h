#pragma once

#include "client/AsyncQueue.h"
#include "client/Clock.h"
#include "credits/PayService.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

// The scripted payment service of "-uiTestMockLogin": six sample packages, a
// fixed balance of 5000 credits, orders numbered from 90002 on whose status
// answers pending twice and paid from the third poll on, and a sample bill of
// 32 records. Balance and bill pages first sleep the scripted delay on the
// caller's token (side by side when they overlap); the others answer at once.
// Then each call's body runs in its turn, one at a time, after at least one
// turn of the event loop.
// Create it with std::make_shared: calls keep the instance alive.
class MockPayService final : public PayService, public std::enable_shared_from_this<MockPayService>
{
public:
    // One sample bill record before it becomes a BillItem.
    struct Row
    {
        int monthsAgo = 0; // 0 the current month, 1 the month before
        int day = 1;
        int type = 0;
        int orderType = 0;
        qint64 tokenAmount = 0;
        qint64 giftAmount = 0;
        qint64 amountFen = 0;
        quint64 tpaId = 0;
        quint64 taskId = 0;
        quint64 batchId = 0;
        QString batchName;
        QString batchKind;
        int batchPlanned = 0;
    };

    // delayMs < 0 takes the process's scripted delay.
    explicit MockPayService(Clock *clock, qint64 delayMs = -1);

    QCoro::Task<QList<TokenPackage>> packages(CancelToken cancel = CancelToken()) override;
    QCoro::Task<qint64> balance(CancelToken cancel = CancelToken()) override;
    QCoro::Task<NativeOrder> createNativeOrder(quint64 productId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<OrderState> orderStatus(QString orderNo, CancelToken cancel = CancelToken()) override;
    QCoro::Task<BillListWire> bills(int index, int size, CancelToken cancel = CancelToken()) override;

    // The fixed code link of every scripted order (WeChat Pay's native form).
    static QString sampleCodeURL();
    static const QList<TokenPackage> &samplePackages();
    // Accounts 1, 2 and 3 of the scripted back-end by their nicknames.
    static const QHash<quint64, QString> &sampleNicknames();
    static const QList<Row> &sampleRows();
    // The 32 sample records dated relative to now, newest first.
    static QList<BillItem> makeSampleBills(const QDateTime &now);
    static QDateTime sampleBillDate(int monthsAgo, int day, int i, const QDateTime &now);

    qint64 balanceTokens() const { return m_balanceTokens; }
    quint64 nextOrderId() const { return m_nextOrderId; }
    int pollCount(quint64 orderId) const { return m_pollCounts.value(orderId, 0); }
    int pollCountBeforePaid() const { return m_pollCountBeforePaid; }
    const QSet<quint64> &cancelledOrders() const { return m_cancelledOrders; }
    const QList<TokenPackage> &currentPackages() const { return m_currentPackages; }

private:
    // Built once per process, on the first bill request of any instance.
    static const QList<BillItem> &sampleBills(const QDateTime &now);

    Clock *m_clock;
    AsyncQueue m_queue;
    qint64 m_balanceTokens = 5000;
    quint64 m_nextOrderId = 90001;
    QHash<quint64, int> m_pollCounts;
    QSet<quint64> m_cancelledOrders;
    int m_pollCountBeforePaid = 2;
    QList<TokenPackage> m_currentPackages;
};
