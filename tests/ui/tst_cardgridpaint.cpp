#include "ui/CardGridView.h"
#include "client/DSColor.h"
#include "ui/ScrollBarPaint.h"
#include "ui/WidgetPaint.h"
#include "support/PoolThreads.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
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
        verticalScrollBar()->setRange(0, range);
    }

public:
    int range = 20000;
};

} // namespace

class CardGridPaintTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scrollBarIsPaintedOnThePaintingThread();
    void tallCardChromeIsBlendedOnThePaintingThread();
    void wideBarIsPaintedOnThePaintingThread();
    void scrollBarLooksAsTheStockOne_data();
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

// A bar along the width (the accounts list's) is repainted with every
// relayout of its list while it shows the same: it lays its last look down
// again, without handing a fill to the pool. Its pixels are the stock bar's.
void CardGridPaintTest::wideBarIsPaintedOnThePaintingThread()
{
    QWidget window;
    window.resize(1300, 200);
    auto *bar = new QScrollBar(Qt::Horizontal, &window);
    auto *stock = new QScrollBar(Qt::Horizontal, &window);
    keepScrollBarPaintOnThread(bar);
    for (QScrollBar *each : {bar, stock}) {
        each->setRange(0, 40);
        each->setPageStep(1000);
        each->setValue(20);
    }
    bar->setGeometry(0, 0, 1280, 14);
    stock->setGeometry(0, 100, 1280, 14);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QScrollBar *each : {stock, bar}) {
        QTest::mouseMove(&window, each->geometry().center());
        QTest::mouseMove(&window, QPoint(640, 60));
    }
    const QImage expected = stock->grab().toImage();
    QCOMPARE(bar->grab().toImage().convertToFormat(expected.format()), expected);
    const PoolThreadWatch threads;
    const QImage again = bar->grab().toImage();
    QCOMPARE(threads.started(), 0);
    QCOMPARE(again.convertToFormat(expected.format()), expected);
}

// The bar paints the pixels of the stock scroll bar: at each end and in the
// middle, under the pointer and pressed, and again after its size and then
// its value change (what it keeps is painted anew for each). It takes the
// presses the stock bar takes and no other: the right button's (which opens
// the bar's menu, whose release the bar never sees), a press on a bar with
// no range; a double click's second press is a press; a dragged handle stays
// pressed off it; a bar hidden while pressed is shown raised.
void CardGridPaintTest::scrollBarLooksAsTheStockOne_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("control"); // QStyle::SubControl under the pointer, or pressed
    QTest::addColumn<int>("button"); // the Qt::MouseButton pressed there, or none
    QTest::addColumn<int>("range"); // the bar's maximum (its minimum is 0)
    QTest::addColumn<int>("clicks"); // 2: pressed as the second press of a double click
    QTest::addColumn<int>("dragTo"); // the QStyle::SubControl the held pointer moves to, or none
    QTest::addColumn<bool>("hidden"); // hidden and shown again while pressed
    const int none = int(QStyle::SC_None);
    const int handle = int(QStyle::SC_ScrollBarSlider);
    const int left = int(Qt::LeftButton);
    const int noButton = int(Qt::NoButton);
    QTest::newRow("middle") << 7000 << none << noButton << 20000 << 1 << none << false;
    QTest::newRow("top") << 0 << none << noButton << 20000 << 1 << none << false;
    QTest::newRow("bottom") << 20000 << none << noButton << 20000 << 1 << none << false;
    QTest::newRow("handle under the pointer") << 7000 << handle << noButton << 20000 << 1 << none << false;
    QTest::newRow("handle pressed") << 7000 << handle << left << 20000 << 1 << none << false;
    QTest::newRow("step button pressed")
        << 0 << int(QStyle::SC_ScrollBarAddLine) << left << 20000 << 1 << none << false;
    QTest::newRow("groove under the pointer")
        << 20000 << int(QStyle::SC_ScrollBarAddPage) << noButton << 20000 << 1 << none << false;
    QTest::newRow("handle, right button") << 7000 << handle << int(Qt::RightButton) << 20000 << 1 << none << false;
    QTest::newRow("step button, right button")
        << 0 << int(QStyle::SC_ScrollBarAddLine) << int(Qt::RightButton) << 20000 << 1 << none << false;
    QTest::newRow("groove, middle button")
        << 0 << int(QStyle::SC_ScrollBarAddPage) << int(Qt::MiddleButton) << 20000 << 1 << none << false;
    QTest::newRow("no range, handle pressed") << 0 << handle << left << 0 << 1 << none << false;
    QTest::newRow("no range, step button pressed")
        << 0 << int(QStyle::SC_ScrollBarAddLine) << left << 0 << 1 << none << false;
    QTest::newRow("handle, double click") << 7000 << handle << left << 20000 << 2 << none << false;
    QTest::newRow("handle dragged onto the step button")
        << 0 << handle << left << 20000 << 1 << int(QStyle::SC_ScrollBarSubLine) << false;
    QTest::newRow("handle pressed, hidden and shown") << 7000 << handle << left << 20000 << 1 << none << true;
}

