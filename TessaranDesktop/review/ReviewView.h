#pragma once

#include "review/EditSheet.h"
#include "review/RefineServices.h"
#include "review/RefineSheet.h"
#include "review/ReviewBandColumn.h"
#include "review/ReviewCardRef.h"
#include "review/ReviewDeskHeader.h"
#include "review/ReviewFrameBuilder.h"
#include "review/ReviewGroupFrame.h"
#include "review/ReviewJobShapes.h"
#include "review/ReviewStore.h"
#include "review/ReviewTitle.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AccountsStore;
class ActivityIndicator;
class CopyBatchStore;
class CopywritingService;
class LabelButton;
class NoticeBand;
class QLabel;
class QScrollArea;
class QShortcut;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class ReviewEmptyState;
class ReviewLaunchBar;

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
// bottom edge). That judging, and the building of the frames near the shown
// part that goes with it, runs on a zero timer: after the events the turn
// posted (the paint of what the last round built among them), so each round
// of building has a turn of its own with the window's timers between. The keys are window shortcuts of the desk: off while it is
// hidden or a sheet is open.
//
// The header, the empty state and the launch bar are widgets of their own
// (ReviewDeskHeader, ReviewEmptyState, ReviewLaunchBar); the group frames are made and given their groups by a
// ReviewFrameBuilder and sit in the bands of a ReviewBandColumn.
class ReviewView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewView)

public:
    // Points below the visible area within which the next page loads.
    static constexpr int kAutoLoadBand = 240;
    // Points above and below the visible area within which group frames
    // are built; farther ones are boxes of their estimated height.
    static constexpr int kBuildBand = ReviewFrameBuilder::kBuildBand;
    // Frames built, or given the new parts of their group, per turn of the
    // event loop, the shown ones first.
    static constexpr int kBuildsPerTurn = ReviewFrameBuilder::kBuildsPerTurn;
    // Frames made per turn for groups that came at once (a batch started,
    // a page of the history), the first groups first.
    static constexpr int kFramesMadePerTurn = ReviewFrameBuilder::kFramesMadePerTurn;
    // Frames per band of the matrix: a change of one group lays out its
    // band and the column of bands, not every group of the desk.
    static constexpr int kBandSize = ReviewBandColumn::kBandSize;
    // Width from which the failure count shows inline in the header.
    static constexpr int kInlineFailuresWidth = ReviewDeskHeader::kInlineFailuresWidth;

    // refine: what the refine dialog reads through; none: no refining offered.
    ReviewView(ReviewStore *store, AccountsStore *accounts, CopyBatchStore *batch,
               std::optional<RefineServices> refine, QWidget *parent = nullptr);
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
    bool showsFailuresInline() const;
    QString generatingFullText() const;
    const QSet<QString> &belowViewportGroupIds() const { return m_column->belowIds(); }
    std::optional<QString> scrollHint() const;
    int matrixViewportHeight() const;

    // Keys (the shortcuts call these).
    void pressDigit(int n);
    void pressEdit();
    void pressRefine();
    void moveFocus(int delta);

Q_SIGNALS:
    // The launch bar's button: on to making videos of the picked copies.
    void launchVideoAsked();
    // The empty desk's "去发起一批": back to the launch form.
    void goLaunchAsked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildMatrix();
    void installShortcuts();

    // The store's and the batch's changes of one turn of the event loop
    // (a flood of job updates) refresh the desk once, on the next turn.
    void scheduleRefresh();
    void flushRefresh();
    void refreshGroups();
    // framesTurn: the desk's own turn of making frames for groups that wait.
    void refreshFrames(bool framesTurn = false);
    void refreshHeader();
    void refreshError();
    void refreshPaging();
    void refreshEmpty();
    void refreshLaunchBar();
    void refreshScrollHint();
    void refreshShortcuts();
    // The positions judged, and the frames near the shown part built, on a
    // turn of their own (m_positionsTimer).
    void schedulePositions();
    void updatePositions();
    // Builds the frames near the visible area, a few per turn; true when
    // more wait.
    bool buildNearFrames();
    std::optional<ReviewCardRef> focusedRef() const;
    void toggleExpanded(quint64 copyId);
    void togglePick(quint64 copyId, bool picked);

    QPointer<ReviewStore> m_store;
    AccountsStore *m_accounts;
    CopyBatchStore *m_batch;
    std::optional<RefineServices> m_refine;

    int m_focusIndex = 0;
    std::optional<ReviewCardRef> m_refineTarget;
    std::optional<ReviewCardRef> m_editTarget;
    QSet<quint64> m_expandedIds;
    std::optional<bool> m_nearBottom;
    bool m_refreshPending = false;
    // More frames are made on the next turn (many groups came at once).
    bool m_framesDue = false;
    // The batch's jobs changed since the desk last filed them.
    bool m_syncDue = false;
    // The groups or the frames below changed since the hint was counted.
    bool m_hintStale = true;

    // What the header and the source lines read of the batch's jobs.
    const ReviewJobShapes::Shapes &jobShapes() const;
    mutable ReviewJobShapes m_jobShapes;
    // The revision of the shapes the frames' source lines were made from.
    quint64 m_framesShapeRevision = 0;
    // The expanded cards changed since the frames were last refreshed.
    bool m_expandedChanged = false;

    QPointer<RefineSheet> m_refineSheet;
    QPointer<EditSheet> m_editSheet;
    QList<QShortcut *> m_shortcuts;
    QTimer *m_positionsTimer = nullptr;

    ReviewDeskHeader *m_header = nullptr;
    NoticeBand *m_error = nullptr;

    // Matrix.
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_matrix = nullptr;
    QVBoxLayout *m_matrixLayout = nullptr;
    std::unique_ptr<ReviewBandColumn> m_column;
    std::unique_ptr<ReviewFrameBuilder> m_frames;
    QWidget *m_paging = nullptr;
    QLabel *m_pagingProgress = nullptr;
    ActivityIndicator *m_pagingSpinner = nullptr;
    LabelButton *m_loadMore = nullptr;
    QLabel *m_scrollHint = nullptr;

    ReviewEmptyState *m_empty = nullptr;
    ReviewLaunchBar *m_launchBar = nullptr;
};
