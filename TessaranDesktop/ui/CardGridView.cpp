/*
 * Lays the model's top-level rows out as a grid of equal cards and converts between rows, cells
 * and scrolled pixels. updateGeometries drives it: fitColumns sets the column count and width, the
 * content height and scroll range follow, and laidOut then places the widgets. Positions are
 * worked out from the top of the content; the scroll offset is subtracted to reach the viewport
 * and added back for hit tests. A leading cell takes cell 0 and moves each card on by one.
 */
#include "ui/CardGridView.h"

#include "ui/ScrollBarPaint.h"

#include <QAbstractItemDelegate>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

CardGridView::CardGridView(QWidget *parent)
    : QAbstractItemView(parent)
{
    keepScrollBarPaintOnThread(verticalScrollBar());
    // Its cards answer the pointer only: no stop of the Tab chain.
    setFocusPolicy(Qt::ClickFocus);
}

void CardGridView::setGridLayout(Layout layout)
{
    m_layout = std::move(layout);
}

void CardGridView::scrollTo(const QModelIndex &index, ScrollHint)
{
    if (!index.isValid())
        return;
    const QRect rect = visualRect(index.parent().isValid() ? index.parent() : index);
    // The rectangle is relative to the viewport, so adding the offset gives a scroll value: offset
    // 200 and top -30 scroll to 170.
    if (rect.top() < 0)
        verticalScrollBar()->setValue(verticalOffset() + rect.top());
    else if (rect.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalOffset() + rect.bottom() - viewport()->height());
}

void CardGridView::setLeadingCell(QWidget *cell)
{
    m_leading = cell;
    adopt(cell);
}

void CardGridView::setFooter(QWidget *footer)
{
    m_footer = footer;
    adopt(footer);
}

void CardGridView::adopt(QWidget *widget)
{
    // Changing the parent hides a widget, so it is shown again below. The widget must not be null.
    if (widget->parentWidget() != viewport())
        widget->setParent(viewport());
    widget->show();
    updateGeometries();
}

int CardGridView::cardCount() const
{
    return model() ? model()->rowCount() : 0;
}

int CardGridView::cardHeight() const
{
    return m_layout.cardHeight ? m_layout.cardHeight(m_columnWidth) : 0;
}

int CardGridView::leadingHeight() const
{
    return m_leading ? std::max(m_leading->sizeHint().height(), m_leading->minimumSizeHint().height()) : 0;
}

int CardGridView::firstRowHeight() const
{
    return m_layout.leadingCell ? std::max(leadingHeight(), cardHeight()) : cardHeight();
}

int CardGridView::gridHeight() const
{
    const int cells = (m_layout.leadingCell ? 1 : 0) + cardCount();
    if (m_columns <= 0 || cells == 0)
        return 0;
    // Rounded up: 7 cells in 3 columns make 3 rows.
    const int rows = (cells + m_columns - 1) / m_columns;
    return firstRowHeight() + (rows - 1) * (cardHeight() + m_layout.rowSpacing);
}

int CardGridView::footerWidth() const
{
    return std::max(1, viewport()->width() - 2 * m_layout.padH);
}

int CardGridView::footerHeight() const
{
    if (!m_footer)
        return 0;
    return m_footer->hasHeightForWidth() ? m_footer->heightForWidth(footerWidth()) : m_footer->sizeHint().height();
}

int CardGridView::rowTop(int gridRow) const
{
    if (gridRow <= 0)
        return 0;
    // Only the first row may differ in height. With a first row of 120, cards of 100 and spacing
    // 10, row 2 starts at 120 + 10 + 110 = 240.
    return firstRowHeight() + m_layout.rowSpacing + (gridRow - 1) * (cardHeight() + m_layout.rowSpacing);
}

int CardGridView::rowAt(int y) const
{
    // The spacing under a row counts as part of that row: with the sizes above, 125 falls in row 0
    // and 235 in row 1.
    const int below = y - firstRowHeight() - m_layout.rowSpacing;
    if (below < 0)
        return 0;
    // At least 1, as cards without height or spacing would divide by zero.
    return 1 + below / std::max(1, cardHeight() + m_layout.rowSpacing);
}

QRect CardGridView::cellRect(int cell, int height) const
{
    if (m_columns <= 0)
        return {};
    const int column = cell % m_columns;
    return QRect(m_layout.padH + column * (m_columnWidth + m_layout.columnSpacing),
                 m_layout.padTop + rowTop(cell / m_columns) - verticalOffset(), m_columnWidth, height);
}

QRect CardGridView::cardRect(int row) const
{
    return cellRect(row + (m_layout.leadingCell ? 1 : 0), cardHeight());
}