void CardGridPaintTest::scrollBarLooksAsTheStockOne()
{
    QFETCH(int, value);
    QFETCH(int, control);
    QFETCH(int, button);
    QFETCH(int, range);
    QFETCH(int, clicks);
    QFETCH(int, dragTo);
    QFETCH(bool, hidden);
    const auto mouseButton = Qt::MouseButton(button);
    // Side by side in one window (the same palette and window state).
    QWidget window;
    window.resize(800, 1200);
    auto *grid = new TallGrid(&window);
    grid->range = range;
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setGeometry(0, 0, 400, 1200);
    auto *stock = new QScrollBar(Qt::Vertical, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = grid->verticalScrollBar();

    // Looks at another size and at another value first, which the bar keeps.
    bar->setValue(13000);
    QVERIFY(!bar->grab().isNull());
    grid->setGeometry(0, 0, 400, 1100);
    QVERIFY(!bar->grab().isNull());
    bar->setValue(value);
    QCOMPARE(bar->maximum(), range);

    stock->setRange(bar->minimum(), bar->maximum());
    stock->setPageStep(bar->pageStep());
    stock->setValue(bar->value());
    stock->setGeometry(QRect(QPoint(500, 0), bar->size()));
    // The pointer over control of each bar in turn (or away from both), as
    // the window system moves it, then pressed there when asked.
    const auto pointAt = [](QScrollBar *each, int part) {
        QStyleOptionSlider option;
        option.initFrom(each);
        option.orientation = Qt::Vertical;
        option.minimum = each->minimum();
        option.maximum = each->maximum();
        option.sliderPosition = each->sliderPosition();
        option.sliderValue = each->value();
        option.pageStep = each->pageStep();
        option.singleStep = each->singleStep();
        return each->style()
            ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SubControl(part), each)
            .center();
    };
    // Over each bar and away first: the window's first pointer position is
    // wherever the last test left it.
    for (QScrollBar *each : {stock, bar}) {
        QTest::mouseMove(&window, each->geometry().center());
        QTest::mouseMove(&window, QPoint(450, 600));
    }
    QList<QImage> looks;
    for (QScrollBar *each : {stock, bar}) {
        QPoint at;
        if (control == QStyle::SC_None) {
            QTest::mouseMove(&window, QPoint(450, 600));
        } else {
            at = pointAt(each, control);
            QTest::mouseMove(&window, each->mapTo(&window, at));
        }
        if (mouseButton != Qt::NoButton) {
            if (clicks == 2) {
                QTest::mouseClick(each, mouseButton, Qt::NoModifier, at);
                // The second press of a double click comes as one event.
                QMouseEvent second(QEvent::MouseButtonDblClick, at, each->mapToGlobal(at), mouseButton,
                                   mouseButton, Qt::NoModifier);
                QApplication::sendEvent(each, &second);
            } else {
                QTest::mousePress(each, mouseButton, Qt::NoModifier, at);
            }
            if (dragTo != QStyle::SC_None) {
                at = pointAt(each, dragTo);
                QMouseEvent drag(QEvent::MouseMove, at, each->mapToGlobal(at), Qt::NoButton, mouseButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(each, &drag);
            }
            if (hidden) {
                each->hide();
                each->show();
            }
        }
        looks.append(each->grab().toImage());
        if (mouseButton != Qt::NoButton)
            QTest::mouseRelease(each, mouseButton, Qt::NoModifier, at);
    }
    QCOMPARE(bar->value(), stock->value());
    QCOMPARE(looks.at(1).convertToFormat(looks.at(0).format()), looks.at(0));
}

TESSARAN_TEST_MAIN(CardGridPaintTest)
#include "tst_cardgridpaint.moc"
