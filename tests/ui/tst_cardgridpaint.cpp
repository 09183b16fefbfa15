#include "ui/CardGridView.h"
#include "client/DSColor.h"
#include "ui/WidgetPaint.h"
#include "support/PoolThreads.h"
#include "support/TestMain.h"

#include <QHoverEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

namespace {

// A card grid with nothing in it but a long scroll range.
class TallGrid final : public CardGridView
{
public:
    using CardGridView::CardGridView;
    QRect visualRect(const QModelIndex &) const override { return {}; }
    QModelIndex indexAt(const QPoint &) const override { return {}; }

protected:
    void updateGeometries() override
    {
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setRange(0, 20000);
    }
};

} // namespace

class CardGridPaintTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scrollBarIsPaintedOnThePaintingThread();
    void tallCardChromeIsBlendedOnThePaintingThread();
    void scrollBarLooksAsTheStockOne();
};

// A card grid repaints its scroll bar on every frame of a scroll: the bar,
// as tall as the window, is painted without handing a fill to the pool.
void CardGridPaintTest::scrollBarIsPaintedOnThePaintingThread()
{
    const PoolThreadWatch threads;
    TallGrid grid;
    grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid.resize(400, 1200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    for (const int value : {0, 7000, 20000}) {
        grid.verticalScrollBar()->setValue(value);
        const QImage bar = grid.verticalScrollBar()->grab().toImage();
        QCOMPARE(bar.height(), grid.verticalScrollBar()->height());
        QVERIFY(bar.height() > 1000);
    }
    QCOMPARE(threads.started(), 0);
}

// A tall card's cached look (fill and outline) is blended in bands.
void CardGridPaintTest::tallCardChromeIsBlendedOnThePaintingThread()
{
    const PoolThreadWatch threads;
    QImage image(400, 1300, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    const QRectF card(20, 20, 300, 1200);
    WidgetPaint::paintCard(painter, card, 12, DSColor::white());
    WidgetPaint::strokeRoundedRect(painter, card, 12, DSColor::brand(), 2);
    painter.end();
    QCOMPARE(image.pixel(card.center().toPoint()), qRgb(255, 255, 255));
    QVERIFY(image.pixel(QPoint(21, 600)) != qRgb(255, 255, 255));
    QCOMPARE(threads.started(), 0);
}

// The bands paint the pixels of the stock scroll bar.
void CardGridPaintTest::scrollBarLooksAsTheStockOne()
{
    // Side by side in one window (the same palette and window state).
    QWidget window;
    window.resize(800, 1200);
    auto *grid = new TallGrid(&window);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setGeometry(0, 0, 400, 1200);
    auto *stock = new QScrollBar(Qt::Vertical, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = grid->verticalScrollBar();
    bar->setValue(7000);
    stock->setRange(bar->minimum(), bar->maximum());
    stock->setPageStep(bar->pageStep());
    stock->setValue(bar->value());
    stock->setGeometry(QRect(QPoint(500, 0), bar->size()));
    // Neither under the pointer.
    for (QScrollBar *each : {bar, stock}) {
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(-1, -1));
        QCoreApplication::sendEvent(each, &leave);
    }
    const QImage expected = stock->grab().toImage();
    QCOMPARE(bar->grab().toImage().convertToFormat(expected.format()), expected);
}

TESSARAN_TEST_MAIN(CardGridPaintTest)
#include "tst_cardgridpaint.moc"
