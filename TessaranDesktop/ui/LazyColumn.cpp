/*
 * Shows a long list while giving widgets only to the rows near the viewport and those the owner
 * keeps. Heights, measured or estimated, go into a table per width together with the tops derived
 * from them, and rowRect, heightForWidth and placeRows read positions from that table through
 * heightsAt, which fills it when it is stale. Scrolling, resizing, moving and changed rows lead to
 * placeRows, which asks the owner for the needed widgets and puts away those no longer needed.
 * Rows that were only estimated are measured later by refineSome, a batch per timer turn.
 */
#include "ui/LazyColumn.h"

#include "ui/ScrollBarPaint.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Layouts ask at a width or two in one pass; more than this many kept means
// the width moved on.
constexpr int keptWidths = 3;
// How long after a change the measuring of estimated rows begins (the
// change's own frame goes first).
constexpr int refineDelayMs = 20;
// Rounds of measuring the rows a placing needs (measured heights move rows).
constexpr int placingRounds = 4;

} // namespace

LazyColumn::LazyColumn(QAbstractScrollArea *area, Measure measure, MakeRow makeRow, QWidget *parent)
    : QWidget(parent)
    , m_viewport(area ? area->viewport() : nullptr)
    , m_measure(std::move(measure))
    , m_makeRow(std::move(makeRow))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (area) {
        m_bar = area->verticalScrollBar();
        // The bar repaints with every page added and every frame of a scroll.
        keepScrollBarPaintOnThread(m_bar);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyColumn::placeRows);
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
            // placeRows sets the flag when measuring changed the height of a list shown to its
            // end. The new end is known only once the layouts have resized the column and the
            // bar's range follows, so the jump waits for this signal. The flag is cleared first
            // because setValue leads back into placeRows.
            if (!m_keepAtEnd || !m_bar)
                return;
            m_keepAtEnd = false;
            m_bar->setValue(maximum);
        });
        area->viewport()->installEventFilter(this);
    }
}

LazyColumn::~LazyColumn() = default;

void LazyColumn::setSpacing(int spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    setRows(m_count, 0);
}

void LazyColumn::setTrailingSpace(int space)
{
    m_trailing = space;
    updateGeometry();
}

void LazyColumn::setDefaultWidth(int width)
{
    m_defaultWidth = std::max(width, 1);
}

void LazyColumn::setPutAway(PutAway putAway)
{
    m_putAway = std::move(putAway);
}

void LazyColumn::setKeptRows(QList<int> indexes)
{
    m_kept = std::move(indexes);
}

void LazyColumn::setEstimate(Measure estimate)
{
    m_estimate = std::move(estimate);
}

int LazyColumn::estimatedRows() const
{
    // Asking can itself measure rows, since heightsAt fills a missing or stale table first.
    const Heights &at = heightsAt(currentWidth());
    return int(std::count(at.measured.cbegin(), at.measured.cend(), false));
}

void LazyColumn::setRows(int count, int firstChanged)
{
    m_count = std::max(count, 0);
    const int first = std::clamp(firstChanged, 0, m_count);
    // Each table is cut back to the unchanged rows: with 10 heights known and firstChanged 7, rows
    // 0 to 6 keep theirs. Clearing the tops is what makes heightsAt call measure again, as it
    // expects m_count + 1 of them.
    for (Heights &at : m_byWidth) {
        const int kept = std::min<int>(first, int(at.heights.size()));
        at.heights.resize(kept);
        at.measured.resize(kept);
        at.tops.clear();
    }
    updateGeometry();
    placeRows();
    // The layouts above may place the column anew once they run.
    schedulePlacing();
}

void LazyColumn::rowChanged(int index)
{
    if (index < 0 || index >= m_count)
        return;
    for (Heights &at : m_byWidth) {
        if (index < at.heights.size()) {
            // A negative height means unknown; measure fills it in and sets the row's measured
            // flag anew.
            at.heights[index] = -1;
            at.tops.clear();
        }
    }
    updateGeometry();
    placeRows();
    schedulePlacing();
}

int LazyColumn::rowWidthAt(int width) const
{
    const QMargins margins = contentsMargins();
    return std::max(width - margins.left() - margins.right(), 1);
}

