/*
 * Drives a recharge from package list to payment: load() fetches packages and balance, select()
 * places an order or reuses a recent one, and a polling coroutine follows the order on screen
 * until it is paid or cancelled. A pending order that leaves the screen is handed to the balance
 * centre's background watch, whose handler reports back here. Both routes meet in notePaid(), so
 * paid() is emitted once per order number. Coroutines take a lifetime guard first and test it
 * after a suspension before they touch members.
 */
#include "credits/RechargeStore.h"

#include "client/APIError.h"
#include "client/PublishValue.h"
#include "client/Spawn.h"
#include "credits/PaymentQRImage.h"

#include <cmath>

namespace {

// In fen, so 3980 yuan; load() preselects the package at exactly this price.
constexpr qint64 defaultPackageFen = 398000;
constexpr double qrSidePoints = 84.0;
constexpr double qrScale = 3.0;

} // namespace

// RechargeGapContext

std::optional<RechargeGapContext::Source> RechargeGapContext::sourceFromRawValue(const QString &raw)
{
    // The exact, case-sensitive inverse of rawValue(); the two must change together. Unknown text
    // gives none.
    if (raw == QLatin1String("batchSubmit"))
        return Source::batchSubmit;
    if (raw == QLatin1String("settleRetry"))
        return Source::settleRetry;
    return std::nullopt;
}

QString RechargeGapContext::rawValue(Source source)
{
    return source == Source::batchSubmit ? QStringLiteral("batchSubmit") : QStringLiteral("settleRetry");
}

// Free functions

int partialSubmitCount(qint64 needTokens, qint64 balance, int itemCount)
{
    // For 1000 credits over 10 items and a balance of 450, an item costs 100 and 4 fit. The result
    // is capped at itemCount - 1, since this is for a part of the batch, so a single item gives 0.
    // When fewer credits than items are needed, the cost per item truncates to 0 and is raised to
    // 1 to avoid dividing by zero.
    if (needTokens < 1 || balance < 1 || itemCount < 1)
        return 0;
    const qint64 perItem = needTokens / itemCount;
    return int(std::min<qint64>(itemCount - 1, balance / std::max<qint64>(perItem, 1)));
}

QString packagePriceText(const TokenPackage &package)
{
    QString text = QStringLiteral("¥") + yuanText(package.amountFen) + QStringLiteral(" · ")
                   + formatTokenAmount(package.token) + QStringLiteral(" 词元");
    if (package.giftToken >= 1)
        text += QStringLiteral("(送 ") + formatTokenAmount(package.giftToken) + QStringLiteral(")");
    return text;
}

QString packageYieldText(const TokenPackage &package)
{
    // Counts 10 credits to a second and 600 to a minute, rounding down: 450 credits read as 45
    // seconds, 39,800 as 66 one-minute films.
    if (package.token < 600)
        return QStringLiteral("约可出 ") + QString::number(package.token / 10) + QStringLiteral(" 秒成片");
    return QStringLiteral("约可出 ") + QString::number(package.token / 600) + QStringLiteral(" 条 1 分钟成片");
}

QString rechargeErrorText(const std::exception &error)
{
    // Only a business error with a message of its own is shown word for word; everything else gets
    // the general network text.
    if (const auto *api = dynamic_cast<const APIError *>(&error); api && api->isBusiness() && !api->msg().isEmpty())
        return api->msg();
    return QStringLiteral("网络异常，请重试");
}

QString rechargeErrorText(const std::exception_ptr &error)
{
    // Rethrowing is the way to look inside an exception_ptr. A null pointer and an exception not
    // derived from std::exception both fall through to the general text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return rechargeErrorText(e);
    } catch (...) {
    }
    return QStringLiteral("网络异常，请重试");
}

QString previousCodeArrivalNotice(std::optional<qint64> balance)
{
    if (balance)
        return QStringLiteral("上一张码已到账，余额更新为 ") + formatTokenAmount(*balance)
               + QStringLiteral(" 词元；请不要重复扫码支付");
    return QStringLiteral("上一张码已到账，余额已更新；请不要重复扫码支付");
}

// RechargeStore

