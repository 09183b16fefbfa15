#include "ui/CardGridView.h"
#include "client/CardPartsModel.h"
#include "support/TestMain.h"

#include <QScrollBar>
#include <QTest>

namespace {

// Cards of two parts each.
class Cards final : public CardPartsModel
{
public:
    Cards(int count, QObject *parent)
        : CardPartsModel(parent)
        , m_count(count)
    {
    }
    QVariant data(const QModelIndex &, int) const override { return {}; }

protected:
    int cardCount() const override { return m_count; }
    int partCount(int) const override { return 2; }

private:
    int m_count;
};

// A block of a fixed height (a leading cell, a footer).
class Block final : public QWidget
{
public:
    explicit Block(int height)
        : m_height(height)
    {
    }
    QSize sizeHint() const override { return QSize(10, m_height); }

private:
    int m_height;
};

// A grid laid out as a test says, its viewport exactly its size; a card's
// parts are its top and bottom halves.
class Grid final : public CardGridView
{
public:
    Grid(Layout layout, int cards)
    {
        setGridLayout(std::move(layout));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(ScrollPerPixel);
        setModel(new Cards(cards, this));
    }

protected:
    QRect partRect(int, int part, const QRect &card) const override
    {
        const int half = card.height() / 2;
        return part == 0 ? card.adjusted(0, 0, 0, -half) : card.adjusted(0, half, 0, 0);
    }
};

// As the scene gallery lays its cards out: as many columns of at least 150
// as fit, a leading cell, a fixed card height.
CardGridView::Layout fitted()
{
    CardGridView::Layout layout;
    layout.minColumnWidth = 150;
    layout.columnSpacing = 12;
    layout.rowSpacing = 10;
    layout.padH = 24;
    layout.padTop = 16;
    layout.leadingCell = true;
    layout.footerTop = 12;
    layout.footerBottom = 16;
    layout.cardHeight = [](int) { return 200; };
    return layout;
}

// As the square lays its cards out: five columns never narrower than 10,
// cards as tall as twice their width.
CardGridView::Layout fixedFive()
{
    CardGridView::Layout layout;
    layout.columns = 5;
    layout.minColumnWidth = 10;
    layout.columnSpacing = 11;
    layout.rowSpacing = 11;
    layout.padH = 24;
    layout.footerTop = 12;
    layout.footerBottom = 16;
    layout.cardHeight = [](int width) { return 2 * width; };
    return layout;
}

void showAt(QWidget &grid, const QSize &size)
{
    grid.resize(size);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
}

} // namespace

class CardGridViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnsFollowTheWidth_data();
    void columnsFollowTheWidth();
    void cardsAndPartsAreFoundWhereTheyLie_data();
    void cardsAndPartsAreFoundWhereTheyLie();
    void leadingCellFooterAndScrollRange();
    void cardsAcrossAPart();
};

void CardGridViewTest::columnsFollowTheWidth_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("columnWidth");
    QTest::addColumn<int>("cardHeight");
    // 800 - 2 * 24 = 752: four columns of at least 150 with 12 between.
    QTest::newRow("fitted, wide") << false << 800 << 4 << (752 - 3 * 12) / 4 << 200;
    QTest::newRow("fitted, just four") << false << 4 * 150 + 3 * 12 + 48 << 4 << 150 << 200;
    QTest::newRow("fitted, one short of four") << false << 4 * 150 + 3 * 12 + 47 << 3 << (4 * 150 + 3 * 12 - 1 - 24) / 3
                                               << 200;
    // Narrower than one column: the one column takes what there is.
    QTest::newRow("fitted, narrow") << false << 100 << 1 << 52 << 200;
    QTest::newRow("fixed, wide") << true << 800 << 5 << (752 - 4 * 11) / 5 << 2 * ((752 - 4 * 11) / 5);
    QTest::newRow("fixed, narrow") << true << 80 << 5 << 10 << 20;
}

void CardGridViewTest::columnsFollowTheWidth()
{
    QFETCH(bool, fixed);
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(int, columnWidth);
    QFETCH(int, cardHeight);
    Grid grid(fixed ? fixedFive() : fitted(), 12);
    showAt(grid, QSize(width, 500));
    QCOMPARE(grid.viewport()->width(), width);
    QCOMPARE(grid.columnCount(), columns);
    QCOMPARE(grid.columnWidth(), columnWidth);
    QCOMPARE(grid.cardHeight(), cardHeight);
}

void CardGridViewTest::cardsAndPartsAreFoundWhereTheyLie_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("scrolled");
    QTest::newRow("fitted") << false << 0;
    QTest::newRow("fitted, scrolled") << false << 130;
    QTest::newRow("fixed") << true << 0;
    QTest::newRow("fixed, scrolled") << true << 170;
}