int LazyColumn::measuredExtent() const
{
    // Before the column is laid out under the viewport, the window's height stands in for the
    // shown part. Later a viewport 600 high scrolled to 1000 shows 1000 to 1599, and the margin of
    // one view takes the extent to 2199.
    int extent = window()->height();
    QWidget *viewport = m_viewport;
    if (viewport && viewport->isAncestorOf(this))
        extent = std::max(extent, neededRect().bottom());
    return extent;
}

void LazyColumn::measure(Heights &at, int width) const
{
    const int rowWidth = rowWidthAt(width);
    // Rows without a height come in as -1, so the loop asks only for those and leaves the kept
    // ones alone.
    at.heights.resize(m_count, -1);
    at.measured.resize(m_count, false);
    const int extent = m_estimate ? measuredExtent() : INT_MAX;
    bool estimated = false;
    int y = contentsMargins().top();
    for (int i = 0; i < m_count; ++i) {
        if (at.heights.at(i) < 0) {
            // The row's top decides, with y already counting the heights found above it; a row
            // that begins within the extent is measured even if it ends beyond.
            const bool now = y <= extent || !m_estimate;
            at.heights[i] = std::max(now ? (m_measure ? m_measure(i, rowWidth) : 0) : m_estimate(i, rowWidth), 0);
            at.measured[i] = now;
        }
        estimated = estimated || !at.measured.at(i);
        y += at.heights.at(i) + m_spacing;
    }
    setTops(at);
    if (estimated)
        scheduleRefining(refineDelayMs);
}

void LazyColumn::setTops(Heights &at) const
{
    // Heights 20 and 30 with spacing 5 give tops 0, 25 and 60. The end includes one spacing after
    // the last row, which heightForWidth takes off again.
    at.tops.resize(m_count + 1);
    int y = 0;
    for (int i = 0; i < m_count; ++i) {
        at.tops[i] = y;
        y += at.heights.at(i) + m_spacing;
    }
    at.tops[m_count] = y;
}

bool LazyColumn::measureRange(Heights &at, int width, int first, int last) const
{
    bool changed = false;
    const int rowWidth = rowWidthAt(width);
    // The range is clamped, so callers may pass an empty one or a kept index that no longer
    // exists. The table must already have m_count entries, as heightsAt leaves it.
    for (int i = std::max(first, 0); i <= last && i < m_count; ++i) {
        if (at.measured.at(i))
            continue;
        const int height = std::max(m_measure ? m_measure(i, rowWidth) : 0, 0);
        changed = changed || height != at.heights.at(i);
        at.heights[i] = height;
        at.measured[i] = true;
    }
    if (changed)
        setTops(at);
    return changed;
}

void LazyColumn::scheduleRefining(int delayMs) const
{
    // One timer at a time: a request made while one is pending is dropped together with its delay.
    if (m_refiningScheduled)
        return;
    m_refiningScheduled = true;
    auto *self = const_cast<LazyColumn *>(this);
    QTimer::singleShot(delayMs, self, [self]() { self->refineSome(); });
}

void LazyColumn::holdIdleMeasuring(bool hold)
{
    m_idleMeasuringHeld = hold;
    // While held, refineSome returns without scheduling another turn, so the release has to start
    // the chain again.
    if (!hold && estimatedRows() > 0)
        scheduleRefining(0);
}

void LazyColumn::refineSome()
{
    m_refiningScheduled = false;
    if (m_idleMeasuringHeld)
        return;
    const int width = currentWidth();
    Heights &at = heightsAt(width);
    const int rowWidth = rowWidthAt(width);
    bool changed = false;
    bool left = false;
    int measured = 0;
    for (int i = 0; i < m_count; ++i) {
        if (at.measured.at(i))
            continue;
        // The quota is checked only on meeting another estimated row, so a further turn is
        // scheduled just when there is work for it: 70 rows take turns of 32, 32 and 6.
        if (measured == kIdleRowsPerTurn) {
            left = true;
            break;
        }
        ++measured;
        const int height = std::max(m_measure ? m_measure(i, rowWidth) : 0, 0);
        changed = changed || height != at.heights.at(i);
        at.heights[i] = height;
        at.measured[i] = true;
    }
    if (changed) {
        setTops(at);
        updateGeometry();
        placeRows();
    }
    if (left)
        scheduleRefining(0);
}

