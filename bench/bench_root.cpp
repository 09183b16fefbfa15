// The signed-in window on the scripted back-end, on the private X server
// (BenchApplication.h): the time from creating the root view to its first
// paint, each Ctrl+1…5 section switch (shortcut to repainted window), and the
// sign-out teardown (the root view destroyed and the event loop run until no
// spawned task is left). Several rounds, every one counted (the first one's
// first-time costs too); each figure is printed as the median and the worst
// of its samples. The first paint, met once per sign-in, is judged on the
// first round of fresh processes (BenchMeasure.h), under 300 ms; the others by
// the median: each switch under 100 ms, teardown under 100 ms with no task
// left in any round. Exits 1 when a target is missed.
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

    AppState appState;
    while (!appState.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    Bench::PaintProbe probe;
    app.installEventFilter(&probe);
    QList<double> firstPaint, teardown;
    std::vector<QList<double>> switches(AppSections::all().size());
    int tasksLeft = 0;
    const Qt::Key keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5};

    for (int round = 0; round < rounds; ++round) {
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        auto *root = new RootView(appState);
        root->resize(1200, 780);
        root->show();
        while (!probe.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        firstPaint.append(timer.nsecsElapsed() / 1e6);
        // The start-up loads answer before the switches are timed.
        Bench::settle(800);

        for (int pass = 0; pass < 2; ++pass) {
            for (int i = int(AppSections::all().size()) - 1; i >= 0; --i) {
                timer.restart();
                QTest::keyClick(root, keys[i], Qt::ControlModifier);
                QCoreApplication::processEvents();
                root->repaint();
                switches[i].append(timer.nsecsElapsed() / 1e6);
                Bench::settle(50);
            }
        }

        timer.restart();
        delete root;
        while (liveSpawnedTasks() > 0 && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        teardown.append(timer.nsecsElapsed() / 1e6);
        tasksLeft = std::max(tasksLeft, liveSpawnedTasks());
        Bench::settle(100);
    }

    Bench::Report report;
    report.firstUse("signed-in first paint", firstPaint, 300);
    for (qsizetype i = 0; i < AppSections::all().size(); ++i) {
        const QByteArray label =
            "Ctrl+" + QByteArray::number(i + 1) + " " + AppSections::rawValue(AppSections::all().at(i)).toUtf8();
        report.time(label.constData(), switches[i], 100);
    }
    report.time("sign-out teardown", teardown, 100);
    report.check(qPrintable(QStringLiteral("sign-out leaves no spawned task (most left: %1)").arg(tasksLeft)),
                 tasksLeft == 0);
    return report.finish();
}
