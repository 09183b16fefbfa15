// The outputs screen with 1,000 finished videos in the store (fed to it
// directly; the poll itself reads 50), on the private X server unless
// QT_QPA_PLATFORM names another platform (BenchApplication.h), the poll's list read kept waiting for the whole
// run. Five runs, each on a new screen over the same store (median and worst
// of the runs; the first run counts):
// - first paint of the screen (its first frame on screen, as the event loop
//   makes it), at most 100 ms on its first run in fresh processes
//   (BenchMeasure.h);
// - a download-state change (one progress step of a running download)
//   until its card is repainted: the worst of 60 steps at most 2 ms;
// - scrolling through every card, 120 px a frame, while two downloads report
//   progress every 5 ms: the longest main-thread turn (wall time: the
//   longest gap of a 1 ms ticker) at most 16 ms over the same run's
//   idle-loop gap;
// - a tab switch until repainted: the worst of 6 at most 30 ms.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "client/APIError.h"
#include "client/CancelToken.h"
#include "credits/BalanceCenter.h"
#include "outputs/DownloadManager.h"
#include "outputs/OutputCard.h"
#include "outputs/OutputCardGrid.h"
#include "outputs/OutputStore.h"
#include "outputs/OutputView.h"
#include "scripted/MockVideoService.h"
#include "support/SettingsSandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kItems = 1000;
constexpr int kRuns = 5;

// Transfers that report only what the benchmark tells them and end when
// cancelled.
class SteppedDownloader final : public FileDownloader
{
public:
    QCoro::Task<void> download(QUrl, QString, Progress onProgress, CancelToken cancel) override
    {
        auto progress = std::make_shared<Progress>(std::move(onProgress));
        running.push_back(progress);
        const auto start = [cancel](std::function<void()> done) mutable {
            cancel.onCancel([done] { QTimer::singleShot(0, done); });
        };
        co_await awaitCallback(start);
        running.erase(std::remove(running.begin(), running.end(), progress), running.end());
        throw APIError::cancelled();
    }

    std::vector<std::shared_ptr<Progress>> running;
};

TaskListItem listed(int n)
{
    TaskListItem t;
    t.taskId = QString::number(500000 + n);
    t.title = QStringLiteral("面试官最爱问的五个问题,第 %1 条成片的标题很长很长很长很长").arg(n);
    t.status = QStringLiteral("settled");
    t.compositeURL = QStringLiteral("https://cdn.example/v/%1.mp4").arg(n);
    t.createdAt = QStringLiteral("2024-01-01 08:00:00");
    // Half of them today.
    const QDate day = n % 2 == 0 ? QDate::currentDate() : QDate::currentDate().addDays(-1 - n % 20);
    t.finishedAt = QStringLiteral("%1 %2:%3:00")
                       .arg(day.toString(QStringLiteral("yyyy-MM-dd")))
                       .arg(n % 12, 2, 10, QLatin1Char('0'))
                       .arg(n % 60, 2, 10, QLatin1Char('0'));
    t.nickname = QStringLiteral("号%1").arg(n % 9);
    t.estimatedSeconds = 30 + n % 90;
    t.batchId = quint64(n % 40);
    t.batchName = QStringLiteral("批次");
    return t;
}