LazyColumn::Heights &LazyColumn::heightsAt(int width) const
{
    auto found = m_byWidth.find(width);
    if (found == m_byWidth.end()) {
        if (m_byWidth.size() >= keptWidths) {
            // Keep only the width the column has now.
            const int now = currentWidth();
            // Copied out before the clear would drop it. With 300, 301 and 302 kept and the column
            // 302 wide, asking at 310 leaves 302 and 310.
            const Heights current = m_byWidth.value(now);
            m_byWidth.clear();
            if (now != width && !current.heights.isEmpty())
                m_byWidth.insert(now, current);
        }
        found = m_byWidth.insert(width, Heights());
    }
    // The reference points into m_byWidth, so it holds only until another width is inserted or the
    // hash is cleared.
    Heights &at = *found;
    if (at.tops.size() != m_count + 1 || at.heights.size() != m_count)
        measure(at, width);
    return at;
}

int LazyColumn::currentWidth() const
{
    // Until something sets its geometry a widget reports a built-in size, and measuring at that
    // width would be wasted.
    return testAttribute(Qt::WA_Resized) && width() > 0 ? width() : m_defaultWidth;
}

int LazyColumn::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const Heights &at = heightsAt(width);
    const int rows = m_count > 0 ? at.tops.at(m_count) - m_spacing : 0;
    return margins.top() + rows + m_trailing + margins.bottom();
}

QSize LazyColumn::sizeHint() const
{
    // At the default width: layouts keep a size hint until the next
    // updateGeometry, not across width changes.
    return QSize(m_defaultWidth, heightForWidth(m_defaultWidth));
}

QSize LazyColumn::minimumSizeHint() const
{
    // The rows' height, as a layout of the rows would ask: the layouts above
    // never squeeze the column while they work their way to its height.
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right() + m_leastRowWidth, heightForWidth(m_defaultWidth));
}

QRect LazyColumn::rowRect(int index) const
{
    if (index < 0 || index >= m_count)
        return QRect();
    const int w = currentWidth();
    const Heights &at = heightsAt(w);
    const QMargins margins = contentsMargins();
    return QRect(margins.left(), margins.top() + at.tops.at(index), std::max(w - margins.left() - margins.right(), 0),
                 at.heights.at(index));
}

