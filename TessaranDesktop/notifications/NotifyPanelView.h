#pragma once

#include "notifications/NotifyStore.h"
#include "notifications/SystemBanners.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class LazyColumn;
class NotifyBodyText;
class NoticeBand;
class NotifyButton;
class NotifyRowEstimate;
class NotifyRowView;
class NotifySymbolTile;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The notification card ("notify.panel"), 396 wide: header with the unread
// chip and read-all, the all/unread filter, the banner-permission strip, the
// list (or its loading, error or empty state) and the paging footer. It shows
// the store's state and changes it only through store operations. The list
// measures the rows near the part it shows (the others count with an
// estimate until it measures them while idle) and makes row widgets only
// near that part; rows are kept by id, so an update touches only the rows
// that changed and an appended page measures (and looks at) only its own rows.
class NotifyPanelView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyPanelView)

public:
    static constexpr int cardWidth = 396;
    static constexpr qreal cardRadius = 14;

    // The rows' estimate may be made ahead (what of it is left is measured
    // now); without one the card makes its own.
    explicit NotifyPanelView(NotifyStore &store, QWidget *parent = nullptr,
                             std::unique_ptr<NotifyRowEstimate> estimate = nullptr);
    ~NotifyPanelView() override;

    // Opens the system's notification settings ("去系统开启").
    void setSettingsOpener(SystemSettingsOpener opener);

    // The card's height for an area this high: its content, capped at
    // max(availableHeight - 160, 240).
    int heightFor(int availableHeight) const;
    static int heightCap(int availableHeight);

    // The row of an id, made now (wherever it lies) when it has not been.
    NotifyRowView *row(quint64 id) const;
    int rowCount() const { return int(m_shown.size()); }
    // Row widgets made so far.
    int rowsMade() const { return int(m_rows.size()); }
    // Rows measured so far (the others count with their estimate).
    int rowsMeasured() const { return int(m_bodies.size()); }
    // The store's items the list has looked at so far (tests): an appended
    // page is looked at alone.
    qint64 itemsSynced() const { return m_itemsSynced; }
    QScrollArea *list() const { return m_list; }

    // Re-reads the store (its list only while the card is not hidden).
    void refresh();
    // Once the card has been hidden (the panel closed), drops its rows on a
    // later turn, as a card made anew has none.
    void dropListLater();

Q_SIGNALS:
    // What the card shows changed (its height may have).
    void contentChanged();
    // A row's action link: where it leads (the row is marked read).
    void routeRequested(const NotifyRoute &route);
    // The empty card's "去看批次进度".
    void batchBoardRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildFilter();
    QWidget *buildBannerStrip();
    QWidget *buildSkeleton();
    QWidget *buildErrorBox();
    QWidget *buildEmptyState();
    QWidget *buildList();
    QWidget *buildFooter();
    // True when rows were added, removed or moved.
    bool syncRows();
    // True when the shown sections changed since the last call.
    bool sectionsChanged();
    QWidget *makeRow(int index);
    int measureRow(int index, int width);
    void checkListEnd();
    void scheduleListEndCheck();
    void openItem(quint64 id);
    void actOnItem(quint64 id);

    NotifyStore &m_store;
    SystemSettingsOpener m_opener;

    QLabel *m_unreadChip = nullptr;
    QLabel *m_unreadProbe = nullptr;
    NotifyButton *m_readAll = nullptr;
    QWidget *m_readAllFailed = nullptr;
    NotifyButton *m_chipAll = nullptr;
    NotifyButton *m_chipUnread = nullptr;
    QWidget *m_banner = nullptr;
    QWidget *m_skeleton = nullptr;
    QWidget *m_errorBox = nullptr;
    NoticeBand *m_errorNotice = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QScrollArea *m_list = nullptr;
    QWidget *m_listContent = nullptr;
    LazyColumn *m_rowsColumn = nullptr;
    std::unique_ptr<NotifyRowEstimate> m_estimate;
    QHash<quint64, NotifyRowView *> m_rows;
    // The shaped body of each id measured, for measuring and the row.
    QHash<quint64, std::shared_ptr<NotifyBodyText>> m_bodies;
    // The store's list last synced: its revision and length (-1: none).
    quint64 m_syncedRevision = 0;
    qsizetype m_syncedCount = -1;
    // The items the list shows, one per id, their ids, and the clock then.
    QList<NotificationItem> m_shown;
    QSet<quint64> m_shownIds;
    QDateTime m_shownNow;
    QWidget *m_footer = nullptr;
    QWidget *m_footerLoading = nullptr;
    QLabel *m_footerEnd = nullptr;
    QWidget *m_footerFailed = nullptr;
    qint64 m_itemsSynced = 0;
    bool m_listEndNear = false;
    bool m_checkScheduled = false;
    QList<bool> m_shownSections;
    QString m_shownTexts;
};
