#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "credits/BalanceCenter.h"
#include "credits/PayService.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What ran short of credits when the recharge panel was opened for it.
struct RechargeGapContext
{
    enum class Source {
        batchSubmit, // "batchSubmit": a batch submission stopped for lack of credits
        settleRetry, // "settleRetry": a settlement top-up of one item
    };

    Source source = Source::batchSubmit;
    qint64 needTokens = 0; // credits the interrupted action needs
    qint64 balance = 0;    // the balance the caller saw
    int itemCount = 0;     // items the action covered (0 for one settlement)

    static std::optional<Source> sourceFromRawValue(const QString &raw);
    static QString rawValue(Source source);

    bool operator==(const RechargeGapContext &) const = default;
};

// State of the recharge panel: packages on sale, the live balance, the
// WeChat Pay order of the chosen package with its QR code, polled every 2 s
// while the panel is open. An order that leaves the screen unpaid (another
// package chosen, or the panel closed) goes to the balance centre's background
// watch, and is taken back when the same store starts again. Main thread only.
class RechargeStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargeStore)

public:
    // The last order this store created, for reuse within the reuse window.
    struct OrderTicket
    {
        quint64 productId = 0;
        NativeOrder order;
        QDateTime placedAt;
    };

    RechargeStore(std::shared_ptr<PayService> pay, std::optional<RechargeGapContext> gap,
                  BalanceCenter &center, Clock *clock, QObject *parent = nullptr);
    ~RechargeStore() override;

    const QList<TokenPackage> &packages() const { return m_packages; }
    std::optional<qint64> liveBalance() const { return m_liveBalance; }
    std::optional<int> selected() const { return m_selected; }
    const std::optional<NativeOrder> &order() const { return m_order; }
    // Null when there is no code to show.
    const QImage &qrImage() const { return m_qrImage; }
    std::optional<OrderState> orderState() const { return m_orderState; }
    bool loading() const { return m_loading; }
    bool placingOrder() const { return m_placingOrder; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<RechargeGapContext> &gap() const { return m_gap; }
    bool isRunning() const { return m_running; }
    const std::optional<OrderTicket> &ticket() const { return m_ticket; }

    double pollInterval = 2.0;       // seconds
    double orderReuseWindow = 300.0; // seconds
    // The panel was shown: loads packages and balance; takes back a parked
    // pending order. Does nothing while running.
    void start();
    // The panel closed: polling stops; a pending order is watched in the
    // background (and stays here so that start() can take it back).
    void stop();
    // A package card was chosen. Ignored outside the list and while an order
    // is being placed.
    void select(int index);

    // Derived values, computed on each read.
    qint64 shortfall() const;
    bool canSubmitPartial() const;
    // The number of items the partial-submit button hands over.
    int partialCount() const;
    QString partialSubmitTitle() const;
    QString gapHeadline() const;
    QString gapCaption() const;
    QString balanceCaption() const;
    std::optional<int> defaultPackageIndex() const;
    QString payTitle() const;
    std::optional<QString> orderStateText() const;

    static QString switchNotice();

Q_SIGNALS:
    void packagesChanged();
    void liveBalanceChanged();
    void selectedChanged();
    // order, qrImage or orderState changed.
    void orderChanged();
    void loadingChanged();
    void placingOrderChanged();
    void errorMsgChanged();
    void noticeChanged();
    // An order of this store was found paid (shown or watched); once per
    // order, however it was found.
    void paid();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> readLiveBalance();
    QCoro::Task<void> placeOrder(int index);
    std::optional<OrderTicket> reusableTicket(quint64 productId) const;
    void retireCurrentOrder(const std::optional<QString> &keeping);
    void showOrder(const NativeOrder &order);
    void startPolling(const QString &orderNo);
    void cancelPolling();
    QCoro::Task<void> pollOrder(QString orderNo, CancelToken token, quint64 pollId);
    BalanceCenter::ArrivalHandler arrivalHandler(const QString &orderNo);
    // True the first time an order is reported paid.
    bool notePaid(const QString &orderNo);
    void watchInBackground(const QString &orderNo);
    qint64 effectiveBalance() const;

    void setPackages(QList<TokenPackage> packages);
    void setLiveBalance(std::optional<qint64> value);
    void setSelected(std::optional<int> value);
    void setOrder(std::optional<NativeOrder> order, QImage image, std::optional<OrderState> state);
    void setOrderState(std::optional<OrderState> state);
    void setLoading(bool value);
    void setPlacingOrder(bool value);
    void setErrorMsg(std::optional<QString> value);
    void setNotice(std::optional<QString> value);

    Lifetime m_lifetime;
    QList<TokenPackage> m_packages;
    std::optional<qint64> m_liveBalance;
    std::optional<int> m_selected;
    std::optional<NativeOrder> m_order;
    QImage m_qrImage;
    std::optional<OrderState> m_orderState;
    bool m_loading = false;
    bool m_placingOrder = false;
    std::optional<QString> m_errorMsg;
    std::optional<QString> m_notice;
    const std::optional<RechargeGapContext> m_gap;
    const std::shared_ptr<PayService> m_pay;
    QPointer<BalanceCenter> m_center;
    Clock *m_clock;
    std::optional<CancelToken> m_pollTask;
    quint64 m_pollId = 0;
    bool m_running = false;
    std::optional<OrderTicket> m_ticket;
    QSet<QString> m_paidOrders;
};

// Items of a batch that the balance covers, never all of them:
// min(itemCount - 1, balance / max(needTokens / itemCount, 1)); 0 when any
// argument is below 1.
int partialSubmitCount(qint64 needTokens, qint64 balance, int itemCount);

// "¥3980 · 39,800 词元", with "(送 <gift>)" when there is a gift.
QString packagePriceText(const TokenPackage &package);
// The finished-video estimate of a package (10 credits a second, 600 a
// one-minute video).
QString packageYieldText(const TokenPackage &package);
// The business message of an APIError when not empty, else "网络异常，请重试".
QString rechargeErrorText(const std::exception &error);
QString rechargeErrorText(const std::exception_ptr &error);
// The notice shown when a code that left the screen was paid after all.
QString previousCodeArrivalNotice(std::optional<qint64> balance);
