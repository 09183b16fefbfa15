// A copy batch against the loopback server (on a thread of its own), watched
// on the review desk of the copywriting section (on the private X server of BenchApplication.h, shown, the review
// tab in front): 200 jobs for 50 accounts whose start request and polls are
// each answered after 50 ms (the first poll says "still writing", the second
// brings the copies; no wait between polls). Five runs, each with stores and a section of its
// own, all on the wall clock. Exactly 24 jobs must be in flight at the peak
// (every run), the batch must end within 1.2 times the ideal (ceil(200 / 24)
// rounds of start + 2 polls; median), and the main thread's longest turn
// while the batch runs and the desk fills (the longest gap of a 1 ms ticker)
// must stay within one frame of the same run's idle loop (target 16 ms over
// the idle gap, every run). Exits 1 when a target is missed.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "CopywritingBench.h"
#include "client/APIClient.h"
#include "client/ChargeLedger.h"
#include "client/ClientErrorReporter.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingView.h"
#include "copywriting/HTTPCopywritingService.h"
#include "review/ReviewStore.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kJobs = 200;
constexpr int kAccounts = 50;
constexpr int kRuns = 5;
constexpr double kTurnTargetMs = 16.0;
constexpr double kRatioTarget = 1.2;
constexpr int kDelayMs = 50;
constexpr int kStepsPerJob = 3; // start, poll (running), poll (done)
constexpr int kRounds = (kJobs + CopyBatchStore::copyBatchWidth - 1) / CopyBatchStore::copyBatchWidth;

QList<GenJob> makeJobs()
{
    QList<GenJob> jobs;
    for (int i = 0; i < kJobs; ++i) {
        GenJob job;
        job.id = QUuid::createUuid();
        job.tpaId = quint64(i % kAccounts + 1);
        job.accountName = QStringLiteral("测试账号 %1").arg(job.tpaId);
        job.label = QStringLiteral("随机写");
        job.request.tpaId = job.tpaId;
        job.request.genType = 1;
        jobs.append(job);
    }
    return jobs;
}

QJsonArray sampleCopies()
{
    QJsonArray list;
    for (int i = 1; i <= 3; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), i}, {QStringLiteral("text"), QStringLiteral("文案正文 %1").arg(i)}});
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::printLoad("at the start");

    const QJsonArray copies = sampleCopies();
    QHash<QString, int> polls; // the server thread's
    // The server answers from a thread of its own, so that serving is not
    // counted as the window's work.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    const auto onServer = [&serverContext](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&serverContext, work, Qt::BlockingQueuedConnection);
    };
    TestServer *serverPtr = nullptr;
    onServer([&serverPtr] { serverPtr = new TestServer(); });
    TestServer &server = *serverPtr;
    onServer([&] { server.setHandler([&](const TestServer::RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/genVideoContent"))) {
            const QString hash = QUuid::createUuid().toString(QUuid::WithoutBraces);
            return TestServer::envelope(QJsonObject{{QStringLiteral("hash"), hash}}).withDelay(kDelayMs);
        }
        const QString query = QString::fromLatin1(request.rawQuery);
        const bool done = ++polls[query] >= 2;
        const QJsonObject page{{QStringLiteral("list"), done ? copies : QJsonArray()},
                               {QStringLiteral("status"), done ? 2 : 0}};
        return TestServer::envelope(page).withDelay(kDelayMs);
    }); });

    QNetworkAccessManager network;
    ClientErrorReporter reporter{&Clock::system(), false};
    APIClient client(server.baseUrl(), &network, &reporter, &Clock::system());
    auto service = std::make_shared<HTTPCopywritingService>(client, &Clock::system());
    CopywritingBenchStores around(benchAccounts(kAccounts, false));

    Bench::Report report;
    QList<double> longest;
    QList<double> idle;
    QList<double> ratios;
    QList<double> over;
    bool peakHeld = true;
    bool allDone = true;
    for (int run = 0; run < kRuns; ++run) {
        ChargeLedger ledger{QString()};
        CopyBatchStore store(service, around.center, ledger, &Clock::system());
        store.setPollInterval(0);
        ReviewStore review(service, ledger);
        CopyLaunchState launch;
        const CopywritingView::Stores stores = around.viewStores(&store, &review, &launch);
        auto view = std::make_unique<CopywritingView>(stores, &around.clock, std::nullopt);
        view->resize(1280, 800);
        view->selectTab(CopywritingView::Tab::review);
        view->show();
        view->grab();
        QCoreApplication::processEvents();
        onServer([&] {
            server.clear();
            polls.clear();
        });
        idle.append(Bench::idleLoopGap());

        Bench::TurnMeter meter;
        QElapsedTimer timer;
        timer.start();
        meter.start();
        store.start(makeJobs());
        Bench::runUntil([&] { return !store.running(); }, 60000);
        const double totalMs = double(timer.nsecsElapsed()) / 1e6;
        longest.append(meter.stop());
        over.append(meter.turnsOver(16.0));

        const double ideal = double(kRounds * kStepsPerJob * kDelayMs);
        ratios.append(totalMs / ideal);
        int peak = 0;
        onServer([&] { peak = server.maxConcurrentOpen(); });
        peakHeld = peakHeld && peak == CopyBatchStore::copyBatchWidth;
        allDone = allDone && store.doneCount() == kJobs && review.groups().size() == kJobs;
        std::printf("copy batch run %d: %d jobs in %.0f ms, ideal %.0f ms, done %d, groups on the desk %lld, "
                    "peak in flight %d\n",
                    run, kJobs, totalMs, ideal, store.doneCount(), qlonglong(review.groups().size()), peak);
        view.reset();
        QCoreApplication::processEvents();
    }
    Bench::printLoad("at the end");
    report.turn("copy batch: main-thread turn while 200 jobs run and the desk fills", longest, idle, kTurnTargetMs);
    report.info("copy batch: turns over 16 ms", over, "turns");
    report.ratio("copy batch: time over the ideal", ratios, kRatioTarget);
    report.check("copy batch: 24 jobs in flight at the peak of every run", peakHeld);
    report.check("copy batch: every job done and on the desk", allDone);
    onServer([serverPtr] { delete serverPtr; });
    serverThread.quit();
    serverThread.wait();
    return report.finish();
}
