#include "credits/BalanceCenter.h"

#include "client/Texts.h"
#include "credits/PayService.h"

#include <cmath>

namespace {

QCoro::Task<std::optional<qint64>> refreshOf(QPointer<BalanceCenter> center)
{
    if (!center)
        co_return std::nullopt;
    co_return co_await center->refresh();
}

} // namespace

BalanceCenter::BalanceCenter(Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

BalanceCenter::~BalanceCenter()
{
    const auto watchers = std::exchange(m_watchers, {});
    m_watchTokens.clear();
    for (const CancelToken &token : watchers)
        token.cancel();
}

BalanceCenter &BalanceCenter::shared()
{
    static BalanceCenter *instance = new BalanceCenter(&Clock::system());
    return *instance;
}

void BalanceCenter::setTokens(std::optional<qint64> tokens)
{
    if (m_tokens == tokens)
        return;
    m_tokens = tokens;
    Q_EMIT tokensChanged();
}

void BalanceCenter::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    Q_EMIT loadedChanged();
}

void BalanceCenter::recordSpend(const QString &reason)
{
    m_lastSpendReason = reason;
    ++m_spendRevision;
    Q_EMIT spendRevisionChanged();
}

void BalanceCenter::provideService(std::shared_ptr<PayService> service)
{
    if (!m_service && service)
        m_service = std::move(service);
}

QCoro::Task<std::optional<qint64>> BalanceCenter::refresh()
{
    if (!m_service)
        co_return std::nullopt;
    const std::shared_ptr<PayService> service = m_service;
    const QPointer<BalanceCenter> self(this);
    std::optional<qint64> value;
    try {
        value = co_await service->balance();
    } catch (...) {
        value.reset();
    }
    if (!self)
        co_return value;
    if (value)
        setTokens(*value);
    setLoaded(true);
    co_return value;
}

std::optional<quint64> BalanceCenter::watchToken(const QString &orderNo) const
{
    const auto it = m_watchTokens.constFind(orderNo);
    if (it == m_watchTokens.cend())
        return std::nullopt;
    return *it;
}

void BalanceCenter::watch(const QString &orderNo, std::shared_ptr<PayService> service, ArrivalHandler onArrived)
{
    if (orderNo.isEmpty() || !service)
        return;
    if (m_watchers.contains(orderNo))
        return;
    provideService(service);
    const qint64 deadlineMs = m_clock->elapsedMs() + watchLimitMs;
    const quint64 token = ++m_watchSeq;
    m_watchTokens.insert(orderNo, token);
    const CancelToken cancel;
    m_watchers.insert(orderNo, cancel);
    runWatch(orderNo, token, deadlineMs, std::move(service), std::move(onArrived), cancel);
}

void BalanceCenter::finishWatch(const QString &orderNo, quint64 token)
{
    const auto it = m_watchTokens.constFind(orderNo);
    if (it == m_watchTokens.cend() || *it != token)
        return;
    m_watchTokens.remove(orderNo);
    m_watchers.remove(orderNo);
}

void BalanceCenter::takeBackWatch(const QString &orderNo)
{
    m_watchTokens.remove(orderNo);
    if (m_watchers.contains(orderNo))
        m_watchers.take(orderNo).cancel();
}

QCoro::Task<void> BalanceCenter::runWatch(QString orderNo, quint64 token, qint64 deadlineMs,
                                          std::shared_ptr<PayService> service, ArrivalHandler onArrived,
                                          CancelToken cancel)
{
    const QPointer<BalanceCenter> self(this);
    Clock *clock = m_clock;
    for (;;) {
        if (cancel.isCancelled() || clock->elapsedMs() >= deadlineMs) {
            if (self)
                self->finishWatch(orderNo, token);
            co_return;
        }
        co_await sleepFor(watchIntervalMs, cancel, clock);
        if (!self)
            co_return;
        if (cancel.isCancelled()) {
            self->finishWatch(orderNo, token);
            co_return;
        }
        std::optional<OrderState> state;
        try {
            state = co_await service->orderStatus(orderNo);
        } catch (...) {
            state.reset();
        }
        if (!self)
            co_return;
        if (!state || *state == OrderState::pending)
            continue;
        if (*state == OrderState::cancelled) {
            self->finishWatch(orderNo, token);
            co_return;
        }
        // Paid: handled even when the watch was cancelled meanwhile.
        co_await self->refresh();
        if (!self)
            co_return;
        const std::optional<qint64> balance = self->m_tokens;
        self->m_arrivalNotice = balance ? QString(QString::fromUtf8("有一笔充值已到账，余额更新为 ")
                                                  + formatTokenAmount(*balance) + QString::fromUtf8(" 词元"))
                                        : QString::fromUtf8("有一笔充值已到账，余额已更新");
        Q_EMIT self->arrivalNoticeChanged();
        if (onArrived)
            onArrived(balance);
        if (self)
            self->finishWatch(orderNo, token);
        co_return;
    }
}