// Lets the event loop finish what is waiting (layouts, polish, deferred
// deletes, paints) before a measurement starts.
void drain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Paints what is waiting to be painted, as the next frame would.
void paintPending()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::runFirstUse();
    Bench::Report report;

    SettingsSandbox sandbox;
    auto settings = sandbox.settings();
    QTemporaryDir dir;
    BalanceCenter balance{&Clock::system()};
    MockVideoService::Options options;
    options.clock = &Clock::system();
    options.delayMs = 3600 * 1000; // the poll's list read never answers meanwhile
    auto video = MockVideoService::create(options);
    auto downloader = std::make_shared<SteppedDownloader>();
    auto store = std::make_unique<OutputStore>(video, std::make_unique<DownloadManager>(downloader, 2), *settings,
                                               dir.path(), balance, &Clock::system());
    store->setAutoDownload(false);
    store->idleHeadCount = 0;
    QList<TaskListItem> tasks;
    for (int i = 0; i < kItems; ++i)
        tasks.append(listed(i));
    store->applyTaskList(tasks);
    store->setTab(OutputTab::All);

    QList<double> firstPaints;
    QList<double> stateChanges; // the worst step of each run
    QList<double> longestTurns;
    QList<double> idleGaps;
    QList<double> switches; // the worst switch of each run
    bool stepped = true;
    bool scrolledToEnd = true;
    int madeAtFirst = 0;
    int progressTicks = 0;
    int step = 0;
    for (int run = 0; run < Bench::repeats(kRuns); ++run) {
        store->setTab(OutputTab::All);
        drain();
        // First frame on screen, as the event loop makes it.
        std::unique_ptr<OutputView> view;
        Bench::FrameWatch frame;
        view = std::make_unique<OutputView>(store.get(), false);
        frame.watch(*view);
        view->resize(1200, 800);
        view->show();
        firstPaints.append(frame.waitMs());
        QElapsedTimer timer;
        timer.start();
        OutputCardGrid *grid = view->grid();
        madeAtFirst = grid->madeCardCount();

        // Two downloads of cards on screen (started in the first run, still
        // running after it); one progress step at a time.
        if (run == 0) {
            store->download(store->items().at(0).taskId);
            store->download(store->items().at(1).taskId);
        }
        paintPending();
        drain();
        if (downloader->running.size() != 2) {
            std::printf("FAIL: %d transfers running\n", int(downloader->running.size()));
            return 1;
        }
        double worstChange = 0;
        double fraction = 0;
        for (int i = 0; i < 60; ++i) {
            fraction = double(++step % 900 + 1) / 1000.0;
            timer.restart();
            (*downloader->running.at(0))(fraction);
            paintPending();
            worstChange = std::max(worstChange, double(timer.nsecsElapsed()) / 1e6);
        }
        stateChanges.append(worstChange);
        OutputCard *first = grid->cardAt(0);
        stepped = stepped && first && first->item().download.isDownloading()
            && std::abs(first->item().download.fraction() - fraction) < 1e-9;

        // Scroll through everything while both downloads report progress.
        QTimer progress;
        progress.setInterval(5);
        QObject::connect(&progress, &QTimer::timeout, [&] {
            ++progressTicks;
            for (const auto &report : std::vector<std::shared_ptr<FileDownloader::Progress>>(downloader->running))
                (*report)(double(progressTicks % 900 + 1) / 1000.0);
        });
        bool atEnd = false;
        QTimer scroller;
        scroller.setInterval(16);
        QObject::connect(&scroller, &QTimer::timeout, [&] {
            QScrollBar *bar = grid->verticalScrollBar();
            bar->setValue(bar->value() + 120);
            if (bar->value() >= bar->maximum()) {
                scroller.stop();
                atEnd = true;
            }
        });
        drain();
        // As long as a good part of the scroll: a short idle window sees
        // fewer of the machine's own hiccups than a scroll of seconds.
        idleGaps.append(Bench::idleLoopGap(2000));
        Bench::TurnMeter meter;
        meter.start();
        progress.start();
        scroller.start();
        Bench::runUntil([&] { return atEnd; }, 120000);
        Bench::settle(200);
        longestTurns.append(meter.stop());
        progress.stop();
        scroller.stop();
        scrolledToEnd = scrolledToEnd && atEnd && grid->cardAt(kItems - 1) != nullptr;

        // Tab switches, each until painted.
        drain();
        double worstSwitch = 0;
        for (int round = 0; round < 6; ++round) {
            timer.restart();
            store->setTab(round % 2 == 0 ? OutputTab::Today : OutputTab::All);
            paintPending();
            worstSwitch = std::max(worstSwitch, double(timer.nsecsElapsed()) / 1e6);
        }
        switches.append(worstSwitch);

        view.reset();
        drain();
    }

    std::printf("%d videos; %d cards made at the first paint; %d progress ticks while scrolling\n", kItems,
                madeAtFirst, progressTicks);
    report.firstUse("first paint of the screen", firstPaints, 100);
    report.time("download-state change until repainted (worst of 60 steps)", stateChanges, 2);
    report.turn("scrolling 1000 cards with two downloads reporting", longestTurns, idleGaps, 16);
    report.time("tab switch until repainted (worst of 6)", switches, 30);
    report.check("the progress steps reached the card", stepped);
    report.check("scrolled to the last card", scrolledToEnd);
    report.check("progress reported while scrolling", progressTicks > 0);

    store.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    return report.finish();
}
