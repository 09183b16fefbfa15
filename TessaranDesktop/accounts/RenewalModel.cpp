/*
 * Computes everything the renewal screens show from two plain values: a confirmation waiting for
 * an answer and a batch run. For the confirmation it derives the price, whether credits fall short
 * and the card's texts, where a live reading takes precedence over the balance noted when asking.
 * For the run it derives counts, lists, the ending and captions from the items on each call, so
 * nothing has to be kept in step when an item's state changes. The enum conversions give stable
 * strings for the cases.
 */
#include "accounts/RenewalModel.h"

#include <algorithm>

QString rawValue(RenewConfirm::Scope scope)
{
    switch (scope) {
    case RenewConfirm::Scope::row: return QStringLiteral("row");
    case RenewConfirm::Scope::batch: return QStringLiteral("batch");
    case RenewConfirm::Scope::sheet: return QStringLiteral("sheet");
    case RenewConfirm::Scope::dashboard: return QStringLiteral("dashboard");
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new case lacks its string.
    return QString();
}

QString rawValue(RenewConfirm::Host host)
{
    switch (host) {
    case RenewConfirm::Host::accountsList: return QStringLiteral("accountsList");
    case RenewConfirm::Host::accountSheet: return QStringLiteral("accountSheet");
    case RenewConfirm::Host::dashboard: return QStringLiteral("dashboard");
    }
    return QString();
}

QString rawValue(RenewOutcome outcome)
{
    switch (outcome) {
    case RenewOutcome::ok: return QStringLiteral("ok");
    case RenewOutcome::failed: return QStringLiteral("failed");
    case RenewOutcome::unknown: return QStringLiteral("unknown");
    }
    return QString();
}

QString rawValue(RenewItemState state)
{
    switch (state) {
    case RenewItemState::queued: return QStringLiteral("queued");
    case RenewItemState::running: return QStringLiteral("running");
    case RenewItemState::ok: return QStringLiteral("ok");
    case RenewItemState::failed: return QStringLiteral("failed");
    case RenewItemState::unknown: return QStringLiteral("unknown");
    case RenewItemState::notSent: return QStringLiteral("notSent");
    }
    return QString();
}

QString rawValue(RenewUnknownCause cause)
{
    switch (cause) {
    case RenewUnknownCause::timeout: return QStringLiteral("timeout");
    case RenewUnknownCause::unreachable: return QStringLiteral("unreachable");
    case RenewUnknownCause::server: return QStringLiteral("server");
    case RenewUnknownCause::unclear: return QStringLiteral("unclear");
    }
    return QString();
}

// ---- the pending confirmation ----

namespace {

// Takes qint64 so that int counts and container sizes share one conversion. The digits are plain,
// without the locale's grouping.
QString num(qint64 n)
{
    return QString::number(n);
}

} // namespace

qint64 RenewConfirm::cost() const
{
    // Widened before multiplying, so the product is 64-bit: 3 ids give 3 * 580 = 1740.
    return qint64(ids.size()) * renewalPricePerMonth;
}

bool RenewConfirm::isShort() const
{
    const qint64 price = cost();
    // Once a live reading exists the noted balance is ignored, even while the reading is stale or
    // being checked. A balance equal to the price is enough, and a confirmation without ids is not
    // short here because its price is 0.
    if (live)
        return live->isFresh() && price > 0 && live->balance() && *live->balance() < price;
    return balance && *balance < price;
}

QString RenewConfirm::title() const
{
    // value(0) yields an empty string when names is empty, where at(0) would be out of range.
    if (ids.size() == 1)
        return QStringLiteral("确认给「") + names.value(0) + QStringLiteral("」续费？");
    return QStringLiteral("确认给 ") + num(ids.size()) + QStringLiteral(" 个号续费？");
}

QString RenewConfirm::namesCaption() const
{
    if (ids.size() < 2)
        return names.value(0);
    QString text = names.value(0) + QStringLiteral("、") + names.value(1);
    // The number counts all accounts, including the two already named: five accounts read as two
    // names followed by 等 5 个号.
    if (ids.size() != 2)
        text += QStringLiteral(" 等 ") + num(ids.size()) + QStringLiteral(" 个号");
    return text;
}

QString RenewConfirm::costText() const
{
    if (ids.size() < 2)
        return QStringLiteral("续 1 个月，扣 ") + formatTokenAmount(renewalPricePerMonth) + QStringLiteral(" 词元");
    return QStringLiteral("每个号 ") + formatTokenAmount(renewalPricePerMonth) + QStringLiteral(" 词元 × ")
        + num(ids.size()) + QStringLiteral(" 个 = 一共扣 ") + formatTokenAmount(cost())
        + QStringLiteral(" 词元(各续 1 个月)");
}

QString RenewConfirm::balanceText() const
{
    const qint64 price = cost();
    // Each known phase returns from inside the switch, so the noted balance further down serves
    // only a confirmation that has no live reading.
    if (live) {
        switch (live->kind()) {
        case LiveBalanceProbe::Phase::Kind::fresh:
            return balanceAfterCaption(live->balance().value_or(0), price);
        case LiveBalanceProbe::Phase::Kind::stale:
            // A stale reading still shows its last amount, with the hint to check again appended;
            // only without an amount does the text say that the balance was not read.
            if (live->balance())
                return balanceAfterCaption(*live->balance(), price) + QStringLiteral(" · ")
                    + QStringLiteral("余额可能不是最新 · 点击重查");
            return QStringLiteral("余额还没读到 · 余额可能不是最新 · 点击重查");
        case LiveBalanceProbe::Phase::Kind::checking:
            return QStringLiteral("正在核对实时余额…");
        }
    }
    if (!balance)
        return QStringLiteral("当前余额还没读到，扣款结果以后端为准");
    // For two accounts the price is 1160, so a balance of 1000 shows 160 missing. For one account
    // the same 1000 shows 420 left, and an exact match shows 0 left.
    if (*balance < price)
        return QStringLiteral("当前余额 ") + formatTokenAmount(*balance) + QStringLiteral(" 词元，还差 ")
            + formatTokenAmount(price - *balance) + QStringLiteral(" 词元");
    return QStringLiteral("当前余额 ") + formatTokenAmount(*balance) + QStringLiteral(" 词元，扣完还剩 ")
        + formatTokenAmount(*balance - price);
}

// ---- the run ----

namespace {

int countState(const QList<RenewRunItem> &items, RenewItemState state)
{
    return int(std::count_if(items.begin(), items.end(), [state](const RenewRunItem &i) { return i.state == state; }));
}

} // namespace

const RenewRunItem *RenewRun::item(quint64 id) const
{
    for (const RenewRunItem &i : items) {
        if (i.id == id)
            return &i;
    }
    return nullptr;
}

RenewRunItem *RenewRun::item(quint64 id)
{
    // Iterating the non-const list detaches it if it is shared, so a change through the pointer
    // does not reach other copies of the run. The pointer is valid only until items is modified or
    // reassigned.
    for (RenewRunItem &i : items) {
        if (i.id == id)
            return &i;
    }
    return nullptr;
}

int RenewRun::okCount() const
{
    return countState(items, RenewItemState::ok);
}

int RenewRun::failedCount() const
{
    return countState(items, RenewItemState::failed);
}

int RenewRun::unknownCount() const
{
    return countState(items, RenewItemState::unknown);
}

int RenewRun::notSentCount() const
{
    return countState(items, RenewItemState::notSent);
}

int RenewRun::doneCount() const
{
    // Queued, running and not-sent items are left out, so a run that stopped early stays below its
    // total.
    return okCount() + failedCount() + unknownCount();
}

QList<RenewRunItem> RenewRun::queuedItems() const
{
    QList<RenewRunItem> queued;
    for (const RenewRunItem &i : items) {
        if (i.state == RenewItemState::queued)
            queued.append(i);
    }
    return queued;
}

QList<RenewRunItem> RenewRun::attentionItems() const
{
    QList<RenewRunItem> attention;
    for (const RenewRunItem &i : items) {
        // The flag keeps a row listed after a retry or query has turned its state to ok; by state
        // alone it would vanish from the list.
        if (i.state == RenewItemState::failed || i.state == RenewItemState::unknown || i.resolvedInPanel)
            attention.append(i);
    }
    return attention;
}

QList<quint64> RenewRun::remainingIds() const
{
    QList<quint64> ids;
    for (const RenewRunItem &i : items) {
        // Items of unknown outcome are not picked up by their state, since they may already have
        // been charged and need an order query instead.
        if (i.state == RenewItemState::notSent || i.insufficient)
            ids.append(i.id);
    }
    return ids;
}

std::optional<int> RenewRun::insufficientPosition() const
{
    for (qsizetype n = 0; n < items.size(); ++n) {
        if (items.at(n).insufficient)
            return int(n + 1);
    }
    return std::nullopt;
}

RenewRunEnding RenewRun::ending() const
{
    // The order of the checks decides when several apply: a run with an item refused for credits
    // ends as insufficient even if a stop was also requested.
    if (insufficientPosition())
        return RenewRunEnding::insufficient;
    // all_of is true for an empty range, so without the isEmpty test a run with no items would
    // count as unreachable. One item with another state or cause is enough to make this false.
    const bool allUnreachable = !items.isEmpty()
        && std::all_of(items.begin(), items.end(), [](const RenewRunItem &i) {
               return i.state == RenewItemState::unknown && i.unknownCause == RenewUnknownCause::unreachable;
           });
    if (allUnreachable)
        return RenewRunEnding::allUnreachable;
    // A stop requested when nothing was left to hold back changes nothing, so such a run ends as
    // normal.
    if (stopRequested && notSentCount() >= 1)
        return RenewRunEnding::stopped;
    return RenewRunEnding::normal;
}

QString RenewRun::progressTitle() const
{
    return QStringLiteral("正在续费 · ") + num(doneCount()) + QStringLiteral("/") + num(items.size());
}

QString RenewRun::bannerTitle() const
{
    return QStringLiteral("续费进行中 ") + num(doneCount()) + QStringLiteral("/") + num(items.size());
}

QString RenewRun::queuedCaption() const
{
    const QList<RenewRunItem> queued = queuedItems();
    if (queued.isEmpty())
        return QString();
    if (queued.size() == 1)
        return queued.first().name;
    // The number includes the account named first, so three queued accounts read as the first name
    // and 等 3 个号.
    return queued.first().name + QStringLiteral(" 等 ") + num(queued.size()) + QStringLiteral(" 个号");
}

QString RenewRun::amountCaption() const
{
    const int ok = okCount();
    QString text = QStringLiteral("已确认扣 ") + num(ok) + QStringLiteral(" 笔 = ")
        + formatTokenAmount(qint64(ok) * renewalPricePerMonth) + QStringLiteral(" 词元");
    if (const int failed = failedCount(); failed >= 1)
        text += QStringLiteral(" · 失败 ") + num(failed) + QStringLiteral(" 笔没扣");
    if (const int unknown = unknownCount(); unknown >= 1)
        text += QStringLiteral(" · ") + num(unknown) + QStringLiteral(" 笔待查单");
    if (startBalance) {
        // startBalance already reflects the renewals counted in okCountAtBalanceSnapshot, so only
        // later ones are subtracted: a balance of 5000 taken at 1 renewed, with 3 renewed now,
        // gives 5000 - 2 * 580 = 3840. The lower bound of 0 keeps a smaller count from adding
        // credits back. Unknown items are not subtracted, which makes this an estimate.
        const qint64 renewedSince = std::max<qint64>(qint64(ok) - okCountAtBalanceSnapshot, 0);
        text += QStringLiteral(" · 余额 ") + formatTokenAmount(*startBalance - renewedSince * renewalPricePerMonth);
    }
    return text + QStringLiteral("（以服务端为准，查单落定后此行自动更新）");
}

QString RenewRun::insufficientTitle() const
{
    // The position is 1-based, so the fallback 0 can't be mistaken for an item; it appears only if
    // no item was refused for credits.
    return QStringLiteral("续到第 ") + num(insufficientPosition().value_or(0)) + QStringLiteral(" 个号时词元不足，先停在这里");
}

QString RenewRun::insufficientDetail() const
{
    return QStringLiteral("成功 ") + num(okCount()) + QStringLiteral(" 个已续上（保留展示）· 第 ")
        + num(insufficientPosition().value_or(0)) + QStringLiteral(" 个发起被拒（词元不足，没扣）· 剩下 ")
        + num(notSentCount()) + QStringLiteral(" 个没发起");
}

QString RenewRun::stoppedTitle() const
{
    // With ten items, four renewed, one failed and five not sent, this shows 5/10, 4 renewed and 5
    // unprocessed.
    return QStringLiteral("停在 ") + num(doneCount()) + QStringLiteral("/") + num(items.size()) + QStringLiteral(" · 成功 ")
        + num(okCount()) + QStringLiteral(" · 未处理 ") + num(notSentCount());
}

QString RenewRun::stoppedDetail() const
{
    return QStringLiteral("点过「停止后续」：已提交的 ") + num(okCount()) + QStringLiteral(" 个已续上，剩下 ")
        + num(notSentCount()) + QStringLiteral(" 个没发起、一分没扣");
}

QString unknownCauseNote(std::optional<RenewUnknownCause> cause)
{
    QString label;
    // The cause selects only the leading label; the statement that the charge may or may not have
    // happened is the same for each cause.
    switch (cause.value_or(RenewUnknownCause::timeout)) {
    case RenewUnknownCause::timeout: label = QStringLiteral("网络超时"); break;
    case RenewUnknownCause::unreachable: label = QStringLiteral("服务连不上"); break;
    case RenewUnknownCause::server: label = QStringLiteral("服务器出错"); break;
    case RenewUnknownCause::unclear: label = QStringLiteral("结果没读回来"); break;
    }
    return label + QStringLiteral(" · 结果未知，可能已扣也可能没扣，以查单为准");
}