// LiveBalanceProbe

LiveBalanceProbe::LiveBalanceProbe(BalanceCenter &center, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    const QPointer<BalanceCenter> c(&center);
    fetch = [c]() { return refreshOf(c); };
    cached = [c]() -> std::optional<qint64> { return c ? c->tokens() : std::nullopt; };
}

LiveBalanceProbe::~LiveBalanceProbe()
{
    cancel();
}

void LiveBalanceProbe::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void LiveBalanceProbe::start()
{
    cancel();
    setPhase(Phase::checking());
    const std::optional<qint64> c = cached ? cached() : std::nullopt;
    m_timeoutTask = CancelToken();
    runTimeout(*m_timeoutTask, c);
    m_probeTask = CancelToken();
    runProbe(*m_probeTask);
}

void LiveBalanceProbe::cancel()
{
    if (m_probeTask)
        m_probeTask->cancel();
    if (m_timeoutTask)
        m_timeoutTask->cancel();
    m_probeTask.reset();
    m_timeoutTask.reset();
}

QCoro::Task<void> LiveBalanceProbe::runTimeout(CancelToken token, std::optional<qint64> cachedAtStart)
{
    const QPointer<LiveBalanceProbe> self(this);
    const qint64 ms = std::llround(std::max(timeoutSeconds, 0.001) * 1000.0);
    co_await sleepFor(ms, token, m_clock);
    if (!self || token.isCancelled())
        co_return;
    if (self->m_phase.isChecking())
        self->setPhase(Phase::stale(cachedAtStart));
}

QCoro::Task<void> LiveBalanceProbe::runProbe(CancelToken token)
{
    const QPointer<LiveBalanceProbe> self(this);
    const Fetch read = fetch;
    std::optional<qint64> value;
    if (read)
        value = co_await read();
    if (!self || token.isCancelled())
        co_return;
    if (self->m_timeoutTask)
        self->m_timeoutTask->cancel();
    if (value)
        self->setPhase(Phase::fresh(*value));
    else
        self->setPhase(Phase::stale(self->cached ? self->cached() : std::nullopt));
}

// Texts

QString formatTokenAmount(qint64 amount)
{
    return groupedDigits(amount);
}

QString balanceAfterCaption(qint64 balance, qint64 cost)
{
    const QString head = QStringLiteral("当前余额 ") + formatTokenAmount(balance) + QStringLiteral(" 词元");
    if (cost < 1)
        return head;
    if (balance >= cost)
        return head + QStringLiteral("，扣完还剩 ") + formatTokenAmount(balance - cost);
    return head + QStringLiteral("，还差 ") + formatTokenAmount(cost - balance);
}

QString probeStatusCaption(const LiveBalanceProbe::Phase &phase, qint64 cost)
{
    switch (phase.kind()) {
    case LiveBalanceProbe::Phase::Kind::fresh:
        return balanceAfterCaption(*phase.balance(), cost);
    case LiveBalanceProbe::Phase::Kind::checking:
        return QStringLiteral("正在核对实时余额…");
    case LiveBalanceProbe::Phase::Kind::stale:
        break;
    }
    if (!phase.balance())
        return QStringLiteral("余额还没读到 · 余额可能不是最新 · 点击重查");
    return balanceAfterCaption(*phase.balance(), cost) + QStringLiteral(" · ") + QStringLiteral("余额可能不是最新 · 点击重查");
}
