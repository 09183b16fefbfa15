/*
 * Drives the login screen as a user would see it, with a login service whose answers each case
 * sets and a fake clock. Screen ties the service, the view model and the view together; a case
 * scripts the answers, calls start(), waits for a phase and then reads the widgets, which it finds
 * by object name. The service yields before it answers, so the loading phase can be seen right
 * after start() while later phases have to be waited for. The last cases leave the phases alone
 * and check the artwork and the layout.
 */
#include "ShellTestSupport.h"
#include "client/DSColor.h"
#include "shell/LoginArt.h"
#include "shell/LoginService.h"
#include "shell/LoginView.h"
#include "shell/LoginViewModel.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes a blank code image, white all over, so that qrPhase() knows which colour to expect in the
// middle. QBuffer writes straight into the byte array, which is complete once save() returns.
QString pngBase64()
{
    QImage image(QSize(21, 21), QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Session and poll outcomes chosen by the test.
class ScriptedLogin final : public LoginService
{
public:
    // Counts every session asked for, including those that end in sessionError.
    int sessions = 0;
    // Stays in force until a test resets it, so each session asked for meanwhile fails.
    std::optional<APIError> sessionError;
    QString qrcode = pngBase64();
    // Taken from the front, one per poll. Once the list is empty, polls answer pending.
    QList<std::variant<QRPollResult, APIError>> answers;

    QCoro::Task<QRCodeSession> getQRCode() override
    {
        ++sessions;
        // A QCoro task starts running as soon as it is called. Without this yield the session
        // could be ready before start() returned, and loadingPhase() would have nothing to see.
        co_await yieldToEventLoop();
        if (sessionError)
            throw *sessionError;
        co_return QRCodeSession{qrcode, QString::fromUtf8("st"), QString::fromUtf8("se")};
    }
    QCoro::Task<QRPollResult> pollStatus(QString, QString) override
    {
        co_await yieldToEventLoop();
        if (answers.isEmpty())
            co_return QRPollResult{QString::fromUtf8("pending"), std::nullopt};
        // The answer leaves the list before it is thrown or returned, so a scripted error strikes
        // one poll only.
        auto next = answers.takeFirst();
        if (auto *error = std::get_if<APIError>(&next))
            throw *error;
        co_return std::get<QRPollResult>(next);
    }
};

// The order of the members matters: the clock and the service are built before the view model that
// receives them, and the view comes last. Destruction runs the other way, so the view goes before
// the model it shows.
struct Screen
{
    FakeClock clock;
    std::shared_ptr<ScriptedLogin> login = std::make_shared<ScriptedLogin>();
    LoginViewModel vm{login, &clock};
    LoginView view;

    explicit Screen(LoginView::Art art = {})
        : view(vm, std::move(art))
    {
        // cardPlacement() computes its positions from this size. The window has to be shown as
        // well, because isVisible() is false for every child of a hidden window.
        view.resize(1200, 780);
        view.show();
    }

    QLabel *status() { return findByName<QLabel>(&view, QStringLiteral("login.status")); }
    QAbstractButton *refresh() { return findByName<QAbstractButton>(&view, QStringLiteral("login.refresh")); }
    QWidget *progress() { return findByName(&view, QStringLiteral("login.progress")); }
    bool waitFor(LoginPhase::Kind kind)
    {
        // Runs the event loop until the phase has the wanted kind, and gives false after 60000 ms.
        // Only the kind is compared, so details such as an error's text need their own check.
        return QTest::qWaitFor([&] { return vm.phase().kind == kind; }, 60000);
    }
};

QColor textColor(QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

QImage solid(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

} // namespace

class LoginViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lets flows that were suspended when their test ended run to their end.
    void cleanup() { Settle::drain(); }
    void fixedTexts();
    void loadingPhase();
    void qrPhase();
    void scannedPhase();
    void expiredPhaseAndRefreshAnywhere();
    void failedPhase_data();
    void failedPhase();
    void refreshFromTheKeyboard_data();
    void refreshFromTheKeyboard();
    void undecodableCodeKeepsTheIndicator();
    void artFallbacks();
    void artPresent();
    void artImageSizes();
    void cardPlacement();
};

// The texts are read without start(), so they have to be there before any session exists.
void LoginViewTest::fixedTexts()
{
    Screen s;
    QWidget *card = findByName(&s.view, QStringLiteral("login.qrcard"));
    QVERIFY(card);
    QCOMPARE(card->width(), 360);
    QCOMPARE(findByName<QLabel>(card, QStringLiteral("login.title"))->text(), QStringLiteral("微信扫码登录"));
    QStringList tips;
    // Several labels share one name, so their texts are gathered and compared as a list: a
    // missing, extra or swapped tip fails.
    for (QLabel *label : card->findChildren<QLabel *>(QStringLiteral("login.tip")))
        tips.append(label->text());
    QCOMPARE(tips, (QStringList{QStringLiteral("用小程序同一个微信扫码"), QStringLiteral("账号、数字人、词元全部互通"),
                                QStringLiteral("二维码有效 · 手机确认后自动进入")}));
    QCOMPARE(findByName<QLabel>(&s.view, QStringLiteral("login.headline"))->text(), QStringLiteral("让梦想发声"));
    QCOMPARE(findByName<QLabel>(&s.view, QStringLiteral("login.subline"))->text(), QStringLiteral("一个人，就是一支队伍"));
    QStringList features;
    for (QLabel *label : s.view.findChildren<QLabel *>(QStringLiteral("login.feature")))
        features.append(label->text());
    QCOMPARE(features, (QStringList{QStringLiteral("对标爆款，一键复刻"), QStringLiteral("文案成片，批量直出"),
                                    QStringLiteral("你的数字人，不眠不休")}));
}

void LoginViewTest::loadingPhase()
{
    Screen s;
    s.vm.start();
    // The event loop has not run since start(), so the service is still suspended and the view
    // must have switched to loading within that call.
    QCOMPARE(s.status()->text(), QStringLiteral("正在生成二维码…"));
    QCOMPARE(textColor(s.status()), DSColor::inkTertiary());
    QVERIFY(s.progress()->isVisible());
    QVERIFY(!s.refresh()->isVisible());
}

void LoginViewTest::qrPhase()
{
    Screen s;
    s.vm.start();
    QVERIFY(s.waitFor(LoginPhase::Kind::Qr));
    QCOMPARE(s.status()->text(), QStringLiteral("等待扫码"));
    QCOMPARE(textColor(s.status()), DSColor::inkTertiary());
    QVERIFY(!s.progress()->isVisible());
    QVERIFY(!s.refresh()->isVisible());
    // The code is drawn crisp in the middle of the tile.
    QWidget *area = findByName(&s.view, QStringLiteral("login.qrarea"));
    QCOMPARE(area->size(), QSize(220, 220));
    const QImage shot = area->grab().toImage();
    // The middle is taken from the image's own size, because on a scaled display grab() gives more
    // pixels than the 220 x 220 of the widget.
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::white));
}

