// The launch store's arithmetic and its request windows, on the wall clock
// (see BenchMeasure.h), median and worst of every run, the first included.
//
// 1. spokenCharCount and the row arithmetic (seconds, segments, pre-charge,
//    the affordable prefix) for 2,000 copies of about 160 characters with
//    stage directions, punctuation and emoji, nine runs: at most 10 ms in
//    every run.
// 2. Against the loopback server, answers delayed by 15 ms, three runs each
//    on a new store: a reload of 2,000 copies (20 full pages of 100, then a
//    window of empty ones) never has more than 6 history pages in flight,
//    then never more than 4 account reads; a submit of 40 rows never has
//    more than 4 task creations in flight. Their wall times and the longest
//    main-thread turn of each (beside the idle-loop gap) are shown, not
//    judged.

#include "BenchMeasure.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "support/FakeClock.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"
#include "videolaunch/LaunchArithmetic.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/HTTPVideoService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cstdio>

namespace {

// The same number sets the texts the arithmetic is timed on and the copies the server holds, so
// requestRun can demand exactly this many rows after a reload.
constexpr int kRows = 2000;
// Holding an answer back keeps its request open while others are sent; with instant answers the
// measured peaks could stay low whatever the store's limits.
constexpr qint64 kDelayMs = 15;
constexpr int kArithmeticRuns = 9;
constexpr int kRequestRuns = 3;
constexpr double kArithmeticTargetMs = 10;

// The eight parts name topics i to i + 7, so length grows with the digits: row 0 has 8 x (17 + 26)
// = 344 UTF-16 units, the emoji taking two, and row 1999 has 368.
QString sampleText(int i)
{
    QString text;
    for (int part = 0; part < 8; ++part) {
        text += QStringLiteral("（笑）大家好，今天聊聊第%1个话题！").arg(i + part);
        text += QStringLiteral("😀 Hello, world · 真的吗？【旁白】");
    }
    return text;
}

double arithmeticMs(const QStringList &texts)
{
    // Sums results from inside the timed pass so that the optimizer cannot drop the work as
    // unused; the test after the timing is what reads it.
    qint64 checksum = 0;
    const double ms = Bench::wallMs([&] {
        QList<int> preCharges;
        preCharges.reserve(texts.size());
        for (const QString &text : texts) {
            const SpokenEstimate estimate = spokenEstimate(text);
            preCharges.append(estimate.preCharge);
            checksum += estimate.segments;
        }
        checksum += affordablePrefix(1000000, preCharges);
    });
    if (checksum < 0)
        std::printf("impossible\n");
    return ms;
}

// Ids map onto 40 accounts, 1 to 40 (id 39 gives 40, id 40 gives 1), so 2,000 copies share each
// account 50 times.
QJsonObject copyJson(int id)
{
    return QJsonObject{{"id", id}, {"text", QStringLiteral("大家好，这是第%1条口播文案，讲一个有趣的故事给大家听听吧，真的非常好看哦").arg(id)},
                       {"tpa_id", 1 + id % 40}, {"used_task_id", 0}, {"confirmed_at", "2024-05-01 10:00:00"}};
}

int queryInt(const TestServer::RecordedRequest &request, const char *key)
{
    const QList<QByteArray> items = request.rawQuery.split('&');
    for (const QByteArray &item : items) {
        // The equals sign belongs to the match: "id" must match neither "tpa_id=7" nor a longer
        // key that starts with "id". For "tpa_id=7" the value starts at 6 + 1 = 7. A missing key
        // or a value that is no number gives 0.
        if (item.startsWith(QByteArray(key).append('=')))
            return item.mid(int(qstrlen(key)) + 1).toInt();
    }
    return 0;
}

// Keeps no state and picks the answer by the end of the path, so requestRun can wrap it in a
// handler of its own. The ids must agree across branches: the preferences name avatar 11 and voice
// 31, the very ones the avatar list and detail return.
TestServer::Response answer(const TestServer::RecordedRequest &request)
{
    const QString &path = request.path;
    const QJsonObject body = request.jsonBody().toObject();
    if (path.endsWith(QLatin1String("/getOralTextList"))) {
        // Pages count from 1: index 2 with size 100 gives ids 101 to 200. Index 21 starts at
        // 2,000, so the loop does not run and the page is empty, while count still says 2,000.
        const int index = body.value("index").toInt();
        const int size = body.value("size").toInt();
        QJsonArray list;
        for (int i = (index - 1) * size; i < std::min(kRows, index * size); ++i)
            list.append(copyJson(i + 1));
        return TestServer::envelope(QJsonObject{{"list", list}, {"count", kRows}, {"index", index}, {"size", size}});
    }
    if (path.endsWith(QLatin1String("/getUserGoldToken")))
        return TestServer::envelope(QJsonObject{{"amount", 100000000}});
    // Only a GET is answered here; another method on this path falls through to the 404. Each
    // account gets its own reference asset, 701 to 740.
    if (path.endsWith(QLatin1String("/genPrefs")) && request.method == "GET") {
        const int tpaId = queryInt(request, "tpa_id");
        return TestServer::envelope(QJsonObject{{"avatar_id", 11}, {"face_asset_id", 21}, {"voice_asset_id", 31},
                                                {"ref_mode", "video"}, {"ref_asset_id", 700 + tpaId}, {"scene_id", 0},
                                                {"scene_type", ""}})
            .withDelay(kDelayMs);
    }
    if (path.endsWith(QLatin1String("/reference/status")))
        return TestServer::envelope(QJsonObject{{"id", queryInt(request, "id")}, {"status", 1}}).withDelay(kDelayMs);
    if (path.endsWith(QLatin1String("/reference/history")))
        return TestServer::envelope(QJsonObject{{"list", QJsonArray()}}).withDelay(kDelayMs);
    if (path.endsWith(QLatin1String("/avatar/list")))
        return TestServer::envelope(QJsonObject{{"avatars", QJsonArray{QJsonObject{{"id", 11}}}}});
    if (path.endsWith(QLatin1String("/avatar/detail")))
        return TestServer::envelope(QJsonObject{{"avatar", QJsonObject{{"id", 11}}},
                                                {"voices", QJsonArray{QJsonObject{{"id", 31}, {"is_default", true}}}}});
    if (path.endsWith(QLatin1String("/video/batch")))
        return TestServer::envelope(QJsonObject{{"batch_id", 5}, {"name", "b"}});
    if (path.endsWith(QLatin1String("/task/create")))
        return TestServer::envelope(QJsonObject{{"task_id", "1"}}).withDelay(kDelayMs);
    return TestServer::Response::make(404);
}

// Each run appends one value to every list, so equal positions belong to the same run and both
// turn lists can be set against the one idle list.
struct RequestFigures
{
    QList<double> reload, reloadTurn, submit, submitTurn, idle;
    // Only ever combined with AND, so one run that breaks a limit fails the final check whatever
    // later runs do.
    bool windowsHeld = true;
};

// One run on a new store: a reload of every copy, then a submit of 40 rows.
void requestRun(TestServer &server, APIClient &client, FakeClock &clock, RequestFigures &figures)
{
    auto video = std::make_shared<HTTPVideoService>(client);
    auto copywriting = std::make_shared<HTTPCopywritingService>(client, &Clock::system());
    BalanceCenter center(&clock);
    VideoLaunchStore store(video, copywriting, &clock, center);

    // History pages answer after 15 ms too, so a window is really in flight.
    int historyRequests = 0;
    server.setHandler([&historyRequests](const TestServer::RecordedRequest &request) {
        TestServer::Response response = answer(request);
        if (request.path.endsWith(QLatin1String("/getOralTextList"))) {
            ++historyRequests;
            response.withDelay(kDelayMs);
        }
        return response;
    });
    // Minus one means no rowsChanged yet. The first signal divides the reload: the peak so far is
    // the history's, and clearing the server there makes the later peak the materials' alone. If
    // the signal never came, or came before any request, the value would be -1 or 0 and the check
    // below would fail.
    int historyPeak = -1;
    QObject::connect(&store, &VideoLaunchStore::rowsChanged, &store, [&historyPeak, &server] {
        if (historyPeak < 0) {
            historyPeak = server.maxConcurrentOpen();
            server.clear();
        }
    });
    // Taken before the reload starts, so the gap reflects the idle loop and not the store's work;
    // the server is cleared afterwards so that the history peak starts from nothing.
    figures.idle.append(Bench::idleLoopGap(300));
    server.clear();
    Bench::TurnMeter meter;
    meter.start();
    figures.reload.append(Bench::wallMs([&] { await(store.reload({})); }));
    figures.reloadTurn.append(meter.stop());
    // Must be read before the server is cleared for the submit. It covers every request open since
    // the first rowsChanged.
    const int materialPeak = server.maxConcurrentOpen();
    std::printf("reload of %d copies: %d history requests, at most %d in flight (limit 6); "
                "materials at most %d in flight (limit 4)\n",
                int(store.rows().size()), historyRequests, historyPeak, materialPeak);
    figures.windowsHeld = figures.windowsHeld && historyPeak >= 1 && historyPeak <= VideoLaunchStore::historyWindow
        && materialPeak <= 4 && store.rows().size() == kRows;

    // Keep 40 rows included; a submit creates their tasks.
    int kept = 0;
    // A copy, because toggling changes the store while this loop runs.
    const QList<VideoLaunchStore::Row> rows = store.rows();
    for (const VideoLaunchStore::Row &row : rows) {
        // The count goes up only for included rows, so the 41st and later ones are switched off.
        // It ends as the number included before, not the number kept, hence the min with 40 in the
        // printout.
        if (row.included && ++kept > 40)
            store.toggleIncluded(row.copyId);
    }
    server.clear();
    meter.start();
    figures.submit.append(Bench::wallMs([&] { await(store.submit()); }));
    figures.submitTurn.append(meter.stop());
    // Counts any request open during the submit, not creations alone, so the limit of 4 is held
    // against all of them together.
    const int createPeak = server.maxConcurrentOpen();
    int done = 0;
    // Reads the store's rows afresh, since the copy above still holds their state from before the
    // submit.
    for (const VideoLaunchStore::Row &row : store.rows())
        done += row.submit.isDone() ? 1 : 0;
    std::printf("submit of %d rows: %d done, at most %d creations in flight (limit 4)\n", std::min(kept, 40), done,
                createPeak);
    // Requiring 40 finished rows stops a submit that failed early, or had too few rows, from
    // passing merely because few requests were open.
    figures.windowsHeld = figures.windowsHeld && createPeak >= 1 && createPeak <= VideoLaunchStore::createTaskLimit
        && done == 40;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Bench::Report report;

    QStringList texts;
    for (int i = 0; i < kRows; ++i)
        texts.append(sampleText(i));
    // The texts are built once, outside the timing, and no run is thrown away as a warm-up.
    QList<double> runs;
    for (int run = 0; run < kArithmeticRuns; ++run)
        runs.append(arithmeticMs(texts));
    std::printf("%d rows of %d UTF-16 units\n", kRows, int(texts.first().size()));
    report.time("spokenCharCount + row arithmetic, 2,000 rows", runs, kArithmeticTargetMs);

    TestServer server;
    server.setHandler(answer);
    QNetworkAccessManager network;
    // Nothing here or in requestRun moves this clock, so time stands still for the store and the
    // client while the figures come from the wall clock.
    FakeClock clock;
    ClientErrorReporter reporter(&clock, false);
    APIClient client(server.baseUrl(), &network, &reporter, &clock);
    RequestFigures figures;
    // The server, client and network manager last through all runs; only the services, balance
    // center and store are new each time.
    for (int run = 0; run < kRequestRuns; ++run)
        requestRun(server, client, clock, figures);

    report.check("request windows held in every run (history 6, materials 4, creations 4)", figures.windowsHeld);
    report.info("reload of 2,000 copies", figures.reload);
    report.info("longest turn over idle, reload", Bench::overIdle(figures.reloadTurn, figures.idle));
    report.info("submit of 40 rows", figures.submit);
    report.info("longest turn over idle, submit", Bench::overIdle(figures.submitTurn, figures.idle));
    return report.finish();
}