void CardGridViewTest::cardsAndPartsAreFoundWhereTheyLie()
{
    QFETCH(bool, fixed);
    QFETCH(int, scrolled);
    const int cards = 13;
    CardGridView::Layout layout = fixed ? fixedFive() : fitted();
    Grid grid(layout, cards);
    showAt(grid, QSize(800, 500));
    grid.verticalScrollBar()->setValue(scrolled);
    QCOMPARE(grid.verticalScrollBar()->value(), scrolled);
    const int columns = grid.columnCount();
    const int lead = layout.leadingCell ? 1 : 0;
    const int rowStep = grid.cardHeight() + layout.rowSpacing;
    QAbstractItemModel *model = grid.model();
    for (int row = 0; row < cards; ++row) {
        const QModelIndex card = model->index(row, 0);
        const int cell = row + lead;
        const QRect rect = grid.cardRect(row);
        // Cells left to right, then down; the cards of one row side by side.
        QCOMPARE(rect.left(), layout.padH + (cell % columns) * (grid.columnWidth() + layout.columnSpacing));
        QCOMPARE(rect.top(), layout.padTop + (cell / columns) * rowStep - scrolled);
        QCOMPARE(rect.size(), QSize(grid.columnWidth(), grid.cardHeight()));
        QCOMPARE(grid.visualRect(card), rect);
        QCOMPARE(grid.indexAt(rect.center()), card);
        QCOMPARE(grid.indexAt(rect.topLeft()), card);
        QCOMPARE(grid.indexAt(rect.bottomRight()), card);
        // Between the columns and under the card: no card.
        QVERIFY(!grid.indexAt(rect.topRight() + QPoint(1, 0)).isValid());
        QVERIFY(!grid.indexAt(rect.bottomLeft() + QPoint(0, 1)).isValid());
        // A part lies where its card puts it, and is found as its card.
        const QModelIndex bottom = model->index(1, 0, card);
        QCOMPARE(grid.visualRect(bottom), rect.adjusted(0, rect.height() / 2, 0, 0));
    }
    // Left of the columns, on the leading cell, after the last card.
    QVERIFY(!grid.indexAt(QPoint(layout.padH - 1, grid.cardRect(0).center().y())).isValid());
    if (lead)
        QVERIFY(!grid.indexAt(grid.cardRect(0).center() - QPoint(grid.columnWidth() + layout.columnSpacing, 0)).isValid());
    const QRect last = grid.cardRect(cards - 1);
    QVERIFY(!grid.indexAt(last.center() + QPoint(grid.columnWidth() + layout.columnSpacing, 0)).isValid());
    QVERIFY(!grid.indexAt(last.center() + QPoint(0, rowStep)).isValid());
}

void CardGridViewTest::leadingCellFooterAndScrollRange()
{
    // A leading cell taller than a card makes the first row taller.
    Grid grid(fitted(), 9);
    auto *leading = new Block(260);
    auto *footer = new Block(40);
    grid.setLeadingCell(leading);
    grid.setFooter(footer);
    showAt(grid, QSize(800, 500));
    QCOMPARE(leading->parentWidget(), grid.viewport());
    QCOMPARE(footer->parentWidget(), grid.viewport());
    QCOMPARE(leading->geometry(), QRect(24, 16, grid.columnWidth(), 260));
    // Row 0: the leading cell and three cards; rows 1 and 2 below it.
    QCOMPARE(grid.cardRect(0).top(), 16);
    QCOMPARE(grid.cardRect(3).top(), 16 + 260 + 10);
    QCOMPARE(grid.cardRect(8).top(), 16 + 260 + 10 + 200 + 10);
    QVERIFY(!grid.indexAt(QPoint(grid.cardRect(0).center().x(), 16 + 230)).isValid());
    // The footer under the last row, as wide as the padding leaves.
    const int gridBottom = 16 + 260 + 2 * (10 + 200);
    QCOMPARE(footer->geometry(), QRect(24, gridBottom + 12, 800 - 48, 40));
    QCOMPARE(grid.verticalScrollBar()->maximum(), gridBottom + 12 + 40 + 16 - 500);
    QCOMPARE(grid.verticalScrollBar()->pageStep(), 500);
    // Narrower: two columns, more rows, a longer range.
    grid.resize(500, 500);
    QCOMPARE(grid.columnCount(), 2);
    QCOMPARE(leading->width(), grid.columnWidth());
    QCOMPARE(grid.verticalScrollBar()->maximum(), 16 + 260 + 4 * (10 + 200) + 12 + 40 + 16 - 500);
}

void CardGridViewTest::cardsAcrossAPart()
{
    Grid grid(fixedFive(), 23);
    showAt(grid, QSize(800, 500));
    const int rowStep = grid.cardHeight() + 11;
    // The first rows, down to the one the viewport's bottom reaches.
    QCOMPARE(grid.cardsAcross(grid.viewport()->rect()), std::make_pair(0, (499 / rowStep + 1) * 5 - 1));
    // A band inside the second row; one from the spacing under it into the
    // third (the spacing goes with the row above it).
    QCOMPARE(grid.cardsAcross(QRect(0, rowStep + 5, 800, 10)), std::make_pair(5, 9));
    QCOMPARE(grid.cardsAcross(QRect(0, 2 * rowStep - 5, 800, 10)), std::make_pair(5, 14));
    // Scrolled to the end: the last row holds three cards.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    const std::pair<int, int> shown = grid.cardsAcross(grid.viewport()->rect());
    QCOMPARE(shown.second, 22);
    QVERIFY(grid.cardRect(shown.first).bottom() >= 0);
    QVERIFY(shown.first == 0 || grid.cardRect(shown.first - 5).bottom() < 0);
}

TESSARAN_TEST_MAIN(CardGridViewTest)
#include "tst_cardgridview.moc"
