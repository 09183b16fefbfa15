#include "notifications/NotifyStore.h"

#include "client/APIClient.h"
#include "client/APIError.h"
#include "client/DateFormat.h"
#include "client/FetchAllPages.h"
#include "client/LocalTime.h"
#include "client/Spawn.h"
#include "notifications/SystemBanners.h"

#include <QSet>

#include <algorithm>

namespace {
const QString firstPageFailure = QStringLiteral("通知没读出来");
} // namespace

QString NotifyFilters::rawValue(NotifyFilter filter)
{
    return filter == NotifyFilter::Unread ? QStringLiteral("unread") : QStringLiteral("all");
}

std::optional<NotifyRoute> NotifyRoute::of(const NotificationItem &item)
{
    if (!item.link)
        return std::nullopt;
    switch (*item.link) {
    case NotificationLink::Downloads:
        return downloads();
    case NotificationLink::Bill:
        return bill();
    case NotificationLink::Recharge:
        return recharge();
    case NotificationLink::Renew:
        return renew(item.refId);
    }
    return std::nullopt;
}

std::optional<QString> unreadBadgeText(qint64 count)
{
    if (count < 1)
        return std::nullopt;
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

QString relativeTimeText(const QDateTime &date, const QDateTime &now)
{
    const qint64 minutes = date.secsTo(now) / 60;
    if (minutes <= 59)
        return QString::number(std::max<qint64>(minutes, 1)) + QStringLiteral(" 分钟前");
    static const DateFormatter clockText = makeDateFormatter(QStringLiteral("HH:mm"));
    static const DateFormatter dayText = makeDateFormatter(QStringLiteral("M月d日"));
    const QDate day = LocalTime::date(date);
    const QDate today = LocalTime::date(now);
    const QString clock = clockText.format(date);
    if (day == today)
        return QStringLiteral("今天 ") + clock;
    if (day == today.addDays(-1))
        return QStringLiteral("昨天 ") + clock;
    return dayText.format(date) + QLatin1Char(' ') + clock;
}

NotifyStore::NotifyStore(std::shared_ptr<NotificationServing> service, Clock *clock, BannerPermission bannerPermission,
                         QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_clock(Clock::required(clock, "NotifyStore"))
    , m_bannerPermission(std::move(bannerPermission))
{
    if (!m_bannerPermission)
        m_bannerPermission = [] { return refreshBannerPermission(); };
}

NotifyStore::~NotifyStore()
{
    m_lifetime.end();
    if (m_pollToken)
        m_pollToken->cancel();
    if (m_listToken)
        m_listToken->cancel();
}

void NotifyStore::startPolling()
{
    if (m_pollToken)
        return;
    CancelToken token;
    m_pollToken = token;
    spawn(runPoll(token), "NotifyStore.poll");
}

void NotifyStore::cancelPolling()
{
    if (m_pollToken)
        m_pollToken->cancel();
    m_pollToken.reset();
}

QCoro::Task<void> NotifyStore::runPoll(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    while (alive && !token.isCancelled()) {
        const NewestWins::Ticket ticket = m_unreadOrder.start();
        const CancelToken requestToken = m_lifetime.token();
        try {
            const qint64 count = co_await m_service->unreadCount(requestToken);
            if (!alive)
                co_return;
            if (!token.isCancelled())
                setUnreadFromCount(ticket, count);
        } catch (...) {
            // The last known count stays.
            if (!alive)
                co_return;
        }
        if (token.isCancelled())
            co_return;
        const bool slept = co_await sleepFor(std::max<qint64>(pollIntervalMs, 1), token, m_clock);
        if (!alive || !slept)
            co_return;
    }
}

void NotifyStore::setUnreadFromCount(NewestWins::Ticket ticket, qint64 value)
{
    if (!m_unreadOrder.isNewest(ticket))
        return;
    if (m_unread == value)
        return;
    m_unread = value;
    Q_EMIT unreadChanged();
    Q_EMIT changed();
}

void NotifyStore::setUnreadFromChange(qint64 value)
{
    // Counts that started before this answer are older than it.
    m_unreadOrder.invalidate();
    if (m_unread == value)
        return;
    m_unread = value;
    Q_EMIT unreadChanged();
    Q_EMIT changed();
}

void NotifyStore::open()
{
    const bool wasOpen = m_isOpen;
    m_isOpen = true;
    m_readAllState = NotifyReadAllState::Idle;
    // The list of an earlier opening is gone before the panel shows: the
    // panel never lays out rows the reload drops at once.
    clearList();
    if (!wasOpen)
        Q_EMIT isOpenChanged();
    spawn(refreshUnread(), "NotifyStore.refreshUnread");
    spawn(refreshBanner(), "NotifyStore.refreshBanner");
    reload();
}

void NotifyStore::close()
{
    if (m_listToken)
        m_listToken->cancel();
    m_listToken.reset();
    if (!m_isOpen)
        return;
    m_isOpen = false;
    Q_EMIT isOpenChanged();
    Q_EMIT changed();
}

QCoro::Task<void> NotifyStore::refreshUnread()
{
    const auto alive = m_lifetime.guard();
    const NewestWins::Ticket ticket = m_unreadOrder.start();
    const CancelToken token = m_lifetime.token();
    try {
        const qint64 count = co_await m_service->unreadCount(token);
        if (!alive)
            co_return;
        setUnreadFromCount(ticket, count);
    } catch (...) {
        // The last known count stays.
    }
}

QCoro::Task<void> NotifyStore::refreshBanner()
{
    const auto alive = m_lifetime.guard();
    const BannerPermission permission = m_bannerPermission;
    bool denied = false;
    try {
        denied = co_await permission();
    } catch (...) {
        co_return;
    }
    if (!alive || denied == m_bannerDenied)
        co_return;
    m_bannerDenied = denied;
    Q_EMIT changed();
}

void NotifyStore::reload()
{
    if (m_listToken)
        m_listToken->cancel();
    ++m_listGeneration;
    clearList();
    CancelToken token;
    m_listToken = token;
    Q_EMIT changed();
    spawn(loadFirstPage(token), "NotifyStore.firstPage");
}

void NotifyStore::clearList()
{
    m_items.clear();
    m_itemIds.clear();
    ++m_itemsRevision;
    m_total = 0;
    m_nextIndex = 1;
    m_reachedEnd = false;
    m_loadingMore = false;
    m_phase = NotifyPhase::loading();
    m_footer = NotifyFooter::Hidden;
}

bool NotifyStore::endReached(bool pageLeadsOn, bool addedAny) const
{
    // Only an exactly full page that brought a notification not listed yet
    // leads on, and never past page maxPages.
    if (!pageLeadsOn || !addedAny || m_nextIndex > maxPages)
        return true;
    return m_items.size() >= m_total;
}

QCoro::Task<void> NotifyStore::loadFirstPage(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const bool unreadOnly = m_filter == NotifyFilter::Unread;
    NotificationPage page;
    try {
        page = co_await m_service->list(1, pageSize, unreadOnly, token);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive || token.isCancelled())
            co_return;
        m_phase = NotifyPhase::error(APIClient::errorMessage(error, firstPageFailure));
        m_footer = NotifyFooter::Hidden;
        Q_EMIT changed();
        co_return;
    }
    if (!alive || token.isCancelled())
        co_return;
    const BoundedPage<NotificationItem> kept = boundPage(std::move(page.items), pageSize);
    m_items = kept.items;
    m_itemIds.clear();
    for (const NotificationItem &item : std::as_const(m_items))
        m_itemIds.insert(item.id);
    ++m_itemsRevision;
    m_total = page.total;
    m_nextIndex = 2;
    m_reachedEnd = endReached(kept.leadsOn, !m_items.isEmpty());
    if (!m_items.isEmpty())
        m_phase = NotifyPhase::content();
    else if (page.total > 0)
        // Rows the server counts but that could not be read.
        m_phase = NotifyPhase::error(firstPageFailure);
    else
        m_phase = NotifyPhase::empty();
    m_footer = m_phase.kind == NotifyPhase::Kind::Content && m_reachedEnd ? NotifyFooter::End : NotifyFooter::Hidden;
    Q_EMIT changed();
}

QCoro::Task<void> NotifyStore::loadMore()
{
    if (m_phase.kind != NotifyPhase::Kind::Content || m_loadingMore || m_reachedEnd)
        co_return;
    const auto alive = m_lifetime.guard();
    m_loadingMore = true;
    m_footer = NotifyFooter::LoadingMore;
    Q_EMIT changed();
    const quint64 generation = m_listGeneration;
    const int index = m_nextIndex;
    const bool unreadOnly = m_filter == NotifyFilter::Unread;
    const CancelToken token = m_lifetime.token();
    NotificationPage page;
    try {
        page = co_await m_service->list(index, pageSize, unreadOnly, token);
    } catch (...) {
        if (!alive || generation != m_listGeneration)
            co_return;
        m_loadingMore = false;
        m_footer = NotifyFooter::LoadMoreFailed;
        Q_EMIT changed();
        co_return;
    }
    if (!alive || generation != m_listGeneration)
        co_return;
    m_loadingMore = false;
    m_nextIndex = index + 1;
    // Rows appended at the end (the revision stays): each id once.
    const BoundedPage<NotificationItem> kept = boundPage(std::move(page.items), pageSize);
    const qsizetype listed = m_items.size();
    for (const NotificationItem &item : kept.items) {
        if (m_itemIds.contains(item.id))
            continue;
        m_itemIds.insert(item.id);
        m_items.append(item);
    }
    m_total = std::max(m_total, page.total);
    m_reachedEnd = endReached(kept.leadsOn, m_items.size() > listed);
    m_footer = m_phase.kind == NotifyPhase::Kind::Content && m_reachedEnd ? NotifyFooter::End : NotifyFooter::Hidden;
    Q_EMIT changed();
}

QCoro::Task<bool> NotifyStore::loadMoreIfNeeded(qreal listBottom, qreal viewportHeight)
{
    if (viewportHeight <= 0 || listBottom > viewportHeight + loadMoreDistance
        || m_phase.kind != NotifyPhase::Kind::Content || m_loadingMore || m_reachedEnd)
        co_return false;
    co_await loadMore();
    co_return true;
}

QCoro::Task<void> NotifyStore::markRead(quint64 id)
{
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                    [id](const NotificationItem &item) { return item.id == id && !item.isRead; });
    if (found == m_items.cend())
        co_return;
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    NotificationWire::ReadEnvelope answer;
    try {
        answer = co_await m_service->markRead(id, token);
    } catch (...) {
        // The row stays unread.
        co_return;
    }
    if (!alive)
        co_return;
    for (NotificationItem &item : m_items) {
        if (item.id == id) {
            item.isRead = true;
            ++m_itemsRevision;
            break;
        }
    }
    setUnreadFromChange(answer.unread);
    Q_EMIT changed();
}

