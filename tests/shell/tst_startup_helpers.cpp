// The start-up's helpers: the work the program leaves until after its
// window's first frame (each step on a turn of its own, in order, and none
// once its owner is gone; the program's own launch work run that way after
// the first paint), and the switch the start-up benchmark turns the helpers
// off with.
#include "shell/LaunchWork.h"
#include "shell/MainThreadWatchdog.h"
#include "shell/MainWindow.h"
#include "shell/StartupHelpers.h"
#include "shell/TessaranApp.h"
#include "support/TestMain.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// One turn of the event loop for `work`: the calls it queued before this
// turn began (those queued during it wait for the next one).
void turn(QObject *context)
{
    QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
}

} // namespace

class LaunchWorkTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsOneStepATurnInOrder();
    void runsNothingOnceDestroyed_data();
    void runsNothingOnceDestroyed();
    void stepThatEndsTheWorkEndsIt();
    void startedTwiceRunsEachStepOnce();
    void stepAddedWhileRunningRunsLast();
    void runAllNowRunsTheRestOnce();
    void helpersAreNamedOffByTheVariable_data();
    void helpersAreNamedOffByTheVariable();
    void programLaunchWorkWaitsForTheFirstPaint();
    void programClosedWhileItsLaunchWorkRuns();
    void programLaunchWorkTakesATurnPerStep();
};

void LaunchWorkTest::runsOneStepATurnInOrder()
{
    LaunchWork work;
    QList<int> ran;
    for (int i = 0; i < 3; ++i)
        work.add([&ran, i] { ran.append(i); });
    work.start();
    QVERIFY(ran.isEmpty()); // nothing in the turn that starts it
    turn(&work);
    QCOMPARE(ran, QList<int>({0}));
    turn(&work);
    QCOMPARE(ran, QList<int>({0, 1}));
    turn(&work);
    QCOMPARE(ran, QList<int>({0, 1, 2}));
    QVERIFY(work.isDone());
    turn(&work);
    QCOMPARE(ran.size(), 3);
}

void LaunchWorkTest::runsNothingOnceDestroyed_data()
{
    QTest::addColumn<int>("turnsBefore");
    QTest::newRow("before the first step") << 0;
    QTest::newRow("between steps") << 1;
    QTest::newRow("before the last step") << 2;
}

// The owner (the application) goes while the work is in flight: the steps
// left reach what it owned, and must not run.
void LaunchWorkTest::runsNothingOnceDestroyed()
{
    QFETCH(int, turnsBefore);
    auto owner = std::make_unique<QObject>();
    auto *work = new LaunchWork(owner.get());
    auto ran = std::make_shared<int>(0);
    for (int i = 0; i < 3; ++i)
        work->add([ran] { ++*ran; });
    work->start();
    for (int i = 0; i < turnsBefore; ++i)
        turn(work);
    owner.reset();
    for (int i = 0; i < 4; ++i)
        turn(nullptr);
    QCOMPARE(*ran, turnsBefore);
}

void LaunchWorkTest::stepThatEndsTheWorkEndsIt()
{
    auto *work = new LaunchWork;
    QPointer<LaunchWork> alive(work);
    int after = 0;
    work->add([work] { delete work; });
    work->add([&after] { ++after; });
    work->start();
    turn(nullptr);
    QVERIFY(!alive);
    turn(nullptr);
    QCOMPARE(after, 0);
}

void LaunchWorkTest::startedTwiceRunsEachStepOnce()
{
    LaunchWork work;
    QList<int> ran;
    work.add([&ran] { ran.append(0); });
    work.add([&ran] { ran.append(1); });
    work.start();
    work.start();
    for (int i = 0; i < 4; ++i)
        turn(&work);
    QCOMPARE(ran, QList<int>({0, 1}));
}

void LaunchWorkTest::stepAddedWhileRunningRunsLast()
{
    LaunchWork work;
    QList<int> ran;
    work.add([&] {
        ran.append(0);
        work.add([&ran] { ran.append(2); });
    });
    work.add([&ran] { ran.append(1); });
    work.start();
    for (int i = 0; i < 4; ++i)
        turn(&work);
    QCOMPARE(ran, QList<int>({0, 1, 2}));
}

// The start-up without the wait (its helper switched off): what is left runs
// at once, in order, and no turn later runs a step again.
void LaunchWorkTest::runAllNowRunsTheRestOnce()
{
    LaunchWork work;
    QList<int> ran;
    for (int i = 0; i < 3; ++i)
        work.add([&ran, i] { ran.append(i); });
    work.start();
    turn(&work);
    work.runAllNow();
    QCOMPARE(ran, QList<int>({0, 1, 2}));
    for (int i = 0; i < 3; ++i)
        turn(&work);
    QCOMPARE(ran, QList<int>({0, 1, 2}));
}

