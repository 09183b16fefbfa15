#include "review/ReviewFrameBuilder.h"

#include "review/ReviewBandColumn.h"
#include "review/ReviewGroupFrame.h"
#include "review/ReviewJobShapes.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <utility>

ReviewFrameBuilder::ReviewFrameBuilder(QWidget *matrix, QVBoxLayout *matrixLayout, ReviewBandColumn *column)
    : m_matrix(matrix)
    , m_matrixLayout(matrixLayout)
    , m_column(column)
{
}

// The frames are the matrix's children and go with it.
ReviewFrameBuilder::~ReviewFrameBuilder() = default;

void ReviewFrameBuilder::refresh(const QList<ReviewStore::Group> &groups, const Look &look)
{
    bool reshaping = groups.size() != m_order.size();
    for (qsizetype i = 0; !reshaping && i < groups.size(); ++i)
        reshaping = m_order.at(i)->group().id != groups.at(i).id;
    // A band shown or hidden in the visible matrix lays out the matrix at
    // once, for each one: its layout is held while frames change and lays
    // everything out once afterwards (a band has no layout of its own and
    // places its frames when its frames changed).
    m_matrixLayout->setEnabled(false);
    if (reshaping)
        reshape(groups, look.framesTurn);
    if (applyGroups(groups, look) || reshaping)
        m_column->markBelowStale();
    m_column->showBandsWithFrames();
    m_matrixLayout->setEnabled(true);
    m_matrixLayout->invalidate();
}

void ReviewFrameBuilder::reshape(const QList<ReviewStore::Group> &groups, bool framesTurn)
{
    // An update of the same groups keeps them all where they are.
    QHash<QString, ReviewGroupFrame *> frames;
    QList<ReviewGroupFrame *> order;
    order.reserve(groups.size());
    // Many groups coming at once (a batch started, a page of the history)
    // get their frames over several turns, the first groups first.
    // While groups wait, only the desk's own turns of making frames make
    // more.
    int budget = m_framesWaiting && !framesTurn ? 0 : kFramesMadePerTurn;
    m_framesWaiting = false;
    for (const ReviewStore::Group &group : groups) {
        ReviewGroupFrame *frame = m_frames.take(group.id);
        if (!frame) {
            if (budget == 0) {
                m_framesWaiting = true;
                continue;
            }
            --budget;
            frame = new ReviewGroupFrame(m_matrix);
            Q_EMIT frameMade(frame);
        }
        frames.insert(group.id, frame);
        order.append(frame);
    }
    for (ReviewGroupFrame *gone : std::as_const(m_frames)) {
        // Its band lets it go when the frames are placed again below.
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    m_frames = std::move(frames);
    m_column->place(order);
    m_order = std::move(order);
}

bool ReviewFrameBuilder::applyGroups(const QList<ReviewStore::Group> &groups, const Look &look)
{
    bool shownChanged = false;
    for (int i = 0; i < groups.size(); ++i) {
        const ReviewStore::Group &group = groups.at(i);
        // A group whose frame waits for a later turn is given it then.
        ReviewGroupFrame *frame = m_framesWaiting ? m_frames.value(group.id) : m_order.at(i);
        if (!frame)
            continue;
        // A group as its frame shows it is left alone: one job's change
        // touches one frame.
        const bool changed = look.expandedChanged || frame->index() != i || frame->pickEnabled() != look.pickEnabled
            || frame->group() != group;
        if (changed || look.kindsChanged) {
            const QString source = ReviewJobShapes::sourceLine(group, *look.kinds);
            // A built frame that gets new parts (its job's copies arrived)
            // takes them on a later turn, a few frames a turn and the shown
            // ones first: a round of jobs that end together would make the
            // cards of every near frame in one turn.
            if (!look.expandedChanged && frame->makesPartsFor(group))
                frame->setGroupLater(group, i, source, *look.expanded, look.pickEnabled);
            else if (changed || frame->sourceLine() != source)
                frame->setGroup(group, i, source, *look.expanded, look.pickEnabled);
        }
        if (frame->focused() != (i == look.focusIndex))
            frame->setFocused(i == look.focusIndex);
        const bool wasHidden = frame->isHidden();
        frame->setVisible(shows(group, look.onlyPending));
        shownChanged = shownChanged || frame->isHidden() != wasHidden;
    }
    return shownChanged;
}

bool ReviewFrameBuilder::shows(const ReviewStore::Group &group, bool onlyPending)
{
    return !onlyPending
        || std::none_of(group.cards.cbegin(), group.cards.cend(),
                        [](const ReviewStore::Card &card) { return card.confirmed; });
}

void ReviewFrameBuilder::setPickEnabled(bool enabled)
{
    for (ReviewGroupFrame *frame : std::as_const(m_order))
        frame->setPickEnabled(enabled);
}

void ReviewFrameBuilder::setFocusIndex(int index)
{
    for (ReviewGroupFrame *frame : std::as_const(m_order))
        frame->setFocused(frame->index() == index);
}

bool ReviewFrameBuilder::buildNear(int shownTop, int shownBottom)
{
    int budget = kBuildsPerTurn;
    // Builds a frame that waits while the budget lasts; true when it ran
    // out with more waiting.
    const auto buildOne = [&budget](ReviewGroupFrame *frame) {
        if (frame->upToDate() || frame->isHidden())
            return false;
        if (budget == 0)
            return true;
        frame->build();
        --budget;
        return false;
    };
    // The shown part first, then what lies near it.
    if (m_column->visitFramesWithin(shownTop, shownBottom, buildOne))
        return true;
    return m_column->visitFramesWithin(shownTop - kBuildBand, shownBottom + kBuildBand, buildOne);
}