QCoro::Task<void> NotifyStore::readAll()
{
    if (m_readAllState == NotifyReadAllState::Running)
        co_return;
    const auto alive = m_lifetime.guard();
    m_readAllState = NotifyReadAllState::Running;
    Q_EMIT changed();
    const CancelToken token = m_lifetime.token();
    NotificationWire::ReadEnvelope answer;
    try {
        answer = co_await m_service->readAll(token);
    } catch (...) {
        if (!alive)
            co_return;
        m_readAllState = NotifyReadAllState::Failed;
        Q_EMIT changed();
        co_return;
    }
    if (!alive)
        co_return;
    setUnreadFromChange(answer.unread);
    m_readAllState = NotifyReadAllState::Idle;
    reload();
}

void NotifyStore::setFilter(NotifyFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    reload();
}

std::optional<QString> NotifyStore::unreadLabel() const
{
    if (!m_unread)
        return std::nullopt;
    const std::optional<QString> badge = unreadBadgeText(*m_unread);
    if (!badge)
        return std::nullopt;
    return QStringLiteral("未读 ") + *badge;
}

QString NotifyStore::emptyTitle() const
{
    return m_filter == NotifyFilter::Unread ? QStringLiteral("没有未读的了") : QStringLiteral("还没有通知");
}

std::optional<QString> NotifyStore::emptyHint() const
{
    if (m_filter == NotifyFilter::Unread)
        return std::nullopt;
    return QStringLiteral("批次完成、成片合成完成、任务失败 · 词元已退回、余额不足、账号订阅到期都会出现在这里");
}
