// The outputs screen with 1,000 finished videos in the store (fed to it
// directly; the poll itself reads 50), offscreen, the poll's list read
// kept waiting for the whole run:
// - first paint of the screen, limit 100 ms;
// - a download-state change (one progress step of a running download)
//   until its card is repainted, limit 2 ms (median and worst printed);
// - scrolling through every card while two downloads report progress every
//   5 ms: no turn of the main thread's event loop over 16 ms of its own CPU
//   time (wall time printed too);
// - a tab switch until repainted, limit 30 ms.

#include "BenchApplication.h"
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
#include <ctime>
#include <vector>

namespace {

constexpr int kItems = 1000;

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

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);

    SettingsSandbox sandbox;
    auto settings = sandbox.settings();
    QTemporaryDir dir;
    BalanceCenter balance;
    MockVideoService::Options options;
    options.delayMs = 3600 * 1000; // the poll's list read never answers meanwhile
    auto video = MockVideoService::create(options);
    auto downloader = std::make_shared<SteppedDownloader>();
    auto store = std::make_unique<OutputStore>(video, std::make_unique<DownloadManager>(downloader, 2), *settings,
                                               dir.path(), &Clock::system());
    store->setBalanceCenter(&balance);
    store->setAutoDownload(false);
    store->idleHeadCount = 0;
    QList<TaskListItem> tasks;
    for (int i = 0; i < kItems; ++i)
        tasks.append(listed(i));
    store->applyTaskList(tasks);
    store->setTab(OutputTab::All);

    // First paint.
    QElapsedTimer timer;
    timer.start();
    auto view = std::make_unique<OutputView>(store.get());
    view->resize(1200, 800);
    view->show();
    view->repaint();
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    OutputCardGrid *grid = view->grid();
    const int madeAtFirst = grid->madeCardCount();

    // Two downloads of cards on screen; one progress step at a time.
    store->download(store->items().at(0).taskId);
    store->download(store->items().at(1).taskId);
    paintPending();
    drain();
    if (downloader->running.size() != 2) {
        std::printf("FAIL: %d transfers running\n", int(downloader->running.size()));
        return 1;
    }
    QList<double> stateChanges;
    for (int step = 1; step <= 60; ++step) {
        timer.restart();
        (*downloader->running.at(0))(step / 100.0);
        paintPending();
        stateChanges.append(double(timer.nsecsElapsed()) / 1e6);
    }
    OutputCard *first = grid->cardAt(0);
    const bool stepped = first && first->item().download.isDownloading()
        && std::abs(first->item().download.fraction() - 0.6) < 1e-9;

    // Scroll through everything while both downloads report progress.
    qint64 longestNs = 0;
    qint64 longestCpuNs = 0;
    int stalls = 0;
    QElapsedTimer tick;
    qint64 lastCpu = threadCpuNs();
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 gap = tick.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longestNs = std::max(longestNs, gap);
        if (cpu - lastCpu > longestCpuNs && qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::printf("turn %.2f ms at scroll %d\n", double(cpu - lastCpu) / 1e6, grid->verticalScrollBar()->value());
        longestCpuNs = std::max(longestCpuNs, cpu - lastCpu);
        if (gap > 16000000)
            ++stalls;
        tick.restart();
        lastCpu = cpu;
    });
    int progressTicks = 0;
    QTimer progress;
    progress.setInterval(5);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        ++progressTicks;
        for (const auto &report : std::vector<std::shared_ptr<FileDownloader::Progress>>(downloader->running))
            (*report)(std::min(0.99, 0.6 + progressTicks / 2000.0));
    });
    QTimer scroller;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        QScrollBar *bar = grid->verticalScrollBar();
        bar->setValue(bar->value() + 120);
        if (bar->value() >= bar->maximum()) {
            scroller.stop();
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
        }
    });
    drain();
    tick.start();
    lastCpu = threadCpuNs();
    probe.start();
    progress.start();
    scroller.start();
    app.exec();
    probe.stop();
    progress.stop();
    const bool scrolledToEnd = grid->cardAt(kItems - 1) != nullptr;

    // Tab switches, each until painted.
    drain();
    QList<double> switches;
    for (int round = 0; round < 6; ++round) {
        timer.restart();
        store->setTab(round % 2 == 0 ? OutputTab::Today : OutputTab::All);
        paintPending();
        switches.append(double(timer.nsecsElapsed()) / 1e6);
    }
    const double worstSwitch = *std::max_element(switches.cbegin(), switches.cend());

    const double changeMedian = median(stateChanges);
    const double changeWorst = *std::max_element(stateChanges.cbegin(), stateChanges.cend());
    const double longestCpu = double(longestCpuNs) / 1e6;
    std::printf("first paint of the screen with %d videos: %.2f ms (limit 100), %d cards made\n", kItems, firstPaint,
                madeAtFirst);
    std::printf("download-state change until repainted: median %.3f ms, worst %.3f ms (limit 2)\n", changeMedian,
                changeWorst);
    std::printf("longest event-loop turn while scrolling %d cards with two downloads reporting: %.2f ms of "
                "main-thread CPU (limit 16), %.2f ms of wall time, %d turns over 16 ms of wall time; %d progress "
                "ticks\n",
                kItems, longestCpu, double(longestNs) / 1e6, stalls, progressTicks);
    std::printf("tab switch until repainted: worst %.2f ms (limit 30)\n", worstSwitch);
    const bool ok = firstPaint < 100 && changeWorst < 2 && longestCpu < 16 && worstSwitch < 30 && stepped
        && scrolledToEnd && progressTicks > 0;
    std::printf("%s\n", ok ? "PASS" : "FAIL");

    view.reset();
    store.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    return ok ? 0 : 1;
}
