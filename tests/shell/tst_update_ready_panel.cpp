/*
 * Drives the floating notice that offers a downloaded version for install, using real widgets and
 * mouse clicks. A test gives an UpdateReadyPanel owner a version and an install callback through
 * show(), finds the labels and buttons by object name, and checks what the owner then reports. The
 * version string decides what a repeated show() does: an equal one reuses the panel and its first
 * callback, a different one builds a new panel, and a dismissed one stays hidden. Callbacks
 * capture test locals by reference, so those locals must outlive the last click.
 */
#include "client/DSColor.h"
#include "shell/UpdateReadyPanel.h"
#include "support/ShownText.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

class UpdateReadyPanelTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsAFloatingPanel();
    void sameVersionOnlyComesToTheFront();
    void newVersionReplacesThePanel();
    void dismissedVersionIsNotShownAgain();
    void installHidesFirstThenInstalls();
    void textPromisesNoInstallOnQuit();
};

void UpdateReadyPanelTest::showsAFloatingPanel()
{
    UpdateReadyPanel owner;
    owner.show(QStringLiteral("1.2.0"), [] {});
    QWidget *panel = owner.panel();
    QVERIFY(panel);
    QCOMPARE(panel->objectName(), QStringLiteral("update.ready.panel"));
    QVERIFY(panel->isVisible());
    QVERIFY(panel->isWindow());
    // These two flags and the attribute below let the notice stay above other windows without
    // taking keyboard focus from what the user is doing.
    QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(panel->width(), 320);
    QCOMPARE(findByName<QLabel>(panel, QStringLiteral("update.ready.title"))->text(), QStringLiteral("新版本 1.2.0 已下载好"));
    // The whole sentence is compared, so a change of wording has to be made here and must still
    // satisfy textPromisesNoInstallOnQuit, which searches for parts of it.
    QCOMPARE(findByName<QLabel>(panel, QStringLiteral("update.ready.text"))->text(),
             QStringLiteral("点一下交给系统的安装器装新版,本程序随即退出;不点就不装,退出时也不会自动装。"));
    auto *dismiss = findByName<QAbstractButton>(panel, QStringLiteral("update.ready.dismiss"));
    auto *install = findByName<QAbstractButton>(panel, QStringLiteral("update.ready.install"));
    QCOMPARE(dismiss->text(), QStringLiteral("知道了"));
    QCOMPARE(install->text(), QStringLiteral("立即安装并重启"));
    QCOMPARE(install->accessibleName(), QStringLiteral("立即安装并重启"));
    // Dismiss before install, at the trailing edge.
    QVERIFY(dismiss->x() < install->x());
    // 20 in from the right and bottom edges of the screen's work area.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A window's x() and y() are screen coordinates, so they compare directly with the work area.
    // With an area 1920 wide starting at 0, the 320 wide panel sits at x 1580, as 1580 + 320 =
    // 1920 - 20. QRect::right() would be one less than x() + width().
    QCOMPARE(panel->x() + panel->width(), area.x() + area.width() - 20);
    QCOMPARE(panel->y() + panel->height(), area.y() + area.height() - 20);
    QCOMPARE(owner.shownVersion(), std::optional<QString>(QStringLiteral("1.2.0")));
}

