// A 30 MiB JSON answer (a page of 240,000 rows, with a length) read by the
// API client from a loopback server on a thread of its own: the longest turn
// of the main thread while the answer arrives, is gathered and is read,
// beside the same run's idle loop, 5 runs, the first one too. Target: 16 ms
// over the idle gap (the answer is taken from the reply a piece at a time as
// it arrives, and joined and read on a worker thread).

#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "client/Json.h"
#include "BenchMeasure.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>
#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

constexpr qsizetype kAnswerBytes = qsizetype(30) * 1024 * 1024;

// Only the page's total is read: the figure is the answer's gathering and
// reading, not the making of rows on the main thread afterwards.
struct PageTotal
{
    qint64 total = 0;
    static PageTotal fromJson(const QJsonValue &value)
    {
        return PageTotal{Json::requireInt(Json::asObject(value), u"total")};
    }
};

// An envelope of about `bytes` bytes: {"code":0,"msg":"","data":{"total":N,"list":[rows]}}.
QByteArray pageOf(qsizetype bytes, qint64 *rows)
{
    const QByteArray row = R"({"id":7000000000,"nickname":"林晓的美食日记","child_tag_name":"美食探店","status":3,"n":12},)";
    const qint64 count = (bytes - 64) / row.size();
    QByteArray list = row.repeated(count);
    list.chop(1);
    *rows = count;
    return R"({"code":0,"msg":"","data":{"total":)" + QByteArray::number(count) + R"(,"list":[)" + list + "]}}";
}

QCoro::Task<void> readPage(APIClient *client, qint64 *total, bool *failed)
{
    try {
        const PageTotal page = co_await client->get<PageTotal>(QStringLiteral("api/v1/tpa/list"));
        *total = page.total;
    } catch (...) {
        *failed = true;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Bench::Report report;
    qint64 rows = 0;
    const QByteArray page = pageOf(kAnswerBytes, &rows);

    // Served from a thread of its own, so that serving is not the main
    // thread's work.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    TestServer *server = nullptr;
    QMetaObject::invokeMethod(
        &serverContext,
        [&server, page] {
            server = new TestServer();
            server->setDefaultResponse(TestServer::Response::make(200, page, "application/json"));
        },
        Qt::BlockingQueuedConnection);
    QNetworkAccessManager network;
    ClientErrorReporter reporter(&Clock::system(), false);
    APIClient client(server->baseUrl(), &network, &reporter, &Clock::system());

    QList<double> longest, idle, wall;
    bool whole = true;
    for (int run = 0; run < 5; ++run) {
        idle.append(Bench::idleLoopGap(500));
        qint64 total = 0;
        bool failed = false;
        Bench::TurnMeter meter;
        meter.start();
        const double ms = Bench::wallMs([&] {
            auto task = readPage(&client, &total, &failed);
            Bench::runUntil([&] { return total > 0 || failed; }, 60000);
        });
        longest.append(meter.stop());
        wall.append(ms);
        whole = whole && !failed && total == rows;
    }
    const QByteArray label = QStringLiteral("answer of %1 MiB (%2 rows) arriving, gathered and read: main-thread turn")
                                 .arg(double(page.size()) / (1024 * 1024), 0, 'f', 1)
                                 .arg(rows)
                                 .toUtf8();
    report.turn(label.constData(), longest, idle, 16);
    report.check("every answer read whole", whole);
    report.info("answer asked to answer read (wall)", wall);

    QMetaObject::invokeMethod(&serverContext, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return report.finish();
}
