#pragma once

#include "review/ReviewStore.h"
#include "review/ReviewTitle.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>

class QVBoxLayout;
class QWidget;
class ReviewBandColumn;
class ReviewGroupFrame;

// The review desk's group frames: one per group of the store, in the
// store's order, kept by group id while the group stays and placed in the
// desk's column of bands. A group as its frame shows it is left alone, so
// one job's change touches one frame; a frame whose group the pending
// filter leaves out is hidden. A frame is a box of its group's estimated
// height until it comes near the shown part; the frames near it are built,
// or given the new parts of their group, a few per turn of the event loop,
// the shown ones first. Each frame made is announced (frameMade), so the
// desk connects what its cards ask.
class ReviewFrameBuilder final : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("review/ReviewGroupFrame.h")
    Q_DISABLE_COPY_MOVE(ReviewFrameBuilder)

public:
    // Points above and below the visible area within which group frames
    // are built; farther ones are boxes of their estimated height.
    static constexpr int kBuildBand = 900;
    // Frames built, or given the new parts of their group, per turn of the
    // event loop (a frame of a generating job is a dozen widgets, one of
    // three copies two dozen), the shown ones first: one, as a turn that
    // builds also lays out and paints what the previous one built.
    static constexpr int kBuildsPerTurn = 1;
    // Frames made per turn for groups that came: an empty frame is a
    // widget of its own, and a batch or a history page brings hundreds.
    static constexpr int kFramesMadePerTurn = 32;

    // What a refresh shows in the frames beside their groups.
    struct Look
    {
        // The kind of each job's request by group id, and whether the
        // kinds changed since the last refresh (every source line is made
        // again then).
        const QHash<QString, ReviewTitle::Kind> *kinds = nullptr;
        bool kindsChanged = false;
        const QSet<quint64> *expanded = nullptr;
        // The expanded cards changed since the last refresh.
        bool expandedChanged = false;
        int focusIndex = 0;
        bool pickEnabled = true;
        bool onlyPending = false;
        // The desk's own turn of making frames for groups that wait: only
        // then are more made while some wait, so a change of the store
        // meanwhile (a job ending) makes none in its turn.
        bool framesTurn = false;
    };

    ReviewFrameBuilder(QWidget *matrix, QVBoxLayout *matrixLayout, ReviewBandColumn *column);
    ~ReviewFrameBuilder() override;

    // Gives every frame its group, making, moving or letting go frames when
    // the groups came, went or moved.
    void refresh(const QList<ReviewStore::Group> &groups, const Look &look);
    // Groups still wait for their frames (at most kFramesMadePerTurn are
    // made a turn): a refresh with Look::framesTurn makes more.
    bool framesWaiting() const { return m_framesWaiting; }
    void setPickEnabled(bool enabled);
    void setFocusIndex(int index);
    // Whether a frame shows the group (the pending filter leaves out a
    // group with a confirmed card).
    static bool shows(const ReviewStore::Group &group, bool onlyPending);
    // Builds the frames within shownTop..shownBottom of the matrix that
    // wait, then those within kBuildBand of it, kBuildsPerTurn at most;
    // true when more wait.
    bool buildNear(int shownTop, int shownBottom);

Q_SIGNALS:
    void frameMade(ReviewGroupFrame *frame);

private:
    // Frames come, go or move: made for the new groups, kept for the
    // others, and placed in the column in order.
    void reshape(const QList<ReviewStore::Group> &groups, bool framesTurn);
    // Gives each frame its group; whether a frame was shown or hidden.
    bool applyGroups(const QList<ReviewStore::Group> &groups, const Look &look);

    QWidget *m_matrix;
    QVBoxLayout *m_matrixLayout;
    ReviewBandColumn *m_column;
    QHash<QString, ReviewGroupFrame *> m_frames;
    QList<ReviewGroupFrame *> m_order;
    bool m_framesWaiting = false;
};
