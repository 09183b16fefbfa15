#include "client/CancelToken.h"
#include "client/DSColor.h"
#include "ui/SquareThumb.h"
#include "ui/WidgetPaint.h"
#include "scripted/MockLoginService.h"
#include "shell/LoginService.h"
#include "shell/LoginView.h"
#include "shell/LoginViewModel.h"
#include "shell/MainWindow.h"
#include "shell/SidebarWidgets.h"
#include "shell/TessaranApp.h"
#include "support/FakeClock.h"
#include "support/PoolThreads.h"
#include "support/TestMain.h"

#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

// A login service that never answers; the view stays in its first phase.
class SilentLogin final : public LoginService
{
public:
    QCoro::Task<QRCodeSession> getQRCode() override
    {
        co_await yieldToEventLoop();
        co_return QRCodeSession{};
    }
    QCoro::Task<QRPollResult> pollStatus(QString, QString) override
    {
        co_await yieldToEventLoop();
        co_return QRPollResult{};
    }
};

} // namespace

class FirstPaintTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loginScreenIsPaintedOnTheMainThreadAlone();
    void largeFillsStayOnThePaintingThread_data();
    void largeFillsStayOnThePaintingThread();
    void enterpriseAvatarIsPaintedOnThePaintingThread();
    void loginCodeIsPaintedOnThePaintingThread();
    void tellsOnceWhenTheWindowIsPainted();
    void ignoresOtherWindows();
    void tellsAfterTheFallbackWhenNeverPainted();
    void windowMadeBeforeItsContent();
    void loginViewCoversTheWindowBackground();
    void watchSeesAFillHandedToThePool();
};

// The login screen's first frame (backdrop, card, shadows, QR tile) starts no
// paint threads and waits for none: every large fill is made in bands the
// raster engine keeps on the calling thread.
void FirstPaintTest::loginScreenIsPaintedOnTheMainThreadAlone()
{
    const PoolThreadWatch threads;
    LoginViewModel vm(std::make_shared<SilentLogin>(), &Clock::system());
    QWidget window;
    auto *view = new LoginView(vm, LoginView::Art{}, &window);
    view->setGeometry(QRect(QPoint(0, 0), MainWindow::contentDefault));
    window.resize(MainWindow::contentDefault);
    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());
    QCOMPARE(threads.started(), 0);
}

// Each fill the views make over many lines, painted large.
void FirstPaintTest::largeFillsStayOnThePaintingThread_data()
{
    QTest::addColumn<int>("fill");
    QTest::newRow("diagonal gradient") << 0;
    QTest::newRow("vertical gradient") << 1;
    QTest::newRow("square cover placeholder") << 2;
    QTest::newRow("soft shadow") << 3;
    QTest::newRow("translucent colour") << 4;
}

void FirstPaintTest::largeFillsStayOnThePaintingThread()
{
    QFETCH(int, fill);
    const PoolThreadWatch threads;
    QImage image(700, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRect area = image.rect().adjusted(40, 40, -40, -40);
    switch (fill) {
    case 0:
    case 1: {
        QLinearGradient gradient(area.topLeft(), fill == 0 ? area.bottomRight() : area.bottomLeft());
        gradient.setColorAt(0, DSColor::brand());
        gradient.setColorAt(1, DSColor::brandTint());
        WidgetPaint::fillRectKeptOnThread(painter, area, gradient);
        break;
    }
    case 2:
        SquareThumb::paintCover(painter, area, SquareThumb::CoverMode::scripted, QImage(), 3);
        break;
    case 3:
        WidgetPaint::paintSoftShadow(painter, area.adjusted(30, 30, -30, -30), 14, DSColor::ink(), 0.3, 30,
                                     QPointF(0, 24));
        break;
    default: {
        QColor veil = DSColor::ink();
        veil.setAlphaF(0.3f);
        WidgetPaint::fillRectKeptOnThread(painter, area, veil);
        break;
    }
    }
    painter.end();
    QVERIFY(image.pixel(area.center()) != qRgb(255, 255, 255));
    QCOMPARE(threads.started(), 0);
}

// The QR code, drawn inside the tile's rounded clip, and the sidebar's
// gradient avatar start no paint threads when painted (the code's decode runs
// in a pool of the program's own, before the paint).
void FirstPaintTest::loginCodeIsPaintedOnThePaintingThread()
{
    MockLoginService::Flags hold;
    hold.holdQR = true;
    LoginViewModel vm(std::make_shared<MockLoginService>(hold), &Clock::system());
    QWidget window;
    auto *view = new LoginView(vm, LoginView::Art{}, &window);
    view->setGeometry(QRect(QPoint(0, 0), MainWindow::contentDefault));
    window.resize(MainWindow::contentDefault);
    vm.start();
    QTRY_VERIFY(!vm.qrImage().isNull());
    const PoolThreadWatch threads;
    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());
    QCOMPARE(threads.started(), 0);
}

