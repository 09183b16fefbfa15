// The signed-in window on the scripted back-end, on the private X server
// (BenchApplication.h), every frame timed to the moment it is on screen as
// the program's own event loop makes it:
// - the first frame: from creating the root view to its first frame, at most
//   300 ms;
// - the seconds after it: every main-thread turn from the first frame until
//   3 s later (the start-up loads answering, whatever the window prepares
//   meanwhile), the longest at most 16 ms over the same process's idle loop;
// - each section's first build (Ctrl+1…5 build a section anew: shortcut to
//   the window's frame on screen), at most 100 ms;
// - each section built again in a later switch, at most 100 ms in every run;
// - the sign-out teardown (the root view destroyed and the event loop run
//   until no spawned task is left), at most 100 ms in every round, with no
//   task left.
// The first three are met once per sign-in and are judged on the first round
// of fresh processes (BenchMeasure.h), the rounds of this process printed
// beside them. Exits 1 when a target is missed.
//
//   bench_root [rounds]     (5 by default)

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "client/Spawn.h"
#include "shell/AppSection.h"
#include "shell/AppState.h"
#include "shell/RootView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

constexpr double kFirstFrameTargetMs = 300;
constexpr int kAfterFirstFrameMs = 3000;
constexpr double kTurnTargetMs = 16;
constexpr double kSwitchTargetMs = 100;
constexpr double kTeardownTargetMs = 100;

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    const int rounds = Bench::repeats(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);

    // The scripted back-end, signed in with the test token (kept in memory).
    std::vector<char *> args(argv, argv + argc);
    char mock[] = "-uiTestMockLogin";
    char loggedIn[] = "-uiTestLoggedIn";
    args.push_back(mock);
    args.push_back(loggedIn);
    int count = int(args.size());
    BenchApplication app(count, args.data());
    Bench::runFirstUse();
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setApplicationName(QStringLiteral("TessaranDesktopBench"));

    AppState appState(processArguments(), &Clock::system());
    while (!appState.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const qsizetype sectionCount = AppSections::all().size();
    QList<double> firstFrame, afterFirstFrame, afterIdle, teardown;
    QList<double> afterTurnsOver;
    std::vector<QList<double>> firstBuilds(static_cast<size_t>(sectionCount));
    std::vector<QList<double>> builtAgain(static_cast<size_t>(sectionCount));
    int tasksLeft = 0;
    bool framesCame = true;
    bool switched = true;
    const Qt::Key keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5};

    for (int round = 0; round < rounds; ++round) {
        afterIdle.append(Bench::idleLoopGap(500));

        // The first frame, and every turn of the seconds after it: the meter
        // starts the moment the frame is on screen.
        Bench::TurnMeter meter;
        Bench::FrameWatch frame;
        frame.onFrame = [&meter] { meter.start(); };
        auto *root = new RootView(appState);
        frame.watch(*root);
        root->resize(1200, 780);
        root->show();
        const double frameMs = frame.waitMs();
        framesCame = framesCame && frameMs >= 0;
        firstFrame.append(frameMs);
        Bench::settle(kAfterFirstFrameMs);
        afterFirstFrame.append(meter.stop() - afterIdle.last());
        afterTurnsOver.append(meter.turnsOver(kTurnTargetMs));

        // Each section built anew by its shortcut, pressed in the active
        // window: first from the last to the first (the dashboard, shown at
        // the start, last), then again.
        root->activateWindow();
        switched = Bench::runUntil([root] { return root->isActiveWindow(); }, 5000) && switched;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = int(sectionCount) - 1; i >= 0; --i) {
                const double ms =
                    Bench::msToFrame(*root, [&] { QTest::keyClick(root, keys[i], Qt::ControlModifier); });
                framesCame = framesCame && ms >= 0;
                switched = switched && root->selection() == AppSections::all().at(i);
                (pass == 0 ? firstBuilds : builtAgain)[size_t(i)].append(ms);
                Bench::settle(50);
            }
        }

        QElapsedTimer timer;
        timer.start();
        delete root;
        while (liveSpawnedTasks() > 0 && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        teardown.append(timer.nsecsElapsed() / 1e6);
        tasksLeft = std::max(tasksLeft, liveSpawnedTasks());
        Bench::settle(100);
    }

    Bench::Report report;
    report.check("every frame came on screen", framesCame);
    report.check("every shortcut switched the section", switched);
    report.firstUse("signed-in first frame", firstFrame, kFirstFrameTargetMs);
    report.firstUse("longest turn over idle, 3 s after the signed-in first frame", afterFirstFrame, kTurnTargetMs);
    report.info("turns over 16 ms in the 3 s after the first frame", afterTurnsOver, "turns");
    for (qsizetype i = 0; i < sectionCount; ++i) {
        const QByteArray section = "Ctrl+" + QByteArray::number(i + 1) + " "
            + AppSections::rawValue(AppSections::all().at(i)).toUtf8();
        report.firstUse(QByteArray(section + ", first build").constData(), firstBuilds[size_t(i)], kSwitchTargetMs);
        if (!builtAgain[size_t(i)].isEmpty())
            report.time(QByteArray(section + ", built again").constData(), builtAgain[size_t(i)], kSwitchTargetMs);
    }
    report.time("sign-out teardown", teardown, kTeardownTargetMs);
    report.check(qPrintable(QStringLiteral("sign-out leaves no spawned task (most left: %1)").arg(tasksLeft)),
                 tasksLeft == 0);
    return report.finish();
}