void LoginViewTest::scannedPhase()
{
    Screen s;
    s.login->answers = {QRPollResult{QStringLiteral("scanned"), std::nullopt}};
    s.vm.start();
    QVERIFY(s.waitFor(LoginPhase::Kind::Scanned));
    QCOMPARE(s.status()->text(), QStringLiteral("已扫码，请在手机上确认"));
    QCOMPARE(textColor(s.status()), DSColor::success());
    QVERIFY(!s.refresh()->isVisible());
    QVERIFY(!s.progress()->isVisible());
}

void LoginViewTest::expiredPhaseAndRefreshAnywhere()
{
    Screen s;
    // The session succeeds and the first poll fails with 4008, so a code has already been received
    // when the phase turns to expired.
    s.login->answers = {APIError::business(4008, QStringLiteral("过期"))};
    s.vm.start();
    QVERIFY(s.waitFor(LoginPhase::Kind::Expired));
    QCOMPARE(s.status()->text(), QStringLiteral("二维码已过期，点击刷新"));
    QCOMPARE(textColor(s.status()), DSColor::warning());
    QAbstractButton *refresh = s.refresh();
    QVERIFY(refresh->isVisible());
    // The button is as large as the code area checked in qrPhase(), which is what makes the click
    // at (6, 6) below land on it.
    QCOMPARE(refresh->size(), QSize(220, 220));
    QCOMPARE(refresh->text(), QStringLiteral("点击刷新"));
    QVERIFY(!s.vm.qrImage().isNull()); // the old code lies under the cover

    // A click in a corner of the area, away from the pill, refreshes too.
    QTest::mouseClick(refresh, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(s.vm.phase(), LoginPhase::loading());
    QCOMPARE(s.status()->text(), QStringLiteral("正在生成二维码…"));
    QVERIFY(s.progress()->isVisible());
    QVERIFY(!refresh->isVisible());
    QVERIFY(s.waitFor(LoginPhase::Kind::Qr));
    // One session came from start() and one from the click.
    QCOMPARE(s.login->sessions, 2);
}

// A server text is shown as it is; an empty one is replaced by the screen's own sentence.
void LoginViewTest::failedPhase_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("server text") << QStringLiteral("系统繁忙") << QStringLiteral("系统繁忙");
    QTest::newRow("fallback") << QString() << QStringLiteral("获取二维码失败，请点击重试");
}