void UpdateReadyPanelTest::sameVersionOnlyComesToTheFront()
{
    UpdateReadyPanel owner;
    QStringList installed;
    // Each show() passes a callback that adds a different word, so the list tells which one the
    // panel kept.
    owner.show(QStringLiteral("1.2.0"), [&] { installed.append(QStringLiteral("first")); });
    QWidget *panel = owner.panel();
    owner.show(QStringLiteral("1.2.0"), [&] { installed.append(QStringLiteral("second")); });
    QCOMPARE(owner.panel(), panel);
    QVERIFY(panel->isVisible());

    // Hidden after an install, shown again: still the same panel and action.
    QTest::mouseClick(findByName<QAbstractButton>(panel, QStringLiteral("update.ready.install")), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    owner.show(QStringLiteral("1.2.0"), [&] { installed.append(QStringLiteral("third")); });
    QCOMPARE(owner.panel(), panel);
    QVERIFY(panel->isVisible());
    QTest::mouseClick(findByName<QAbstractButton>(panel, QStringLiteral("update.ready.install")), Qt::LeftButton);
    QCOMPARE(installed, (QStringList{QStringLiteral("first"), QStringLiteral("first")}));
}

void UpdateReadyPanelTest::newVersionReplacesThePanel()
{
    UpdateReadyPanel owner;
    int oldInstalls = 0;
    int newInstalls = 0;
    owner.show(QStringLiteral("1.2.0"), [&] { ++oldInstalls; });
    // A QPointer turns null when its widget is destroyed, where a plain pointer would dangle in
    // the checks below.
    QPointer<QWidget> old = owner.panel();
    owner.show(QStringLiteral("1.3.0"), [&] { ++newInstalls; });
    QVERIFY(owner.panel() != old.data());
    QVERIFY(!old || !old->isVisible());
    // deleteLater() takes effect when control returns to an event loop, and none runs here, so the
    // pending deletions are carried out by hand before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old);
    QCOMPARE(owner.shownVersion(), std::optional<QString>(QStringLiteral("1.3.0")));
    QCOMPARE(findByName<QLabel>(owner.panel(), QStringLiteral("update.ready.title"))->text(),
             QStringLiteral("新版本 1.3.0 已下载好"));
    QTest::mouseClick(findByName<QAbstractButton>(owner.panel(), QStringLiteral("update.ready.install")), Qt::LeftButton);
    QCOMPARE(oldInstalls, 0);
    QCOMPARE(newInstalls, 1);
}

void UpdateReadyPanelTest::dismissedVersionIsNotShownAgain()
{
    UpdateReadyPanel owner;
    int installs = 0;
    owner.show(QStringLiteral("1.2.0"), [&] { ++installs; });
    QWidget *panel = owner.panel();
    QTest::mouseClick(findByName<QAbstractButton>(panel, QStringLiteral("update.ready.dismiss")), Qt::LeftButton);
    // The plain pointer is still used after the dismissal, so the panel must be hidden and not
    // deleted.
    QVERIFY(!panel->isVisible());
    QVERIFY(owner.dismissedVersions().contains(QStringLiteral("1.2.0")));
    owner.show(QStringLiteral("1.2.0"), [&] { ++installs; });
    QVERIFY(!panel->isVisible());
    QCOMPARE(owner.panel(), panel);
    QCOMPARE(installs, 0);
    // Another version is still announced.
    owner.show(QStringLiteral("1.2.1"), [] {});
    QVERIFY(owner.panel()->isVisible());
}

void UpdateReadyPanelTest::installHidesFirstThenInstalls()
{
    UpdateReadyPanel owner;
    // Stays false if the callback never runs as well as if the panel is still visible, so one
    // check covers both.
    bool hiddenWhenInstalling = false;
    owner.show(QStringLiteral("2.0.0"), [&] { hiddenWhenInstalling = !owner.panel()->isVisible(); });
    QTest::mouseClick(findByName<QAbstractButton>(owner.panel(), QStringLiteral("update.ready.install")), Qt::LeftButton);
    QVERIFY(hiddenWhenInstalling);
    QVERIFY(!owner.dismissedVersions().contains(QStringLiteral("2.0.0")));
}

// The package is handed to the installer only from 立即安装并重启: the line
// under the title says so, promises nothing on quit, and shows whole.
void UpdateReadyPanelTest::textPromisesNoInstallOnQuit()
{
    UpdateReadyPanel owner;
    owner.show(QStringLiteral("1.2.0"), [] {});
    auto *text = findByName<QLabel>(owner.panel(), QStringLiteral("update.ready.text"));
    const QString shown = shownText(text);
    // A promise in other words would slip past this search, so the next check also demands the
    // explicit denial.
    QVERIFY2(!shown.contains(QStringLiteral("退出后自动装")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("退出时也不会自动装")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("安装器")), qPrintable(shown));
    QVERIFY(text->isVisible());
    // heightForWidth() is the height the wrapped text needs at the label's present width; a
    // smaller label would cut off its last line.
    QVERIFY(text->height() >= text->heightForWidth(text->width()));
}

TESSARAN_TEST_MAIN(UpdateReadyPanelTest)
#include "tst_update_ready_panel.moc"
