#pragma once

#include "client/Lifetime.h"
#include "review/EditSheet.h"
#include "review/RefineServices.h"
#include "review/RefineSheet.h"
#include "review/ReviewCardRef.h"
#include "review/ReviewGroupFrame.h"
#include "review/ReviewStore.h"
#include "review/ReviewTitle.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AccountsStore;
class ActivityIndicator;
class Chip;
class CopyBatchStore;
class CopywritingService;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QStackedWidget;
class QVBoxLayout;

// The review desk, the review tab of the copywriting section: the copies of
// the current batch in one group per job (or every pending copy, paged in
// from the history, in one group per account), picked by click or keys,
// opened for refining or editing, and handed on to the video launch.
//
// An ingest rebuilds only the groups whose job changed; the changes of one
// turn of the event loop (the batch's jobs filed, the store's groups) refresh
// the desk once. What lies below the visible area and the automatic next
// page are judged from the bands' positions in the viewport on scroll,
// resize and relayout (the frames of a band only where the band meets the
// bottom edge). The keys are window shortcuts of the desk: off while it is
// hidden or a sheet is open.
class ReviewView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewView)

public:
    // Points below the visible area within which the next page loads.
    static constexpr int kAutoLoadBand = 240;
    // Points above and below the visible area within which group frames
    // are built; farther ones are boxes of their estimated height.
    static constexpr int kBuildBand = 900;
    // Frames built, or given the new parts of their group, per turn of the
    // event loop (a frame of a generating job is a dozen widgets, one of
    // three copies two dozen), the shown ones first.
    static constexpr int kBuildsPerTurn = 2;
    // Frames per band of the matrix: a change of one group lays out its
    // band and the column of bands, not every group of the desk.
    static constexpr int kBandSize = 16;
    // Width from which the failure count shows inline in the header.
    static constexpr int kInlineFailuresWidth = 965;

    ReviewView(ReviewStore *store, AccountsStore *accounts, CopyBatchStore *batch, std::function<void()> onLaunchVideo,
               std::function<void()> onGoLaunch, RefineServices refine = {}, QWidget *parent = nullptr);
    ~ReviewView() override;

    // Files the batch's jobs with the store (nothing for an empty batch).
    void sync();
    void toggleAllPending();
    void showAllPending();
    void pickFirst();
    void loadMoreHistory();
    void autoLoadIfNeeded(int rowTop);

    int focusIndex() const { return m_focusIndex; }
    void setFocusIndex(int index);
    const std::optional<ReviewCardRef> &refineTarget() const { return m_refineTarget; }
    const std::optional<ReviewCardRef> &editTarget() const { return m_editTarget; }
    void openRefine(const ReviewCardRef &card);
    void openEdit(const ReviewCardRef &card);
    RefineSheet *refineSheet() const { return m_refineSheet; }
    EditSheet *editSheet() const { return m_editSheet; }
    const QSet<quint64> &expandedIds() const { return m_expandedIds; }

    // Derived values.
    QList<ReviewStore::Group> visibleGroups() const;
    bool allPendingMode() const;
    QString headerTitle() const;
    QString headerHelp() const;
    bool showsFailuresInline() const;
    QString generatingFullText() const;
    const QSet<QString> &belowViewportGroupIds() const { return m_belowIds; }
    std::optional<QString> scrollHint() const;
    // The kind of each job's request by group id, read again only when the
    // batch's jobs come, go or change their request.
    const QHash<QString, ReviewTitle::Kind> &sourceKinds() const;
    static QString groupSourceLine(const ReviewStore::Group &group, const QHash<QString, ReviewTitle::Kind> &kinds);
    int matrixViewportHeight() const;

    // Keys (the shortcuts call these).
    void pressDigit(int n);
    void pressEdit();
    void pressRefine();
    void moveFocus(int delta);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildMatrix();
    QWidget *buildEmptyState();
    QWidget *buildLaunchBar();
    void installShortcuts();

    // The store's and the batch's changes of one turn of the event loop
    // (a flood of job updates) refresh the desk once, on the next turn.
    void scheduleRefresh();
    void flushRefresh();
    void refreshGroups();
    void refreshFrames();
    // Puts the frames, in order, into bands of kBandSize.
    void placeInBands(const QList<ReviewGroupFrame *> &order);
    void refreshHeader();
    void refreshError();
    void refreshPaging();
    void refreshEmpty();
    void refreshLaunchBar();
    void refreshScrollHint();
    void refreshShortcuts();
    void schedulePositions();
    void updatePositions();
    // Files the frames below the visible area band by band: a band wholly
    // above or below is judged by its own position.
    void updateBelow(int viewportHeight);
    // Builds the frames of the bands near the visible area, a few per
    // turn; true when more wait.
    bool buildNearFrames();
    std::optional<ReviewCardRef> focusedRef() const;
    void toggleExpanded(quint64 copyId);
    void togglePick(quint64 copyId, bool picked);

    Lifetime m_lifetime;
    QPointer<ReviewStore> m_store;
    AccountsStore *m_accounts;
    CopyBatchStore *m_batch;
    std::function<void()> m_onLaunchVideo;
    std::function<void()> m_onGoLaunch;
    RefineServices m_refine;
    ReviewDeskActions m_actions;

    int m_focusIndex = 0;
    std::optional<ReviewCardRef> m_refineTarget;
    std::optional<ReviewCardRef> m_editTarget;
    QSet<quint64> m_expandedIds;
    QSet<QString> m_belowIds;
    std::optional<bool> m_nearBottom;
    bool m_positionsPending = false;
    bool m_refreshPending = false;
    // The batch's jobs changed since the desk last filed them.
    bool m_syncDue = false;
    // Per band, its first frame below the visible area (kBandSize: none);
    // judged again from scratch when frames moved or were shown or hidden.
    QList<int> m_bandBelow;
    bool m_belowStale = true;
    // The groups or the frames below changed since the hint was counted.
    bool m_hintStale = true;

    // What the header and the source lines read of the batch's jobs: their
    // ids, accounts, labels and kinds of request; the texts made of them
    // are made again only when one of these changes.
    struct JobShape
    {
        QUuid id;
        quint64 tpaId = 0;
        QString label;
        ReviewTitle::Kind kind = ReviewTitle::Kind::unknown;
        QString key;
    };
    struct JobShapes
    {
        QList<JobShape> jobs;
        QHash<QString, ReviewTitle::Kind> kinds;
        QString title;
        std::optional<QString> sources;
        quint64 revision = 0;
    };
    const JobShapes &jobShapes() const;
    mutable JobShapes m_shapes;
    // The revision of the shapes the frames' source lines were made from.
    quint64 m_framesShapeRevision = 0;
    // The expanded cards changed since the frames were last refreshed.
    bool m_expandedChanged = false;
    int m_headerWidth = 0;

    QPointer<RefineSheet> m_refineSheet;
    QPointer<EditSheet> m_editSheet;
    QList<QShortcut *> m_shortcuts;

    // Header.
    QWidget *m_header = nullptr;
    QHBoxLayout *m_headerRow = nullptr;
    QLabel *m_title = nullptr;
    Chip *m_pendingChip = nullptr;
    Chip *m_confirmedChip = nullptr;
    Chip *m_historyChip = nullptr;
    ActivityIndicator *m_recoveringSpinner = nullptr;
    QWidget *m_generating = nullptr;
    QLabel *m_generatingText = nullptr;
    QPushButton *m_allPending = nullptr;
    QPushButton *m_onlyPending = nullptr;
    QPushButton *m_pickFirst = nullptr;
    QLabel *m_error = nullptr;

    // Matrix.
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_matrix = nullptr;
    QVBoxLayout *m_matrixLayout = nullptr;
    QHash<QString, ReviewGroupFrame *> m_frames;
    QList<ReviewGroupFrame *> m_order;
    QList<QWidget *> m_bands;
    QWidget *m_paging = nullptr;
    QLabel *m_pagingProgress = nullptr;
    ActivityIndicator *m_pagingSpinner = nullptr;
    QPushButton *m_loadMore = nullptr;
    QLabel *m_scrollHint = nullptr;

    // Empty state.
    QWidget *m_empty = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_emptyButtons = nullptr;

    // Launch bar.
    QLabel *m_launchCount = nullptr;
    QLabel *m_launchAccounts = nullptr;
    QWidget *m_unlockedChip = nullptr;
    QPushButton *m_unlock = nullptr;
    QPushButton *m_launch = nullptr;
};