void LaunchWorkTest::helpersAreNamedOffByTheVariable_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("launchAfterFirstFrameOff");
    QTest::addColumn<bool>("windowSurfaceOff");
    QTest::newRow("unset") << QByteArray() << false << false;
    QTest::newRow("empty") << QByteArray("") << false << false;
    QTest::newRow("one") << QByteArray("window-surface") << false << true;
    QTest::newRow("two, spaced") << QByteArray("launch-after-first-frame, window-surface") << true << true;
    QTest::newRow("a longer name is another") << QByteArray("window-surface-ahead") << false << false;
    QTest::newRow("a part is not the name") << QByteArray("window") << false << false;
    QTest::newRow("unknown names are ignored") << QByteArray("launch,,launch-after-first-frame") << true << false;
}

void LaunchWorkTest::helpersAreNamedOffByTheVariable()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, launchAfterFirstFrameOff);
    QFETCH(bool, windowSurfaceOff);
    const char *list = value.isNull() ? nullptr : value.constData();
    QCOMPARE(StartupHelpers::isNamedOff(StartupHelpers::Helper::LaunchAfterFirstFrame, list), launchAfterFirstFrameOff);
    QCOMPARE(StartupHelpers::isNamedOff(StartupHelpers::Helper::WindowSurface, list), windowSurfaceOff);
    // The program's own launch runs with every helper on.
    for (const StartupHelpers::Helper helper : StartupHelpers::all)
        QVERIFY(StartupHelpers::isOn(helper));
}

namespace {

// Runs the event loop until `done` holds, at most `limit` turns. A turn is
// one pass of the event dispatcher (one delivery of the queued calls posted
// before it), waiting while nothing is due: never a stretch of time, as
// processEvents with a time runs pass after pass until the time is up and
// would run several launch steps between two looks at `done`.
template<class Done>
bool runTurns(int limit, Done done)
{
    for (int turn = 0; turn < limit && !done(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// Runs `count` passes of the event dispatcher without waiting: what was due
// or queued runs, and what it queued in turn.
void runPasses(int count)
{
    for (int pass = 0; pass < count; ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The program's launch work (not started before the window's first paint).
LaunchWork *launchWork(TessaranApp &app)
{
    return app.findChild<LaunchWork *>(QStringLiteral("app.launchWork"), Qt::FindDirectChildrenOnly);
}

// The program made (not shown), with no window icon and no watchdog yet, and
// its launch work started.
std::unique_ptr<TessaranApp> programWithLaunchWorkStarted()
{
    QGuiApplication::setWindowIcon(QIcon());
    if (MainThreadWatchdog::shared().isStarted())
        return nullptr;
    auto app = std::make_unique<TessaranApp>(nullptr);
    LaunchWork *work = launchWork(*app);
    if (!work)
        return nullptr;
    work->start();
    return app;
}

} // namespace

// Shown, the window is painted; only then does the launch work begin, and
// its first step (the themed icon) is not in the turn that shows it.
void LaunchWorkTest::programLaunchWorkWaitsForTheFirstPaint()
{
    QGuiApplication::setWindowIcon(QIcon());
    auto app = std::make_unique<TessaranApp>(nullptr);
    app->start();
    QVERIFY(app->mainWindow().isVisible());
    QVERIFY(QGuiApplication::windowIcon().isNull());
    QVERIFY(runTurns(2000, [] { return !QGuiApplication::windowIcon().isNull(); }));
    app.reset();
    // The steps left go with it.
    runPasses(20);
    QVERIFY(!MainThreadWatchdog::shared().isStarted());
}

// The program's launch work runs a step a turn once started (by the window's
// first paint, FirstPaintWatch): the themed icon first, the updater's
// answers, then the delegate's watchdog. No turn after the first frame holds
// them all.
void LaunchWorkTest::programLaunchWorkTakesATurnPerStep()
{
    auto app = programWithLaunchWorkStarted();
    QVERIFY(app);
    LaunchWork *work = launchWork(*app);
    QVERIFY(QGuiApplication::windowIcon().isNull());
    turn(work);
    QVERIFY(!QGuiApplication::windowIcon().isNull());
    QVERIFY(!MainThreadWatchdog::shared().isStarted());
    turn(work);
    QVERIFY(!MainThreadWatchdog::shared().isStarted());
    turn(work);
    QVERIFY(MainThreadWatchdog::shared().isStarted());
    QVERIFY(work->isDone());
    app.reset();
}

// Closed (the application gone) after the first step: the steps left (the
// updater's answers, the watchdog, the updater) never run.
void LaunchWorkTest::programClosedWhileItsLaunchWorkRuns()
{
    auto app = programWithLaunchWorkStarted();
    QVERIFY(app);
    turn(launchWork(*app));
    QVERIFY(!QGuiApplication::windowIcon().isNull());
    app.reset();
    runPasses(20);
    QVERIFY(!MainThreadWatchdog::shared().isStarted());
}

// As the client under "-uiTestMockLogin": the scripted sign-in, no network.
int main(int argc, char *argv[])
{
    return TestMain::runWithLaunchFlags<LaunchWorkTest>(argc, argv, {QByteArrayLiteral("-uiTestMockLogin")});
}

#include "tst_startup_helpers.moc"
