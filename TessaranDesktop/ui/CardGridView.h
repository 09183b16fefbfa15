#pragma once

#include <QAbstractItemView>
#include <QPointer>

#include <functional>
#include <utility>

// A vertically scrolling grid of painted cards over a list model (a card per
// row of the model's top level): no selection, no keyboard cursor, no
// sideways scrolling. The grid lays the cards out in columns as its
// subclass configures it (a fixed count or as many as fit, spacing, padding,
// the cards' height at the column width), optionally after a leading cell (a
// widget in the first cell) and followed by a footer (a widget under the
// last row, as wide as the padding leaves); it places those two, answers
// visualRect and indexAt and sizes the scroll range. Subclasses paint the
// cards and place the rectangles of a card's parts.
class CardGridView : public QAbstractItemView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardGridView)

public:
    struct Layout
    {
        // A fixed number of columns; 0: as many columns of at least
        // minColumnWidth as fit, at least one.
        int columns = 0;
        // The narrowest a column gets: fixed columns never narrower; the one
        // fitted column of a view narrower than this takes what there is.
        int minColumnWidth = 1;
        int columnSpacing = 0;
        int rowSpacing = 0;
        // Left and right of the columns, and above the first row.
        int padH = 0;
        int padTop = 0;
        // The first cell is the leading cell's (setLeadingCell); the cards
        // follow it. The first row is as tall as the taller of the two.
        bool leadingCell = false;
        // Between the last row and the footer, and under the footer.
        int footerTop = 0;
        int footerBottom = 0;
        // A card's height at a column width.
        std::function<int(int columnWidth)> cardHeight;
    };

    // The vertical scroll bar's fills are kept on the painting thread
    // (keepScrollBarPaintOnThread): it repaints on every frame of a scroll.
    explicit CardGridView(QWidget *parent = nullptr);

    // Scrolls just far enough for the card (or the card a part row belongs
    // to) to show whole.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // The widget in the first cell and the block after the last row (placed
    // by the grid, their parent becomes the viewport).
    void setLeadingCell(QWidget *cell);
    void setFooter(QWidget *footer);
    QWidget *footer() const { return m_footer; }

    int columnCount() const { return m_columns; }
    int columnWidth() const { return m_columnWidth; }
    int cardHeight() const;
    // A card's rectangle in viewport coordinates.
    QRect cardRect(int row) const;
    // The first and last cards of the rows that reach into a part of the
    // viewport (last < first: none).
    std::pair<int, int> cardsAcross(const QRect &area) const;
    // The rows painted by the last paint.
    const QList<int> &paintedRows() const { return m_painted; }

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;

protected:
    // Taken on the next updateGeometries (setting the model runs one).
    void setGridLayout(Layout layout);
    // The rectangle of a card's part (a child row of the card's index), in
    // viewport coordinates; none by default.
    virtual QRect partRect(int row, int part, const QRect &card) const;
    // The column width changed (before the scroll range follows).
    virtual void columnWidthChanged() {}
    // The columns were laid out again and the scroll range set: the widgets
    // over the cards follow. By default the leading cell and the footer are
    // placed (placeCells).
    virtual void laidOut();
    void placeCells();
    // Paints the cards the event's region reaches through the item delegate,
    // top to bottom (paintedRows).
    void paintCards(QPaintEvent *event);

    // Lays the columns out for the viewport's width and sizes the scroll
    // range to the content's height.
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;

    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }

private:
    // Puts a leading cell or a footer on the viewport, shown, and lays the
    // grid out again.
    void adopt(QWidget *widget);
    int cardCount() const;
    int leadingHeight() const;
    int firstRowHeight() const;
    int gridHeight() const;
    int footerWidth() const;
    int footerHeight() const;
    // The top of a row of the grid from the grid's top, and the row a height
    // from the grid's top falls in.
    int rowTop(int gridRow) const;
    int rowAt(int y) const;
    QRect cellRect(int cell, int height) const;
    void fitColumns();

    Layout m_layout;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_footer;
    int m_columns = 0;
    int m_columnWidth = 0;
    QList<int> m_painted;
};