void FirstPaintTest::enterpriseAvatarIsPaintedOnThePaintingThread()
{
    EnterpriseAvatar avatar(26, 11);
    avatar.setName(QStringLiteral("测试企业"));
    const PoolThreadWatch threads;
    const QImage shot = avatar.grab().toImage();
    QVERIFY(shot.pixelColor(13, 13).alpha() > 0);
    QCOMPARE(threads.started(), 0);
}

void FirstPaintTest::tellsOnceWhenTheWindowIsPainted()
{
    QWidget window;
    window.resize(300, 200);
    auto *child = new QWidget(&window);
    child->resize(100, 100);
    FakeClock clock;
    FirstPaintWatch watch(&window, clock);
    QSignalSpy painted(&watch, &FirstPaintWatch::painted);
    QCOMPARE(painted.count(), 0);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(painted.count(), 1);

    // Later paints say nothing more, nor does the fallback.
    QCOMPARE(clock.pendingCount(), 0);
    window.repaint();
    child->repaint();
    clock.advance(FirstPaintWatch::fallbackMs);
    QCOMPARE(painted.count(), 1);
}

void FirstPaintTest::ignoresOtherWindows()
{
    QWidget watched;
    QWidget other;
    other.resize(200, 100);
    FakeClock clock;
    FirstPaintWatch watch(&watched, clock);
    QSignalSpy painted(&watch, &FirstPaintWatch::painted);

    // However long showing the other window takes.
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(painted.count(), 0);
}

// A window never exposed still gets its launch work, once, after the
// fallback; a watch that goes before it leaves nothing behind.
void FirstPaintTest::tellsAfterTheFallbackWhenNeverPainted()
{
    QWidget window;
    FakeClock clock;
    FirstPaintWatch watch(&window, clock);
    QSignalSpy painted(&watch, &FirstPaintWatch::painted);
    clock.advance(FirstPaintWatch::fallbackMs - 1);
    QCOMPARE(painted.count(), 0);
    clock.advance(1);
    QCOMPARE(painted.count(), 1);
    clock.advance(FirstPaintWatch::fallbackMs);
    QCOMPARE(painted.count(), 1);
    QCOMPARE(clock.pendingCount(), 0);

    {
        FirstPaintWatch gone(&window, clock);
        QCOMPARE(clock.pendingCount(), 1);
    }
    QCOMPARE(clock.pendingCount(), 0);
    clock.advance(FirstPaintWatch::fallbackMs);
}

void FirstPaintTest::windowMadeBeforeItsContent()
{
    MainWindow window;
    QVERIFY(window.checkForUpdatesAction());
    QCOMPARE(window.quitAction()->text(), QStringLiteral("退出Quellit企业版"));
    QVERIFY(!window.centralWidget());

    auto *content = new QWidget;
    window.setContent(content);
    QCOMPARE(window.centralWidget(), content);
    QCOMPARE(content->minimumSize(), MainWindow::contentMinimum);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setContentSize(MainWindow::contentDefault);
    QTRY_COMPARE(window.contentSize(), MainWindow::contentDefault);
}

// The view is marked opaque, so the window's background is not painted under
// it: it must cover every pixel itself (its backdrop, never the red below).
void FirstPaintTest::loginViewCoversTheWindowBackground()
{
    LoginViewModel vm(std::make_shared<SilentLogin>(), &Clock::system());
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto *view = new LoginView(vm, LoginView::Art{}, &window);
    view->setGeometry(0, 0, 1200, 780);
    window.resize(1200, 780);
    QVERIFY(view->testAttribute(Qt::WA_OpaquePaintEvent));

    const QImage shot = window.grab().toImage();
    for (const QPoint &point : {QPoint(2, 2), QPoint(1197, 777), QPoint(600, 20)}) {
        const QColor color = shot.pixelColor(point);
        QVERIFY2(color.green() > 230 && color.blue() > 230, qPrintable(color.name()));
    }
}

// The stock fill of a large gradient is handed to Qt's pool: the watch the
// tests above rely on sees it.
void FirstPaintTest::watchSeesAFillHandedToThePool()
{
    if (QThread::idealThreadCount() < 2)
        QSKIP("one core: the raster engine fills on the calling thread");
    const PoolThreadWatch threads;
    QImage image(700, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QLinearGradient gradient(QPointF(0, 0), QPointF(700, 900));
    gradient.setColorAt(0, DSColor::brand());
    gradient.setColorAt(1, DSColor::brandTint());
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QVERIFY(threads.started() > 0);
}

TESSARAN_TEST_MAIN(FirstPaintTest)
#include "tst_first_paint.moc"