void LoginViewTest::failedPhase()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    Screen s;
    s.login->sessionError = APIError::business(500, message);
    s.vm.start();
    QVERIFY(s.waitFor(LoginPhase::Kind::Failed));
    QCOMPARE(s.status()->text(), shown);
    QCOMPARE(textColor(s.status()), DSColor::warning());
    QVERIFY(s.refresh()->isVisible());
    QVERIFY(s.vm.qrImage().isNull());

    // The error has to be cleared before the click, or the new session would fail in the same way
    // and the code would never appear.
    s.login->sessionError.reset();
    QTest::mouseClick(s.refresh(), Qt::LeftButton);
    QVERIFY(s.waitFor(LoginPhase::Kind::Qr));
    QCOMPARE(s.status()->text(), QStringLiteral("等待扫码"));
}

// Return and Enter are separate keys in Qt, the second being the one on the keypad, so each has
// its own row.
void LoginViewTest::refreshFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

// The refresh cover is a kit button: a Tab stop a click does not focus,
// pressed by Space, Return or Enter.
void LoginViewTest::refreshFromTheKeyboard()
{
    QFETCH(int, key);
    Screen s;
    // QApplication::focusWidget() reports a widget only while its window is active, so the focus
    // check below depends on this wait.
    s.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.view));
    s.login->answers = {APIError::business(4008, QStringLiteral("过期"))};
    s.vm.start();
    QVERIFY(s.waitFor(LoginPhase::Kind::Expired));
    QAbstractButton *refresh = s.refresh();
    QCOMPARE(refresh->focusPolicy(), Qt::TabFocus);
    // Focus is set only after the expired phase has shown the button, because a hidden widget does
    // not take the focus at once.
    refresh->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), refresh);
    QTest::keyClick(refresh, Qt::Key(key));
    QCOMPARE(s.vm.phase(), LoginPhase::loading());
    QVERIFY(s.waitFor(LoginPhase::Kind::Qr));
    QCOMPARE(s.login->sessions, 2);
}

// A code that cannot be decoded is not a failure: the phase and the status text are those of a
// good code, and only the progress indicator, hidden in qrPhase(), stays visible.
void LoginViewTest::undecodableCodeKeepsTheIndicator()
{
    Screen s;
    s.login->qrcode = QStringLiteral("not base64!");
    s.vm.start();
    QVERIFY(s.waitFor(LoginPhase::Kind::Qr));
    QCOMPARE(s.status()->text(), QStringLiteral("等待扫码"));
    QVERIFY(s.progress()->isVisible());
}

