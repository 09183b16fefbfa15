// A page of 5,000 and of 20,000 accounts (about 1.5 and 6 MB) read by the
// API client from a loopback server on a thread of its own: the longest turn
// of the main thread while the page arrives and is read, beside the same
// run's idle loop, 5 runs each, the first one too. Target: 16 ms over the
// idle gap (a long answer is read on a worker thread). Also printed, not
// judged: the reading rate of the envelope and record readers themselves on
// one core, 20 runs (Qt's JSON parser alone reads about 100 MB/s).

#include "accounts/TPAccount.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "BenchMeasure.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QThread>
#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

constexpr int kAccounts = 5000;

// About 300 bytes of JSON per account: every required field, the optional
// texts most accounts have, and the persona fields on every third account.
QJsonObject accountJson(int id)
{
    QJsonObject o{{QStringLiteral("id"), 7000000000LL + id},
                  {QStringLiteral("nickname"), QStringLiteral("林晓的美食日记%1").arg(id)},
                  {QStringLiteral("avatar"), QStringLiteral("https://p3.douyinpic.com/img/a%1.jpeg").arg(id)},
                  {QStringLiteral("fans_count"), 128000 + id},
                  {QStringLiteral("status"), 3},
                  {QStringLiteral("video_count"), 128},
                  {QStringLiteral("vip_expiry_time"), 1735660800000LL + id},
                  {QStringLiteral("is_vip"), true},
                  {QStringLiteral("child_tag_name"), QStringLiteral("美食探店")},
                  {QStringLiteral("sec_user_id"), QStringLiteral("MS4wLjABAAAA%1").arg(id)},
                  {QStringLiteral("today_output_count"), id % 4}};
    if (id % 3 == 0) {
        o.insert(QStringLiteral("persona_mode"), 2);
        o.insert(QStringLiteral("persona_source_tpa_id"), 901);
        o.insert(QStringLiteral("persona_source_nickname"), QStringLiteral("深夜食堂君"));
    }
    return o;
}

QByteArray pageOf(int accounts)
{
    QJsonArray list;
    for (int i = 0; i < accounts; ++i)
        list.append(accountJson(i));
    const QJsonObject envelope{
        {QStringLiteral("code"), 0},
        {QStringLiteral("msg"), QString()},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("total"), accounts}, {QStringLiteral("list"), list}}}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

QCoro::Task<void> readPage(APIClient *client, int *accounts, bool *failed)
{
    try {
        const TPAccountPage page = co_await client->get<TPAccountPage>(QStringLiteral("api/v1/tpa/list"));
        *accounts = int(page.list.size());
    } catch (...) {
        *failed = true;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray bytes = pageOf(kAccounts);
    const double megabytes = double(bytes.size()) / 1e6;
    Bench::Report report;

    // The pages as the window meets them: served from a thread of its own,
    // so that serving is not the main thread's work.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    TestServer *server = nullptr;
    QMetaObject::invokeMethod(&serverContext, [&server] { server = new TestServer(); }, Qt::BlockingQueuedConnection);
    QNetworkAccessManager network;
    ClientErrorReporter reporter(&Clock::system(), false);
    APIClient client(server->baseUrl(), &network, &reporter, &Clock::system());
    for (const int accounts : {kAccounts, 4 * kAccounts}) {
        const QByteArray page = pageOf(accounts);
        QMetaObject::invokeMethod(
            &serverContext,
            [server, page] { server->setDefaultResponse(TestServer::Response::make(200, page, "application/json")); },
            Qt::BlockingQueuedConnection);
        QList<double> longest, idle;
        bool whole = true;
        for (int run = 0; run < 5; ++run) {
            idle.append(Bench::idleLoopGap(500));
            int read = 0;
            bool failed = false;
            Bench::TurnMeter meter;
            meter.start();
            auto task = readPage(&client, &read, &failed);
            Bench::runUntil([&] { return read > 0 || failed; }, 60000);
            longest.append(meter.stop());
            whole = whole && !failed && read == accounts;
        }
        const QByteArray label = QStringLiteral("page of %1 accounts (%2 MB) arriving and read: main-thread turn")
                                     .arg(accounts)
                                     .arg(double(page.size()) / 1e6, 0, 'f', 1)
                                     .toUtf8();
        report.turn(label.constData(), longest, idle, 16);
        report.check(QStringLiteral("every page of %1 read whole").arg(accounts).toUtf8().constData(), whole);
    }
    QMetaObject::invokeMethod(&serverContext, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    bool whole = true;
    QList<double> times;
    for (int run = 0; run < 20; ++run) {
        TPAccountPage page;
        const double ms = Bench::wallMs([&] { page = APIClient::unwrap<TPAccountPage>(bytes); });
        times.append(ms);
        whole = whole && page.list.size() == kAccounts && page.list.last().id == 7000000000ULL + kAccounts - 1;
        std::printf("run %d: %.2f MB in %.2f ms = %.0f MB/s (%d accounts)\n", run, megabytes, ms, megabytes / (ms / 1e3),
                    int(page.list.size()));
    }
    report.check("every page decoded whole", whole);
    std::printf("reading rate on one core (not judged): median run %.0f MB/s, slowest run %.0f MB/s\n",
                megabytes / (Bench::median(times) / 1e3), megabytes / (Bench::worst(times) / 1e3));
    report.info("page of 5000 accounts read on one core", times);
    return report.finish();
}
