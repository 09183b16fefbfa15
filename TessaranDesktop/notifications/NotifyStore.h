#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "client/NewestWins.h"
#include "notifications/NotificationService.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

// State of the panel's list area.
struct NotifyPhase
{
    enum class Kind { Loading, Content, Empty, Error };
    Kind kind = Kind::Loading;
    QString message; // Error only: the text shown

    static NotifyPhase loading() { return {}; }
    static NotifyPhase content() { return {Kind::Content, {}}; }
    static NotifyPhase empty() { return {Kind::Empty, {}}; }
    static NotifyPhase error(QString text) { return {Kind::Error, std::move(text)}; }
    bool operator==(const NotifyPhase &) const = default;
};

// The line under the list.
enum class NotifyFooter { Hidden, LoadingMore, End, LoadMoreFailed };
enum class NotifyFilter { All, Unread };
enum class NotifyReadAllState { Idle, Running, Failed };

namespace NotifyFilters {
// "all", "unread".
QString rawValue(NotifyFilter filter);
} // namespace NotifyFilters

// Where a notification leads, handed from the panel to the root view.
struct NotifyRoute
{
    enum class Kind { Renew, Downloads, Bill, Recharge };
    Kind kind = Kind::Downloads;
    quint64 tpaId = 0; // Renew only

    static NotifyRoute renew(quint64 tpaId) { return {Kind::Renew, tpaId}; }
    static NotifyRoute downloads() { return {Kind::Downloads, 0}; }
    static NotifyRoute bill() { return {Kind::Bill, 0}; }
    static NotifyRoute recharge() { return {Kind::Recharge, 0}; }
    // The route of an item's link (a renewal carries its refId); none without a link.
    static std::optional<NotifyRoute> of(const NotificationItem &item);
    bool operator==(const NotifyRoute &) const = default;
};

// Badge text of an unread count: none below 1, the number up to 99, "99+" from 100.
std::optional<QString> unreadBadgeText(qint64 count);
// The time text of a notification row, in the current time zone: "N 分钟前"
// up to 59 minutes (at least 1, a future date included), then "今天 HH:mm",
// "昨天 HH:mm" or "M月d日 HH:mm".
QString relativeTimeText(const QDateTime &date, const QDateTime &now);

// The store behind the bell's badge and the notification panel: the unread
// count kept fresh by a poll (the first request at once, the next one
// pollInterval after each answer), the list paged under a filter, marking one
// or all read, and whether the system refuses banners. Main thread only.
//
// The first page runs on its own token, cancelled by reload() and close()
// (its answer then changes nothing); the poll, further pages, marks, read-all
// and the reads of open() run on the store's lifetime token. The unread count
// is newest-wins: a count answer is dropped when a later count started, or a
// mark or read-all answer arrived, after it started. A further page that
// answers after a reload is dropped.
class NotifyStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyStore)

public:
    // Whether the system refuses this program's banners.
    using BannerPermission = std::function<QCoro::Task<bool>()>;

    static constexpr qint64 pollIntervalMs = 60000;
    static constexpr int pageSize = 20;
    // The list reads at most this many pages (5,000 notifications kept, more
    // than twice the 2,000 rows the card is built to open and append on); a
    // page keeps at most pageSize rows.
    static constexpr int maxPages = 250;
    static constexpr qreal loadMoreDistance = 120;

    // clock: the period's (none stops the program). Without
    // bannerPermission, the desktop banners' own check.
    NotifyStore(std::shared_ptr<NotificationServing> service, Clock *clock,
                         BannerPermission bannerPermission = {}, QObject *parent = nullptr);
    ~NotifyStore() override;

    const QList<NotificationItem> &items() const { return m_items; }
    // Changes with every change of items() other than rows appended at its
    // end: the same revision and a longer list mean rows were appended.
    quint64 itemsRevision() const { return m_itemsRevision; }
    const NotifyPhase &phase() const { return m_phase; }
    NotifyFooter footer() const { return m_footer; }
    NotifyReadAllState readAllState() const { return m_readAllState; }
    std::optional<qint64> unread() const { return m_unread; }
    NotifyFilter filter() const { return m_filter; }
    bool isOpen() const { return m_isOpen; }
    bool bannerDenied() const { return m_bannerDenied; }
    qint64 total() const { return m_total; }
    int nextIndex() const { return m_nextIndex; }
    bool reachedEnd() const { return m_reachedEnd; }
    bool isLoadingMore() const { return m_loadingMore; }
    // The moment relative times are computed against.
    QDateTime now() const { return m_clock->now(); }

    // Starts the unread poll unless it runs.
    void startPolling();
    bool isPolling() const { return m_pollToken.has_value(); }
    // Stops the poll (sign-out); startPolling() may start a new one.
    void cancelPolling();

    void open();
    void close();
    void reload();
    void setFilter(NotifyFilter filter);
    QCoro::Task<void> loadMore();
    // Requests a further page when the end of the rows (listBottom, from the
    // top of the visible area) is within 120 of the visible area's bottom.
    QCoro::Task<bool> loadMoreIfNeeded(qreal listBottom, qreal viewportHeight);
    QCoro::Task<void> markRead(quint64 id);
    QCoro::Task<void> readAll();
    QCoro::Task<void> refreshUnread();

    // "未读 N" for the header; none without a badge.
    std::optional<QString> unreadLabel() const;
    QString emptyTitle() const;
    std::optional<QString> emptyHint() const;

Q_SIGNALS:
    // Anything the panel shows changed.
    void changed();
    void unreadChanged();
    void isOpenChanged();

private:
    QCoro::Task<void> runPoll(CancelToken token);
    QCoro::Task<void> loadFirstPage(CancelToken token);
    QCoro::Task<void> refreshBanner();
    // The list state of a reload, without signals.
    void clearList();
    void setUnreadFromCount(NewestWins::Ticket ticket, qint64 value);
    void setUnreadFromChange(qint64 value);
    bool endReached(bool pageLeadsOn, bool addedAny) const;

    Lifetime m_lifetime;
    std::shared_ptr<NotificationServing> m_service;
    Clock *m_clock;
    BannerPermission m_bannerPermission;

    QList<NotificationItem> m_items;
    // The ids of m_items, and the revision of the list.
    QSet<quint64> m_itemIds;
    quint64 m_itemsRevision = 0;
    NotifyPhase m_phase;
    NotifyFooter m_footer = NotifyFooter::Hidden;
    NotifyReadAllState m_readAllState = NotifyReadAllState::Idle;
    std::optional<qint64> m_unread;
    NotifyFilter m_filter = NotifyFilter::All;
    bool m_isOpen = false;
    bool m_bannerDenied = false;

    std::optional<CancelToken> m_pollToken;
    std::optional<CancelToken> m_listToken;
    NewestWins m_unreadOrder;
    // Counts reloads: a further page started before the latest is dropped.
    quint64 m_listGeneration = 0;
    qint64 m_total = 0;
    bool m_loadingMore = false;
    int m_nextIndex = 1;
    bool m_reachedEnd = false;
};