RechargeStore::RechargeStore(std::shared_ptr<PayService> pay, std::optional<RechargeGapContext> gap,
                             BalanceCenter &center, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_gap(gap)
    , m_pay(std::move(pay))
    , m_center(&center)
    , m_clock(clock)
{
    // Passes the member, because the parameter was already moved from in the initialiser list.
    center.provideService(m_pay);
}

RechargeStore::~RechargeStore()
{
    // Ended before the rest, so that work still under way finds its guard expired.
    m_lifetime.end();
    // A panel that went away without stopping its store still must not
    // forget a pending order.
    if (m_running)
        stop();
    cancelPolling();
}

QString RechargeStore::switchNotice()
{
    return QStringLiteral("上一张码换档后仍可能被扫到，请只扫下面这张新码");
}

// Also resumes after stop(): an order still pending is taken back from the background watch and
// polled here again. Packages and balance are loaded anew each time.
void RechargeStore::start()
{
    if (m_running)
        return;
    // Set before polling starts, because pollOrder() returns at once while this is false.
    m_running = true;
    if (m_order && m_orderState == OrderState::pending) {
        if (m_center)
            m_center->takeBackWatch(m_order->orderNo);
        startPolling(m_order->orderNo);
    }
    spawn(load(), "RechargeStore.load");
}

// The order stays in m_order, so start() can pick it up again. Polling ends before the background
// watch begins, which leaves one follower for the order.
void RechargeStore::stop()
{
    m_running = false;
    cancelPolling();
    if (m_order && m_orderState == OrderState::pending)
        watchInBackground(m_order->orderNo);
}

void RechargeStore::select(int index)
{
    if (index < 0 || index >= m_packages.size())
        return;
    // One order at a time: a choice made while another is being placed is dropped, and the
    // selection stays as it was.
    if (m_placingOrder)
        return;
    // Comes first because placeOrder() compares its index with the selection to tell whether its
    // result is still wanted.
    setSelected(index);
    spawn(placeOrder(index), "RechargeStore.placeOrder");
}

QCoro::Task<void> RechargeStore::load()
{
    const auto alive = m_lifetime.guard();
    setLoading(true);
    // A local owner keeps the service alive across the suspension, even if the store is destroyed
    // meanwhile.
    const std::shared_ptr<PayService> pay = m_pay;
    std::optional<QList<TokenPackage>> received;
    std::exception_ptr failure;
    try {
        received = co_await pay->packages(m_lifetime.token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (received) {
        QList<TokenPackage> offered;
        for (const TokenPackage &p : std::as_const(*received)) {
            // Only packages with a zero use_percent_statement are offered, so indexes refer to
            // this filtered list, not to the server's.
            if (p.usePercentStatement == 0)
                offered.append(p);
        }
        setPackages(std::move(offered));
        // Only marks the package; unlike select(), this places no order. A choice that already
        // exists is kept.
        if (!m_selected)
            setSelected(defaultPackageIndex());
    } else if (!isCancellation(failure)) {
        setErrorMsg(rechargeErrorText(failure));
    }
    // Runs even when the package list failed, and loading lasts until both requests are over.
    co_await readLiveBalance();
    if (!alive)
        co_return;
    setLoading(false);
}

QCoro::Task<void> RechargeStore::readLiveBalance()
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<PayService> pay = m_pay;
    // Taken now: a read that another one overtakes, or that lands in the next
    // user's sign-in period, must not reach the shared balance.
    const std::optional<BalanceCenter::ReadTicket> ticket
        = m_center ? std::optional<BalanceCenter::ReadTicket>(m_center->beginRead()) : std::nullopt;
    std::optional<qint64> value;
    try {
        value = co_await pay->balance(m_lifetime.token());
    } catch (...) {
        // A failed read is not reported; the balance shown before stays.
        value.reset();
    }
    if (!alive || !value)
        co_return;
    // The sign-in period changed while the request was out, so the answer belongs to an earlier
    // session.
    if (ticket && ticket->period != SessionPeriod::current())
        co_return;
    setLiveBalance(*value);
    if (m_center && ticket)
        m_center->publishRead(*ticket, *value);
}

QCoro::Task<void> RechargeStore::placeOrder(int index)
{
    if (index < 0 || index >= m_packages.size())
        co_return;
    // Copied, because the list may be replaced while the request is out.
    const TokenPackage package = m_packages.at(index);
    const std::optional<OrderTicket> reusable = reusableTicket(package.id);
    // Takes the old code off the screen before a new one is requested. A reusable order is named
    // here so that it is not sent to the background watch just before it is shown again.
    retireCurrentOrder(reusable ? std::optional<QString>(reusable->order.orderNo) : std::nullopt);
    setErrorMsg(std::nullopt);
    if (reusable) {
        // The same code again; the reuse window still counts from its
        // placement. A failed switch may have handed it to the background
        // watch: the panel follows it again, and only the panel.
        if (m_center)
            m_center->takeBackWatch(reusable->order.orderNo);
        if (m_selected == index)
            showOrder(reusable->order);
        co_return;
    }

    // QCoro tasks run at once up to their first suspension, so this is set before select() returns
    // and a second click finds it.
    setPlacingOrder(true);
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<PayService> pay = m_pay;
    std::optional<NativeOrder> placed;
    std::exception_ptr failure;
    try {
        placed = co_await pay->createNativeOrder(package.id, m_lifetime.token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (placed) {
        if (m_selected == index) {
            // Starts the reuse window when the answer arrives, not when the request was sent.
            m_ticket = OrderTicket{package.id, *placed, m_clock->now()};
            showOrder(*placed);
        } else {
            setNotice(switchNotice());
            // The selection moved on, but the order exists and its code could be paid, so it is
            // followed without being shown.
            watchInBackground(placed->orderNo);
        }
    } else if (!isCancellation(failure)) {
        setErrorMsg(rechargeErrorText(failure));
    }
    // Cleared after the order is set, so the panel goes from the spinner straight to the code.
    setPlacingOrder(false);
}

std::optional<RechargeStore::OrderTicket> RechargeStore::reusableTicket(quint64 productId) const
{
    // Matched by product id rather than by index, which could name another package after a reload.
    if (!m_ticket || m_ticket->productId != productId)
        return std::nullopt;
    const double elapsedSeconds = double(m_ticket->placedAt.msecsTo(m_clock->now())) / 1000.0;
    // The window is half open: an order exactly orderReuseWindow seconds old is not reused.
    if (elapsedSeconds < orderReuseWindow)
        return m_ticket;
    return std::nullopt;
}

void RechargeStore::retireCurrentOrder(const std::optional<QString> &keeping)
{
    cancelPolling();
    // Only a pending order that is not being kept needs watching; a paid or cancelled one has
    // nothing left to report.
    if (m_order && (!keeping || m_order->orderNo != *keeping) && m_orderState == OrderState::pending) {
        setNotice(switchNotice());
        watchInBackground(m_order->orderNo);
    }
    setOrder(std::nullopt, QImage(), std::nullopt);
}

void RechargeStore::showOrder(const NativeOrder &order)
{
    // The order is set before its poll starts, since the poll ends when m_order is not its own.
    // Polling goes ahead even if the image comes back null.
    setOrder(order, makePaymentQRImage(order.codeURL, qrSidePoints, qrScale), OrderState::pending);
    startPolling(order.orderNo);
}

void RechargeStore::startPolling(const QString &orderNo)
{
    cancelPolling();
    const CancelToken token;
    // The loop gets the same token, which is how cancelPolling() reaches it. The increased id lets
    // a loop that ends tell whether m_pollTask is still its own.
    m_pollTask = token;
    spawn(pollOrder(orderNo, token, ++m_pollId), "RechargeStore.pollOrder");
}

void RechargeStore::cancelPolling()
{
    if (m_pollTask)
        m_pollTask->cancel();
    m_pollTask.reset();
}

// The order number is taken by value: callers pass a reference into m_order, which can be replaced
// while this coroutine sleeps.
QCoro::Task<void> RechargeStore::pollOrder(QString orderNo, CancelToken token, quint64 pollId)
{
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<PayService> pay = m_pay;
    Clock *clock = m_clock;
    // At least 1 ms, so a zero interval cannot turn the loop into a busy one.
    const qint64 intervalMs = std::llround(std::max(pollInterval, 0.001) * 1000.0);
    const auto stillShown = [this, &orderNo]() { return m_order && m_order->orderNo == orderNo; };
    for (;;) {
        if (token.isCancelled() || !m_running)
            co_return;
        co_await sleepFor(intervalMs, token, clock);
        // The guard is tested first, because m_running may only be read while the store exists.
        if (!alive || token.isCancelled() || !m_running)
            co_return;
        if (!stillShown())
            co_return;
        std::optional<OrderState> state;
        try {
            state = co_await pay->orderStatus(orderNo, token);
        } catch (...) {
            state.reset();
        }
        if (!alive || token.isCancelled())
            co_return;
        if (!stillShown())
            co_return;
        // A failed query counts as no answer: the state stays and the next round asks again, with
        // no limit on attempts.
        if (!state)
            continue;
        setOrderState(*state);
        if (*state == OrderState::pending)
            continue;
        // A settled order must not be offered again, so choosing the same package now places a new
        // one.
        m_ticket.reset();
        if (*state == OrderState::cancelled) {
            // A newer poll may have stored its own token here; clearing that would leave it beyond
            // the reach of cancelPolling().
            if (m_pollId == pollId)
                m_pollTask.reset();
            co_return;
        }
        // Paid.
        if (m_notice == switchNotice())
            setNotice(std::nullopt);
        // Read before paid() is emitted, so that receivers find the new balance when the read
        // succeeds.
        co_await readLiveBalance();
        if (!alive)
            co_return;
        if (stillShown()) {
            if (m_pollId == pollId)
                m_pollTask.reset();
            if (notePaid(orderNo))
                Q_EMIT paid();
        }
        co_return;
    }
}

bool RechargeStore::notePaid(const QString &orderNo)
{
    // The poll and the background watch can both report an order; the first one in wins and the
    // other must not emit paid().
    if (m_paidOrders.contains(orderNo))
        return false;
    m_paidOrders.insert(orderNo);
    return true;
}

BalanceCenter::ArrivalHandler RechargeStore::arrivalHandler(const QString &orderNo)
{
    // The handler is held outside the store and can outlive it, hence the captured guard, tested
    // before a member is used.
    return [alive = m_lifetime.guard(), this, orderNo](std::optional<qint64> balance) {
        if (!alive)
            return;
        // Taken over even from a repeated report, which ends just below.
        if (balance)
            setLiveBalance(*balance);
        if (!notePaid(orderNo))
            return;
        if (m_running && m_order && m_order->orderNo == orderNo) {
            // The code on screen itself: paid, not a previous one.
            cancelPolling();
            m_ticket.reset();
            setOrderState(OrderState::paid);
            if (m_notice == switchNotice())
                setNotice(std::nullopt);
        } else {
            // Also the branch for a stopped store, even when the order is still the one in
            // m_order.
            setNotice(previousCodeArrivalNotice(balance));
        }
        Q_EMIT paid();
    };
}

void RechargeStore::watchInBackground(const QString &orderNo)
{
    if (m_center)
        m_center->watch(orderNo, m_pay, arrivalHandler(orderNo));
}

qint64 RechargeStore::effectiveBalance() const
{
    // A balance read from the server wins over the one the gap was opened with; with neither, it
    // is 0.
    if (m_liveBalance)
        return *m_liveBalance;
    return m_gap ? m_gap->balance : 0;
}

qint64 RechargeStore::shortfall() const
{
    if (!m_gap)
        return 0;
    // Needing 5000 with 1800 in hand gives 3200; with 6000 it gives 0, not a negative number.
    return std::max<qint64>(0, m_gap->needTokens - effectiveBalance());
}

int RechargeStore::partialCount() const
{
    if (!m_gap)
        return 0;
    return partialSubmitCount(m_gap->needTokens, effectiveBalance(), m_gap->itemCount);
}

bool RechargeStore::canSubmitPartial() const
{
    // Turns false as soon as a new balance covers the whole need, and stays false for a batch of
    // one item.
    return m_gap && shortfall() >= 1 && partialCount() >= 1;
}

QString RechargeStore::partialSubmitTitle() const
{
    return QStringLiteral("先提交余额够的 ") + QString::number(partialCount()) + QStringLiteral(" 条");
}

QString RechargeStore::gapHeadline() const
{
    const QString note = m_gap && m_gap->source == RechargeGapContext::Source::settleRetry
                             ? QStringLiteral("实际用量超出预扣，补上差额这条才算完成")
                             : QStringLiteral("批量预扣一次锁定，防止跑一半扣穿");
    return QStringLiteral("还差 ") + formatTokenAmount(shortfall()) + QStringLiteral(" 词元") + QStringLiteral(" · ")
           + note;
}

QString RechargeStore::gapCaption() const
{
    // Opened without a gap, the caption shows only the balance, as 0 until one has been read.
    if (!m_gap)
        return QStringLiteral("当前余额 ") + formatTokenAmount(m_liveBalance.value_or(0)) + QStringLiteral(" 词元");
    // An item count of 0 stands for a need that is not a batch, and is worded without a number.
    const QString prefix = m_gap->itemCount >= 1
                               ? QString(QStringLiteral("本批 ") + QString::number(m_gap->itemCount) + QStringLiteral(" 条"))
                               : QStringLiteral("本次");
    return prefix + QStringLiteral("预扣 ") + formatTokenAmount(m_gap->needTokens) + QStringLiteral(" · 余额 ")
           + formatTokenAmount(effectiveBalance());
}

QString RechargeStore::balanceCaption() const
{
    return QStringLiteral("余额 ") + formatTokenAmount(effectiveBalance()) + QStringLiteral(" 词元");
}

std::optional<int> RechargeStore::defaultPackageIndex() const
{
    // Goes by price, not by id or position, and takes the first match. Without one, load() selects
    // nothing.
    for (int i = 0; i < m_packages.size(); ++i) {
        if (m_packages.at(i).amountFen == defaultPackageFen)
            return i;
    }
    return std::nullopt;
}

QString RechargeStore::payTitle() const
{
    // An index outside the current list is treated as no selection, so the title asks for a
    // choice.
    if (!m_selected || *m_selected < 0 || *m_selected >= m_packages.size())
        return QStringLiteral("选一档套餐，立刻出微信二维码");
    return QStringLiteral("微信扫码支付 ") + QStringLiteral("¥") + yuanText(m_packages.at(*m_selected).amountFen);
}

std::optional<QString> RechargeStore::orderStateText() const
{
    if (!m_orderState)
        return std::nullopt;
    switch (*m_orderState) {
    case OrderState::pending:
        return QStringLiteral("待支付");
    case OrderState::paid:
        return QStringLiteral("已到账");
    case OrderState::cancelled:
        return QStringLiteral("已取消");
    }
    return std::nullopt;
}

// Setters

void RechargeStore::setPackages(QList<TokenPackage> packages)
{
    publishValue(this, &RechargeStore::packagesChanged, m_packages, std::move(packages));
}

void RechargeStore::setLiveBalance(std::optional<qint64> value)
{
    publishValue(this, &RechargeStore::liveBalanceChanged, m_liveBalance, value);
}

void RechargeStore::setSelected(std::optional<int> value)
{
    publishValue(this, &RechargeStore::selectedChanged, m_selected, value);
}

void RechargeStore::setOrder(std::optional<NativeOrder> order, QImage image, std::optional<OrderState> state)
{
    // All three members change before the one signal, so a listener never sees a new order with
    // the old code. The signal is sent even if nothing changed.
    m_order = std::move(order);
    m_qrImage = std::move(image);
    m_orderState = state;
    Q_EMIT orderChanged();
}

void RechargeStore::setOrderState(std::optional<OrderState> state)
{
    // Shares orderChanged with setOrder(), so listeners need one connection for both; order and
    // image stay as they are.
    publishValue(this, &RechargeStore::orderChanged, m_orderState, state);
}

void RechargeStore::setLoading(bool value)
{
    publishValue(this, &RechargeStore::loadingChanged, m_loading, value);
}

void RechargeStore::setPlacingOrder(bool value)
{
    publishValue(this, &RechargeStore::placingOrderChanged, m_placingOrder, value);
}

void RechargeStore::setErrorMsg(std::optional<QString> value)
{
    publishValue(this, &RechargeStore::errorMsgChanged, m_errorMsg, std::move(value));
}

void RechargeStore::setNotice(std::optional<QString> value)
{
    publishValue(this, &RechargeStore::noticeChanged, m_notice, std::move(value));
}