std::pair<int, int> CardGridView::cardsAcross(const QRect &area) const
{
    if (m_columns <= 0)
        return {0, -1};
    const int leading = m_layout.leadingCell ? 1 : 0;
    const int origin = m_layout.padTop - verticalOffset();
    const int first = rowAt(std::max(0, area.top() - origin)) * m_columns - leading;
    const int last = (rowAt(std::max(0, area.bottom() - origin)) + 1) * m_columns - 1 - leading;
    // A leading cell makes first -1 in the top row, and the last row may be partly filled, so both
    // ends are clamped. With 3 columns and a leading cell, grid rows 0 and 1 hold cards 0 to 4.
    return {std::max(0, first), std::min(cardCount() - 1, last)};
}

QRect CardGridView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    if (!index.parent().isValid())
        return cardRect(index.row());
    const int row = index.parent().row();
    return partRect(row, index.row(), cardRect(row));
}

QRect CardGridView::partRect(int, int, const QRect &) const
{
    return {};
}

// The inverse of cardRect: padding, spacing, the leading cell and empty cells give an invalid
// index. It finds cards, not their parts.
QModelIndex CardGridView::indexAt(const QPoint &point) const
{
    if (m_columns <= 0)
        return {};
    const int x = point.x() - m_layout.padH;
    const int y = point.y() + verticalOffset() - m_layout.padTop;
    if (x < 0 || y < 0)
        return {};
    const int columnStep = m_columnWidth + m_layout.columnSpacing;
    const int column = x / columnStep;
    // The step includes the spacing after a column: with width 100 and spacing 10, x 215 is 105
    // into column 1, past its card.
    if (column >= m_columns || x - column * columnStep >= m_columnWidth)
        return {};
    const int height = cardHeight();
    int gridRow = 0;
    int inside = y;
    if (y >= firstRowHeight()) {
        // Below the first row: in the spacing under it, or in a later row.
        const int below = y - firstRowHeight() - m_layout.rowSpacing;
        if (below < 0)
            return {};
        const int rowStep = std::max(1, height + m_layout.rowSpacing);
        gridRow = 1 + below / rowStep;
        inside = below % rowStep;
    }
    const int row = gridRow * m_columns + column - (m_layout.leadingCell ? 1 : 0);
    // A negative row is the leading cell. The height test rejects the spacing between rows and the
    // space under a card beside a taller leading cell.
    if (row < 0 || inside >= height || row >= cardCount())
        return {};
    return model()->index(row, 0);
}

void CardGridView::fitColumns()
{
    const int available = std::max(0, viewport()->width() - 2 * m_layout.padH);
    const int spacing = m_layout.columnSpacing;
    const bool fixed = m_layout.columns > 0;
    // The last column needs no spacing after it, so one is added before dividing: 500 available,
    // minimum 150 and spacing 10 give 510 / 160 = 3 columns, each (500 - 20) / 3 = 160 wide.
    m_columns = fixed ? m_layout.columns : std::max(1, (available + spacing) / (m_layout.minColumnWidth + spacing));
    const int width = std::max(fixed ? m_layout.minColumnWidth : 1, (available - (m_columns - 1) * spacing) / m_columns);
    if (width == m_columnWidth)
        return;
    m_columnWidth = width;
    columnWidthChanged();
}

void CardGridView::placeCells()
{
    if (m_leading)
        m_leading->setGeometry(cellRect(0, leadingHeight()));
    if (m_footer)
        m_footer->setGeometry(m_layout.padH, m_layout.padTop + gridHeight() + m_layout.footerTop - verticalOffset(),
                              footerWidth(), footerHeight());
}

void CardGridView::laidOut()
{
    placeCells();
}

void CardGridView::paintCards(QPaintEvent *event)
{
    // Cleared before the early return, so an empty grid does not report the rows of an earlier
    // paint.
    m_painted.clear();
    if (cardCount() == 0 || m_columns <= 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const auto [first, last] = cardsAcross(event->rect());
    for (int row = first; row <= last; ++row) {
        option.rect = cardRect(row);
        // The range comes from the region's bounding rectangle, which can hold cards that none of
        // the region's pieces touch.
        if (!event->region().intersects(option.rect))
            continue;
        m_painted.append(row);
        itemDelegate()->paint(&painter, option, model()->index(row, 0));
    }
}

void CardGridView::updateGeometries()
{
    // Columns come first because the heights depend on their width. laidOut comes after setRange,
    // which may clamp the scroll value that the placing reads.
    fitColumns();
    const int content =
        m_layout.padTop + gridHeight() + m_layout.footerTop + footerHeight() + m_layout.footerBottom;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    laidOut();
    QAbstractItemView::updateGeometries();
}

void CardGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

QModelIndex CardGridView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    // Keeps the current index where it is, whatever the key.
    return currentIndex();
}

int CardGridView::verticalOffset() const
{
    return verticalScrollBar()->value();
}
