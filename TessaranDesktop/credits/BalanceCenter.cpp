/*
 * Holds one balance that overlapping reads and order watches update, and announces the changes by
 * signals. A read takes a ticket before it suspends and publishes through it, so a slow answer
 * cannot replace a newer one or cross into another sign-in period. A watch repeats sleep and
 * status request until its order is settled, and on payment goes through refresh() before it
 * writes the notice. The probe races a fetch against a timer and settles in fresh or stale. The
 * member coroutines test their lifetime guard after each co_await, before they touch a member.
 */
#include "credits/BalanceCenter.h"

#include "client/PublishValue.h"
#include "client/SessionPeriodToken.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "credits/PayService.h"

#include <cmath>

namespace {

// The pointer is a by-value parameter, so the coroutine frame keeps its own copy; a capture of a
// coroutine lambda would live only as long as the lambda.
QCoro::Task<std::optional<qint64>> refreshOf(QPointer<BalanceCenter> center)
{
    if (!center)
        co_return std::nullopt;
    co_return co_await center->refresh();
}

} // namespace

BalanceCenter::BalanceCenter(Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(Clock::required(clock, "BalanceCenter"))
{
    watchPeriod();
}

BalanceCenter::~BalanceCenter()
{
    // Ended before the cancels, so that a coroutine resumed by one of them finds its guard false
    // and leaves the members alone.
    m_lifetime.end();
    m_period.removeOnCancel(m_periodWatch);
    const auto watchers = std::exchange(m_watchers, {});
    m_watchTokens.clear();
    for (const CancelToken &token : watchers)
        token.cancel();
}

BalanceCenter &BalanceCenter::shared()
{
    // Created at first use and never deleted, so the destructor does not run for it at exit.
    static BalanceCenter *instance = new BalanceCenter(&Clock::system());
    return *instance;
}

void BalanceCenter::watchPeriod()
{
    // Each firing clears the old period first and then subscribes again, to the token
    // SessionPeriod gives at that time.
    m_period = SessionPeriod::token();
    // Removed by the destructor: it never runs on a centre that is gone.
    m_periodWatch = m_period.onCancel([this] {
        endPeriod();
        watchPeriod();
    });
}

void BalanceCenter::endPeriod()
{
    // Moved out before cancelling: a watch resumed by the cancel calls finishWatch(), which then
    // finds no entry, and the hash being looped over stays unchanged.
    const auto watchers = std::exchange(m_watchers, {});
    m_watchTokens.clear();
    for (const CancelToken &token : watchers)
        token.cancel();
    m_service.reset();
    m_lastSpendReason.clear();
    if (m_arrivalNotice) {
        m_arrivalNotice.reset();
        Q_EMIT arrivalNoticeChanged();
    }
    // The read order and m_publishedRead run on across periods; it is the period number in a
    // ticket that turns away an earlier user's answer.
    setTokens(std::nullopt);
    setLoaded(false);
}

void BalanceCenter::setTokens(std::optional<qint64> tokens)
{
    publishValue(this, &BalanceCenter::tokensChanged, m_tokens, tokens);
}

void BalanceCenter::setLoaded(bool loaded)
{
    publishValue(this, &BalanceCenter::loadedChanged, m_loaded, loaded);
}

void BalanceCenter::recordSpend(const QString &reason)
{
    // Stored before the signal, so a slot reading lastSpendReason() gets the reason of this
    // charge.
    m_lastSpendReason = reason;
    ++m_spendRevision;
    Q_EMIT spendRevisionChanged();
}

void BalanceCenter::provideService(std::shared_ptr<PayService> service)
{
    if (!m_service && service)
        m_service = std::move(service);
}

BalanceCenter::ReadTicket BalanceCenter::beginRead()
{
    return ReadTicket{m_reads.start(), SessionPeriod::current()};
}

bool BalanceCenter::publishRead(const ReadTicket &ticket, qint64 tokens)
{
    // If reads 1 and 2 overlap and 2 answers first, m_publishedRead becomes 2 and read 1 is
    // refused. If 1 answers first, both are published in turn. A ticket also works only once,
    // since its order then equals m_publishedRead.
    if (ticket.period != SessionPeriod::current() || ticket.order <= m_publishedRead)
        return false;
    m_publishedRead = ticket.order;
    setTokens(tokens);
    setLoaded(true);
    return true;
}

QCoro::Task<std::optional<qint64>> BalanceCenter::refresh()
{
    if (!m_service)
        co_return std::nullopt;
    const auto alive = m_lifetime.guard();
    // The local copy keeps the service alive through the wait, as endPeriod() may reset m_service
    // meanwhile.
    const std::shared_ptr<PayService> service = m_service;
    const ReadTicket ticket = beginRead();
    std::optional<qint64> value;
    try {
        value = co_await service->balance(m_lifetime.token());
    } catch (...) {
        value.reset();
    }
    if (!alive || ticket.period != SessionPeriod::current())
        co_return std::nullopt;
    // A failed read leaves m_publishedRead as it was, so an older read still under way can
    // publish: if read 2 fails, read 1 may yet deliver its value.
    if (!value) {
        setLoaded(true);
        co_return std::nullopt;
    }
    // The period was compared just above, so a refusal here means that a later-started read has
    // been published.
    if (!publishRead(ticket, *value)) {
        const std::optional<qint64> published = m_tokens;
        co_return published;
    }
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
    // Gives refresh() a service to read from once the order is paid, if the centre has none yet.
    provideService(service);
    const qint64 deadlineMs = m_clock->elapsedMs() + watchLimitMs;
    // Both entries must exist before the spawn: a QCoro task runs at the call until it first
    // suspends, and finishWatch() looks the token up.
    const quint64 token = ++m_watchSeq;
    m_watchTokens.insert(orderNo, token);
    const CancelToken cancel;
    m_watchers.insert(orderNo, cancel);
    spawn(runWatch(orderNo, token, deadlineMs, std::move(service), std::move(onArrived), cancel,
                   SessionPeriod::current()),
          "BalanceCenter.watch");
}

void BalanceCenter::finishWatch(const QString &orderNo, quint64 token)
{
    const auto it = m_watchTokens.constFind(orderNo);
    // An order can be taken back and watched again. If the first watch had token 1 and the new one
    // has 2, the late end of the first finds 2 here and leaves the new entries in place.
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
                                          CancelToken cancel, SessionPeriod::Number period)
{
    const auto alive = m_lifetime.guard();
    Clock *clock = m_clock;
    // Taken back, or another user's period: whatever the watch learns now
    // belongs to nobody.
    const auto over = [&cancel, period]() { return cancel.isCancelled() || period != SessionPeriod::current(); };
    for (;;) {
        // The deadline is tested before the sleep, so the last request may come after it: a test
        // at 599 s passes and the order is asked about at some 604 s.
        if (over() || clock->elapsedMs() >= deadlineMs) {
            finishWatch(orderNo, token);
            co_return;
        }
        co_await sleepFor(watchIntervalMs, cancel, clock);
        // Tested before over(), whose branch calls finishWatch() and so needs a living centre.
        if (!alive)
            co_return;
        if (over()) {
            finishWatch(orderNo, token);
            co_return;
        }
        std::optional<OrderState> state;
        try {
            state = co_await service->orderStatus(orderNo, cancel);
        } catch (...) {
            state.reset();
        }
        if (!alive)
            co_return;
        if (over()) {
            finishWatch(orderNo, token);
            co_return;
        }
        // A failed or empty status answer counts as pending and is tried again in the next round.
        if (!state || *state == OrderState::pending)
            continue;
        if (*state == OrderState::cancelled) {
            finishWatch(orderNo, token);
            co_return;
        }
        // Paid. Taken back while the balance is read, the order is the
        // panel's again, and the panel reports it when its own poll sees it.
        co_await refresh();
        if (!alive)
            co_return;
        if (over()) {
            finishWatch(orderNo, token);
            co_return;
        }
        const std::optional<qint64> balance = m_tokens;
        m_arrivalNotice = balance ? QString(QString::fromUtf8("有一笔充值已到账，余额更新为 ") + formatTokenAmount(*balance)
                                            + QString::fromUtf8(" 词元"))
                                  : QString::fromUtf8("有一笔充值已到账，余额已更新");
        Q_EMIT arrivalNoticeChanged();
        // The entries go before the handler runs, so it sees isWatching() false and can watch the
        // same number again.
        finishWatch(orderNo, token);
        if (onArrived)
            onArrived(balance);
        co_return;
    }
}

// LiveBalanceProbe

LiveBalanceProbe::LiveBalanceProbe(BalanceCenter &center, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    // A guarded pointer, so a probe that outlives the centre reads none instead of a dangling
    // object.
    const QPointer<BalanceCenter> c(&center);
    fetch = [c]() { return refreshOf(c); };
    cached = [c]() -> std::optional<qint64> { return c ? c->tokens() : std::nullopt; };
}

LiveBalanceProbe::~LiveBalanceProbe()
{
    m_lifetime.end();
    cancel();
}

void LiveBalanceProbe::setPhase(const Phase &phase)
{
    publishValue(this, &LiveBalanceProbe::phaseChanged, m_phase, phase);
}

void LiveBalanceProbe::start()
{
    cancel();
    setPhase(Phase::checking());
    // Taken now for the time-out, which shows the balance known when the check began; a failed
    // read asks cached again at its own end.
    const std::optional<qint64> c = cached ? cached() : std::nullopt;
    // The timer starts first, so that a fetch finishing without a suspension already finds
    // m_timeoutTask to cancel.
    m_timeoutTask = CancelToken();
    spawn(runTimeout(*m_timeoutTask, c), "LiveBalanceProbe.timeout");
    m_probeTask = CancelToken();
    spawn(runProbe(*m_probeTask), "LiveBalanceProbe.probe");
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
    const auto alive = m_lifetime.guard();
    // 3.0 becomes 3000 ms; zero or a negative value becomes 1 ms.
    const qint64 ms = std::llround(std::max(timeoutSeconds, 0.001) * 1000.0);
    co_await sleepFor(ms, token, m_clock);
    if (!alive || token.isCancelled())
        co_return;
    // The probe is not cancelled here: an answer after 5 s still turns the stale phase of the 3 s
    // time-out into fresh.
    if (m_phase.isChecking())
        setPhase(Phase::stale(cachedAtStart));
}

QCoro::Task<void> LiveBalanceProbe::runProbe(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    // A copy held by the frame, so assigning a new fetch during the wait does not destroy the
    // function object in use.
    const Fetch read = fetch;
    std::optional<qint64> value;
    if (read) {
        try {
            value = co_await read();
        } catch (...) {
            value.reset();
        }
    }
    if (!alive || token.isCancelled())
        co_return;
    if (m_timeoutTask)
        m_timeoutTask->cancel();
    if (value)
        setPhase(Phase::fresh(*value));
    else
        setPhase(Phase::stale(cached ? cached() : std::nullopt));
}

// Texts

QString formatTokenAmount(qint64 amount)
{
    return groupedDigits(amount);
}

QString balanceAfterCaption(qint64 balance, qint64 cost)
{
    const QString head = QStringLiteral("当前余额 ") + formatTokenAmount(balance) + QStringLiteral(" 词元");
    // For balance 1200 and cost 300 the caption ends in 900 left; for balance 200 and cost 300, in
    // 100 missing. Equal amounts leave 0, and a cost below 1 adds nothing.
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
    // Without a known balance there is nothing to compare with cost, so the whole caption is
    // replaced.
    if (!phase.balance())
        return QStringLiteral("余额还没读到 · 余额可能不是最新 · 点击重查");
    return balanceAfterCaption(*phase.balance(), cost) + QStringLiteral(" · ") + QStringLiteral("余额可能不是最新 · 点击重查");
}
