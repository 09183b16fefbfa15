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
// - the turns after that frame until the section is still (every turn from
//   the frame until nothing but the meter's ticks has been due for 200 ms,
//   what the section's loads, made rows and pictures bring), the longest at
//   most 16 ms over the same round's idle loop;
// - each section built again in a later switch, at most 100 ms in every run,
//   and its turns until still as above, in every run;
// - the sign-out teardown (the root view destroyed and the event loop run
//   until no spawned task is left), at most 100 ms in every round, with no
//   task left.
// The first four are met once per sign-in and are judged on the first round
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
// A section is still once nothing was due for this long, looked for this long.
constexpr int kStillQuietMs = 200;
constexpr int kStillCapMs = 3000;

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
    // The longest turn from each build's frame until the section is still
    // (over the round's idle loop for the first build), and when the last
    // work came (ms after the frame).
    std::vector<QList<double>> firstTurns(static_cast<size_t>(sectionCount));
    std::vector<QList<double>> againTurns(static_cast<size_t>(sectionCount));
    std::vector<QList<double>> againIdle(static_cast<size_t>(sectionCount));
    std::vector<QList<double>> stillAfter(static_cast<size_t>(sectionCount));
    bool wentStill = true;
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
                Bench::TurnMeter turns;
                Bench::FrameWatch built(*root);
                built.onFrame = [&turns] { turns.start(); };
                QTest::keyClick(root, keys[i], Qt::ControlModifier);
                const double ms = built.waitMs();
                const double still = Bench::runUntilStill(turns, kStillQuietMs, kStillCapMs);
                framesCame = framesCame && ms >= 0;
                wentStill = wentStill && still >= 0;
                switched = switched && root->selection() == AppSections::all().at(i);
                const auto at = size_t(i);
                // No frame, no meter started (and the frames' check misses).
                const double longest = turns.isRunning() ? turns.stop() : 0;
                if (pass == 0) {
                    firstBuilds[at].append(ms);
                    firstTurns[at].append(longest - afterIdle.last());
                } else {
                    builtAgain[at].append(ms);
                    againTurns[at].append(longest);
                    againIdle[at].append(afterIdle.last());
                }
                if (still >= 0)
                    stillAfter[at].append(still);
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
    report.check("every section went still within 3 s of its frame", wentStill);
    for (qsizetype i = 0; i < sectionCount; ++i) {
        const auto at = size_t(i);
        const QByteArray section = "Ctrl+" + QByteArray::number(i + 1) + " "
            + AppSections::rawValue(AppSections::all().at(i)).toUtf8();
        report.firstUse(QByteArray(section + ", first build").constData(), firstBuilds[at], kSwitchTargetMs);
        const QByteArray firstTurnsLabel = section + ", longest turn over idle from the first build's frame until still";
        report.firstUse(firstTurnsLabel.constData(), firstTurns[at], kTurnTargetMs);
        if (!builtAgain[at].isEmpty()) {
            report.time(QByteArray(section + ", built again").constData(), builtAgain[at], kSwitchTargetMs);
            report.turn(QByteArray(section + ", built again: longest turn from its frame until still").constData(),
                        againTurns[at], againIdle[at], kTurnTargetMs);
        }
        report.info(QByteArray(section + ", still after its frame").constData(), stillAfter[at]);
    }
    report.time("sign-out teardown", teardown, kTeardownTargetMs);
    report.check(qPrintable(QStringLiteral("sign-out leaves no spawned task (most left: %1)").arg(tasksLeft)),
                 tasksLeft == 0);
    return report.finish();
}
