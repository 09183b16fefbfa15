/*
 * Answers notification requests from a table rebuilt at each call, with the set of read ids laid
 * over it. Lists and counts both start from that combined view, so a mark made by one call shows
 * in the next. The requests share one course: hold the instance, sleep, wait for a turn in the
 * queue, then work without suspending. Because the sleep comes before the turn, overlapping
 * requests sleep side by side and just their bodies queue up.
 */
#include "scripted/MockNotificationService.h"

#include "scripted/MockAccountsSamples.h"
#include "scripted/MockVideoService.h"

namespace {

// Whole minutes from today's (days 0) or yesterday's (days -1) clock time to
// now; the fallback when that is not above 0.
qint64 minutesSince(const QDateTime &now, int days, int hour, int minute, qint64 fallback)
{
    // At 10:00 an anchor of 09:12 today gives 48 minutes. At 09:05 the same anchor lies 7 minutes
    // ahead, so the result is negative and the fallback is used; within the first minute after
    // 09:12 the division gives 0, with the same outcome.
    const QDateTime anchor = mockSampleTime(now, days, hour, minute);
    if (!anchor.isValid())
        return fallback;
    const qint64 minutes = anchor.secsTo(now) / 60;
    return minutes > 0 ? minutes : fallback;
}

} // namespace

MockNotificationService::MockNotificationService(Clock *clock, qint64 delayMs)
    : m_clock(Clock::required(clock, "MockNotificationService"))
    , m_queue(delayMs, clock)
{
}

QList<NotificationItem> MockNotificationService::seeds(const QDateTime &now)
{
    // Account 3 is also the ref id of the expired-subscription row, so its text and its renewal
    // link mean the same account; change both together.
    const QString nickname = MockAccountsSamples::accountNickname(3);
    const auto ago = [&now](qint64 minutes) { return now.addSecs(-minutes * 60); };
    // Each: id, kind, title, body, link, ref id, read, created at, and no wire text.
    return {
        {7, NotificationKind::BatchDone, QStringLiteral("批次完成"),
         QStringLiteral("「8·12 探店 A 组」全部跑完了 · 成片 8 条,可以下载了"), NotificationLink::Downloads, 8812, false,
         ago(3), QString()},
        {6, NotificationKind::TaskFailedRefunded, QStringLiteral("任务失败 · 词元已退回"),
         QStringLiteral("川菜馆的免费蹄花汤 生成失败,预扣词元已全额退回"), NotificationLink::Bill, 9001, false, ago(26), QString()},
        {5, NotificationKind::CompositeDone, QStringLiteral("成片合成完成"),
         QStringLiteral("人均25自助小火锅 已合成,可以下载了"), NotificationLink::Downloads, 9002, true,
         ago(minutesSince(now, 0, 9, 12, 180)), QString()},
        {4, NotificationKind::BatchDone, QStringLiteral("批次完成"),
         QStringLiteral("「8·11 副业 B 组」全部跑完了 · 成片 12 条,可以下载了"), NotificationLink::Downloads, 8811, true,
         ago(minutesSince(now, -1, 21, 40, 1500)), QString()},
        {3, NotificationKind::InsufficientBalance, QStringLiteral("余额不足 · 任务未创建"),
         QStringLiteral("词元不够,「8·12 探店 B 组」这批任务没有创建"), NotificationLink::Recharge, 0, true,
         ago(minutesSince(now, -1, 19, 2, 1640)), QString()},
        {2, NotificationKind::InsufficientBalance, QStringLiteral("余额不足 · 成片已暂存"),
         QStringLiteral("人均20自助小火锅 合成完成,余额不够补扣——成片已暂存,7 天内补足词元自动结算"),
         NotificationLink::Recharge, 9003, true, ago(minutesSince(now, -1, 18, 40, 1662)), QString()},
        {1, NotificationKind::SubscriptionExpired, QStringLiteral("账号订阅到期"),
         QStringLiteral("「") + nickname + QStringLiteral("」订阅已到期,续费后才能继续生成"), NotificationLink::Renew, 3, true,
         ago(minutesSince(now, -1, 9, 0, 2240)), QString()},
    };
}

QList<NotificationItem> MockNotificationService::allItems() const
{
    QList<NotificationItem> items = seeds(m_clock->now());
    for (NotificationItem &item : items)
        item.isRead = item.isRead || m_readIds.contains(item.id);
    return items;
}

qint64 MockNotificationService::unreadNow() const
{
    qint64 unread = 0;
    for (const NotificationItem &item : allItems())
        unread += item.isRead ? 0 : 1;
    return unread;
}

QCoro::Task<NotificationPage> MockNotificationService::list(int index, int size, bool unreadOnly, CancelToken cancel)
{
    auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    QList<NotificationItem> kept;
    for (const NotificationItem &item : self->allItems()) {
        if (!unreadOnly || !item.isRead)
            kept.append(item);
    }
    NotificationPage page;
    // Counts the matches before the page is cut, so a page past the end has no items but still the
    // full total.
    page.total = kept.size();
    // Pages count from 1: with 7 matches, index 3 and size 3 start at 6 and give one item. An
    // index or size below 1 turns paging off and returns all matches.
    if (index >= 1 && size >= 1) {
        const qint64 start = qint64(index - 1) * size;
        if (start < page.total)
            page.items = kept.mid(start, std::min<qint64>(size, page.total - start));
    } else {
        page.items = kept;
    }
    co_return page;
}

QCoro::Task<qint64> MockNotificationService::unreadCount(CancelToken cancel)
{
    auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    co_return self->unreadNow();
}

QCoro::Task<NotificationWire::ReadEnvelope> MockNotificationService::markRead(quint64 id, CancelToken cancel)
{
    auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    // The count is taken on both sides of the insert, so the difference tells whether this id
    // changed anything: marking 7 first gives 2 - 1 = 1, marking it again 1 - 1 = 0. An unknown id
    // is stored too but also gives 0.
    const qint64 before = self->unreadNow();
    self->m_readIds.insert(id);
    const qint64 after = self->unreadNow();
    NotificationWire::ReadEnvelope envelope;
    envelope.affected = std::max<qint64>(before - after, 0);
    envelope.unread = after;
    co_return envelope;
}

QCoro::Task<NotificationWire::ReadEnvelope> MockNotificationService::readAll(CancelToken cancel)
{
    auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    // Must be read before the inserts below, which bring the count to 0: a first call on a new
    // instance reports 2 affected, a repeat 0.
    const qint64 before = self->unreadNow();
    for (const NotificationItem &item : self->allItems())
        self->m_readIds.insert(item.id);
    NotificationWire::ReadEnvelope envelope;
    envelope.affected = before;
    envelope.unread = 0;
    co_return envelope;
}
