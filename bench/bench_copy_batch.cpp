// A copy batch against the loopback server: 200 jobs whose start request and
// polls are each answered after 50 ms (the first poll says "still writing",
// the second brings the copies; no wait between polls). Exactly 24 jobs must
// be in flight at the peak, the batch must end within 1.2 times the ideal
// (ceil(200 / 24) rounds of start + 2 polls) and the main thread must never
// stall for more than 16 ms.

#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kJobs = 200;
constexpr int kDelayMs = 50;
constexpr int kStepsPerJob = 3; // start, poll (running), poll (done)
constexpr int kRounds = (kJobs + CopyBatchStore::copyBatchWidth - 1) / CopyBatchStore::copyBatchWidth;

QList<GenJob> makeJobs()
{
    QList<GenJob> jobs;
    for (int i = 0; i < kJobs; ++i) {
        GenJob job;
        job.id = QUuid::createUuid();
        job.tpaId = quint64(i % 50 + 1);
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
    QCoreApplication app(argc, argv);

    const QJsonArray copies = sampleCopies();
    QHash<QString, int> polls;
    TestServer server;
    server.setHandler([&](const TestServer::RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/genVideoContent"))) {
            const QString hash = QUuid::createUuid().toString(QUuid::WithoutBraces);
            return TestServer::envelope(QJsonObject{{QStringLiteral("hash"), hash}}).withDelay(kDelayMs);
        }
        const QString query = QString::fromLatin1(request.rawQuery);
        const bool done = ++polls[query] >= 2;
        const QJsonObject page{{QStringLiteral("list"), done ? copies : QJsonArray()},
                               {QStringLiteral("status"), done ? 2 : 0}};
        return TestServer::envelope(page).withDelay(kDelayMs);
    });

    QNetworkAccessManager network;
    ClientErrorReporter reporter;
    APIClient client(server.baseUrl(), &network, &reporter);
    auto service = std::make_shared<HTTPCopywritingService>(client);
    BalanceCenter center;

    bool ok = true;
    QList<double> ratios;
    qint64 worstStall = 0;
    for (int run = 0; run < 5; ++run) {
        CopyBatchStore store(service, &center);
        store.setPollInterval(0);
        server.clear();
        polls.clear();

        // Main-thread stalls: the longest gap between 1 ms timer ticks.
        QElapsedTimer tick;
        qint64 stall = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            stall = std::max(stall, tick.restart());
        });

        QElapsedTimer timer;
        timer.start();
        tick.start();
        probe.start();
        store.start(makeJobs());
        while (store.running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 totalMs = timer.elapsed();
        probe.stop();

        const double ideal = double(kRounds * kStepsPerJob * kDelayMs);
        const double ratio = double(totalMs) / ideal;
        ratios.append(ratio);
        const int peak = server.maxConcurrentOpen();
        worstStall = std::max(worstStall, stall);
        std::printf("run %d: %d jobs in %lld ms, ideal %.0f ms, ratio %.3f, done %d, peak in flight %d, "
                    "longest main-thread stall %lld ms\n",
                    run, kJobs, totalMs, ideal, ratio, store.doneCount(), peak, stall);
        // The first run opens the connections.
        if (peak != CopyBatchStore::copyBatchWidth || store.doneCount() != kJobs)
            ok = false;
        if (run > 0 && stall > 16)
            ok = false;
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.at(ratios.size() / 2);
    std::printf("median ratio %.3f, best %.3f, worst %.3f (limit 1.2); worst stall %lld ms (limit 16)\n", median,
                ratios.first(), ratios.last(), worstStall);
    if (median > 1.2)
        ok = false;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