void LoginViewTest::artFallbacks()
{
    Screen s;
    QCOMPARE(findByName<QLabel>(&s.view, QStringLiteral("login.bg"))->text(), QStringLiteral("降级渐变"));
    QCOMPARE(findByName<QLabel>(&s.view, QStringLiteral("login.brandart"))->text(), QStringLiteral("缺图"));
    // The logo keeps its 40 x 40 slot.
    QCOMPARE(findByName(&s.view, QStringLiteral("login.logo"))->size(), QSize(40, 40));
    // The gradient's first stop shows in the top-left corner, its last in
    // the bottom-right one.
    const QImage shot = s.view.grab().toImage();
    // Allows each channel to be off by one, since blending and rounding may shift a corner pixel
    // slightly: a red of 252 passes for 253, 251 does not.
    const auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1;
    };
    QVERIFY(near(shot.pixelColor(0, 0), QColor(253, 252, 251)));
    QVERIFY(near(shot.pixelColor(shot.width() - 1, shot.height() - 1), QColor(244, 241, 248)));
    // The application ships no art: the process's art is all missing.
    const LoginView::Art art = LoginView::Art::process();
    QVERIFY(!art.background && !art.brand && !art.logo);
}

void LoginViewTest::artPresent()
{
    // The images have twice the pixels of the space they fill: 2400 x 1560 for the 1200 x 780
    // window, and 80 x 80 for the logo's 40 x 40 slot.
    Screen s(LoginView::Art{solid(QSize(2400, 1560)), solid(QSize(840, 600)), solid(QSize(80, 80))});
    QCOMPARE(findByName<QLabel>(&s.view, QStringLiteral("login.bg"))->text(), QStringLiteral("bg@2x.jpg"));
    QCOMPARE(findByName<QLabel>(&s.view, QStringLiteral("login.brandart"))->text(), QStringLiteral("brandart@2x.png"));
    QVERIFY(!findByName<QLabel>(&s.view, QStringLiteral("login.logo"))->pixmap().isNull());
}

// A name with "@2x" halves the size in layout units, so 840 x 600 pixels count as 420 x 300, while
// a plain name keeps one unit per pixel. A file that is no image and a file that does not exist
// both give no result.
void LoginViewTest::artImageSizes()
{
    QTemporaryDir dir;
    QVERIFY(solid(QSize(840, 600)).save(dir.filePath(QStringLiteral("brandart@2x.png"))));
    QVERIFY(solid(QSize(100, 50)).save(dir.filePath(QStringLiteral("plain.png"))));
    QFile broken(dir.filePath(QStringLiteral("bg@2x.jpg")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    // Closing flushes the buffered bytes, so the loader finds a file with unreadable content and
    // not an empty one.
    broken.close();

    const auto brand = LoginArt::loginArtImage(QStringLiteral("brandart@2x.png"), dir.path());
    QVERIFY(brand);
    QCOMPARE(brand->size(), QSize(840, 600));
    QCOMPARE(brand->deviceIndependentSize(), QSizeF(420, 300));
    const auto plain = LoginArt::loginArtImage(QStringLiteral("plain.png"), dir.path());
    QVERIFY(plain);
    QCOMPARE(plain->deviceIndependentSize(), QSizeF(100, 50));
    QVERIFY(!LoginArt::loginArtImage(QStringLiteral("bg@2x.jpg"), dir.path()));
    QVERIFY(!LoginArt::loginArtImage(QStringLiteral("logo@2x.png"), dir.path()));
}

void LoginViewTest::cardPlacement()
{
    Screen s;
    QWidget *card = findByName(&s.view, QStringLiteral("login.qrcard"));
    // QRect::right() is the last column inside the rectangle, hence the + 1. A card 360 wide
    // ending at 1104 starts at 744, and right() gives 1103.
    QCOMPARE(card->geometry().right() + 1, 1200 - 96);
    // Halving whole numbers can lose half a pixel, so the card's middle may be one off from 390.
    QVERIFY(qAbs(card->y() + card->height() / 2 - 780 / 2) <= 1);
    QWidget *brand = findByName(&s.view, QStringLiteral("login.brand"));
    QCOMPARE(brand->pos(), QPoint(96, 118));
    QCOMPARE(brand->width(), 480);
    s.view.resize(1400, 900);
    // The right margin of 96 has to hold after resizing too: the card's edge moves from 1104 to
    // 1304. A visible widget handles its resize within the call, so no wait is needed.
    QCOMPARE(card->geometry().right() + 1, 1400 - 96);
}

TESSARAN_TEST_MAIN(LoginViewTest)
#include "tst_login_view.moc"