QRect LazyColumn::neededRect() const
{
    QWidget *viewport = m_viewport;
    // Without a viewport above it the column counts as needed in full, so all its rows get placed.
    if (!viewport || !viewport->isAncestorOf(this))
        return rect();
    const QRect shown(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    // Rows a view's height above and below are made too, so a short scroll
    // finds them ready.
    const int margin = std::max(viewport->height(), 1);
    return shown.adjusted(0, -margin, 0, margin);
}

void LazyColumn::place(QWidget *row, int index)
{
    const QRect target = rowRect(index);
    // The geometry is set before the row is shown, so it does not appear at its old place first.
    if (row->geometry() != target)
        row->setGeometry(target);
    if (row->isHidden())
        row->show();
}

QWidget *LazyColumn::ensureRow(int index)
{
    if (index < 0 || index >= m_count || !m_makeRow)
        return nullptr;
    const int width = currentWidth();
    // The row needs its real height before rowRect is read. Rows above it may still be estimates,
    // so a later placing can move it.
    if (measureRange(heightsAt(width), width, index, index))
        updateGeometry();
    QWidget *row = m_makeRow(index);
    if (!row)
        return nullptr;
    place(row, index);
    // Listed as placed, so the next placeRows puts the row away if it is neither needed nor kept.
    if (!m_placed.contains(row))
        m_placed.append(row);
    return row;
}

void LazyColumn::placeRows()
{
    // Nothing is lost while hidden, as the Show event places the rows.
    if (!isVisible() || !m_makeRow)
        return;
    if (m_placing) {
        schedulePlacing();
        return;
    }
    const QScopedValueRollback placing(m_placing, true);
    const QRect needed = neededRect();
    const int width = currentWidth();
    Heights &at = heightsAt(width);
    const int top = contentsMargins().top();
    // The first row whose bottom reaches into the needed part, and the row after the last one in it.
    const auto firstNeededRow = [&]() {
        // Finds the first row that begins below the needed top and steps back one: with tops 0, 25
        // and 60 and a needed top of 30 it finds row 2 and returns row 1. A needed top above the
        // column gives row 0.
        const auto first = std::upper_bound(at.tops.cbegin(), at.tops.cbegin() + m_count, needed.top() - top);
        return std::max(int(first - at.tops.cbegin()) - 1, 0);
    };
    const auto endOfNeeded = [&](int from) {
        while (from < m_count && top + at.tops.at(from) <= needed.bottom())
            ++from;
        return from;
    };
    if (m_estimate) {
        // The rows placed are measured, and every row above them: rows above
        // the shown part never move it. Their heights may move the part.
        const int end = at.tops.at(m_count);
        const bool atEnd = m_bar && m_bar->maximum() > 0 && m_bar->value() == m_bar->maximum();
        bool changed = false;
        // Rows that turn out lower than estimated bring further rows into the needed part, so the
        // range is worked out anew each round until no height changes.
        for (int round = 0; round < placingRounds; ++round) {
            if (!measureRange(at, width, 0, endOfNeeded(firstNeededRow()) - 1))
                break;
            changed = true;
        }
        for (const int kept : std::as_const(m_kept))
            changed = measureRange(at, width, kept, kept) || changed;
        // A list shown to its end stays at its end once its height changed
        // (unless it was scrolled away meanwhile).
        m_keepAtEnd = atEnd && (m_keepAtEnd || (changed && at.tops.at(m_count) != end));
        if (changed)
            updateGeometry();
    }
    int index = firstNeededRow();
    QList<QPointer<QWidget>> placed;
    const auto placeRow = [this, &placed](int i) {
        if (QWidget *row = m_makeRow(i)) {
            place(row, i);
            if (!placed.contains(row))
                placed.append(row);
        }
    };
    const int firstNeeded = index;
    for (; index < m_count && top + at.tops.at(index) <= needed.bottom(); ++index)
        placeRow(index);
    for (const int kept : std::as_const(m_kept)) {
        // The index now stands after the last needed row; kept rows between firstNeeded and it
        // were placed by the loop above.
        if (kept >= 0 && kept < m_count && (kept < firstNeeded || kept >= index))
            placeRow(kept);
    }
    int least = 0;
    for (const QPointer<QWidget> &row : std::as_const(placed))
        least = std::max({least, row->minimumSizeHint().width(), row->minimumWidth()});
    // The new list is in place before any row is put away, so a call from the owner's function
    // that changes m_placed does not disturb this loop. A row deleted meanwhile reads as null and
    // is skipped.
    const QList<QPointer<QWidget>> before = std::exchange(m_placed, placed);
    for (const QPointer<QWidget> &row : before) {
        if (!row || placed.contains(row))
            continue;
        if (m_putAway)
            m_putAway(row);
        else
            row->hide();
    }
    // Feeds minimumSizeHint; asking only on a change spares the layouts a pass on every scroll
    // step.
    if (least != m_leastRowWidth) {
        m_leastRowWidth = least;
        updateGeometry();
    }
}

void LazyColumn::schedulePlacing()
{
    if (m_placingScheduled)
        return;
    m_placingScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared before placing, so a request made during it is queued for a later turn
            // instead of dropped.
            m_placingScheduled = false;
            placeRows();
        },
        Qt::QueuedConnection);
}

bool LazyColumn::event(QEvent *event)
{
    const bool done = QWidget::event(event);
    // A move shifts the column under the viewport and so changes the needed part without any
    // resize.
    if (event->type() == QEvent::Show || event->type() == QEvent::Move)
        placeRows();
    return done;
}

bool LazyColumn::eventFilter(QObject *watched, QEvent *event)
{
    // A taller viewport needs more rows even if the column keeps its size. Placing is queued so
    // the layouts can settle first.
    if (watched == m_viewport && event->type() == QEvent::Resize)
        schedulePlacing();
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeRows();
}
