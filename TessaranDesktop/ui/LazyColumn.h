#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QScrollBar;

// A column of rows inside a scroll area of which only the rows in or near the
// part the area shows exist as widgets: a long list costs its rows' heights,
// not a widget per row. The owner measures a row's height at a width and
// hands out a row's widget (made on first asking, a child of the column, kept
// by the owner as long as it likes); the column keeps the heights per width,
// is as tall as its rows with their spacing and margins, places the widgets of
// the rows near the shown part (and the rows the owner keeps, wherever they
// lie) and puts away those it placed before that have gone out of it (hides
// them, or what the owner says). It asks for the widest minimum width of the
// rows it placed. The column may lie anywhere under the area's widget.
//
// With an estimate (a quick guess of a row's height), opening on thousands of
// rows costs no more than on a few: only the rows from the top down to the
// end of the shown part (and at least the window's height) are measured at
// once, the rows down to those near the shown part before they are placed
// (so rows above the shown part never move it), and the others
// kIdleRowsPerTurn at a time, one turn of the event loop after another; until
// then they count with their estimate. An area scrolled to its end stays there when measuring
// changes the column's height.
class LazyColumn final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LazyColumn)

public:
    // Estimated rows measured in one turn while idle: the same work on any
    // machine.
    static constexpr int kIdleRowsPerTurn = 32;

    using Measure = std::function<int(int index, int width)>;
    using MakeRow = std::function<QWidget *(int index)>;
    using PutAway = std::function<void(QWidget *row)>;

    LazyColumn(QAbstractScrollArea *area, Measure measure, MakeRow makeRow, QWidget *parent = nullptr);
    ~LazyColumn() override;

    void setSpacing(int spacing);
    // Room under the last row (before the bottom margin).
    void setTrailingSpace(int space);
    // The width rows are measured at before the column has one of its own.
    void setDefaultWidth(int width);
    // What happens to a placed row that has gone out of the shown part
    // (unset: it is hidden).
    void setPutAway(PutAway putAway);
    // Rows made and placed wherever they lie (an open row that measures its
    // own height); set before setRows.
    void setKeptRows(QList<int> indexes);
    // A quick guess of a row's height at a width (see above); set before setRows.
    void setEstimate(Measure estimate);
    // Rows at the width the column has that still count with their estimate.
    int estimatedRows() const;
    // Holds the measuring of estimated rows while idle, so that what a change
    // itself measured can be seen (a test); released, it goes on.
    void holdIdleMeasuring(bool hold);

    // The rows are now `count`; the rows before `firstChanged` keep their
    // heights, the others are measured again.
    void setRows(int count, int firstChanged = 0);
    // One row's height may have changed.
    void rowChanged(int index);
    int count() const { return m_count; }

    // The row's rectangle in the column.
    QRect rowRect(int index) const;
    // Makes and places the row's widget now, wherever the row lies.
    QWidget *ensureRow(int index);
    // The shown part of the column, widened by the margin rows are made in.
    QRect neededRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Heights
    {
        QList<int> heights;
        // The top of each row from the column's top margin, and one more: the end.
        QList<int> tops;
        // Whether each height is measured (not an estimate).
        QList<bool> measured;
    };
    Heights &heightsAt(int width) const;
    int rowWidthAt(int width) const;
    // How far from the top rows are measured at once when there is an estimate.
    int measuredExtent() const;
    // Measures the rows not measured yet at the width (or estimates them,
    // all but the first ones), and the tops.
    void measure(Heights &at, int width) const;
    void setTops(Heights &at) const;
    // Measures the rows of [first, last] that count with their estimate;
    // whether any height changed.
    bool measureRange(Heights &at, int width, int first, int last) const;
    // Measures kIdleRowsPerTurn estimated rows, then the next ones a turn later.
    void refineSome();
    void scheduleRefining(int delayMs) const;
    int currentWidth() const;
    void placeRows();
    void schedulePlacing();
    void place(QWidget *row, int index);

    // The area's viewport (the area itself is never touched again: it may be
    // going while its children, the column among them, still get events).
    QPointer<QWidget> m_viewport;
    QPointer<QScrollBar> m_bar;
    // The area showed the column's end when measured rows changed its height.
    bool m_keepAtEnd = false;
    Measure m_measure;
    MakeRow m_makeRow;
    Measure m_estimate;
    mutable bool m_refiningScheduled = false;
    bool m_idleMeasuringHeld = false;
    int m_spacing = 0;
    int m_trailing = 0;
    int m_defaultWidth = 100;
    int m_count = 0;
    // Per width: the few widths layouts ask at in one pass.
    mutable QHash<int, Heights> m_byWidth;
    PutAway m_putAway;
    QList<int> m_kept;
    QList<QPointer<QWidget>> m_placed;
    // The widest minimum width of the rows placed.
    int m_leastRowWidth = 0;
    bool m_placingScheduled = false;
    // Placing is under way: a call from within it (a row put away hands its
    // focus on, which scrolls the area) places again on a later turn.
    bool m_placing = false;
};
