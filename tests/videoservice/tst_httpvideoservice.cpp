/*
 * Drives HTTPVideoService against a loopback server and checks both directions of its traffic. A
 * test queues an envelope for a path, or relies on the default response, then awaits a service
 * call and compares the recorded request, the returned value or the thrown APIError. The request
 * side is table-driven: requestCases() pairs a call with the method, path, query and body it must
 * produce, and requestShapes() runs one entry per row. The other tests cover the create-task body,
 * values read from answers, task id parsing, shortage errors, sign-out, cancellation and the
 * factory. The server, client and service are rebuilt for every row, so queued answers, callbacks
 * and request counts do not carry over.
 */
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "shell/ServiceFactories.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

#include <functional>

namespace {

using Items = QList<std::pair<QString, QString>>;

// Returns the query in sorted order, so a comparison does not depend on the order in which the
// service added its parameters.
Items queryItems(const TestServer::RecordedRequest &request)
{
    return sortedQueryItems(request.rawQuery);
}

// Takes the list by value so that a braced list can be passed and sorted in place. Pairs order by
// key first and then by value. Expected queries with two or more items go through this, because
// queryItems() returns the recorded ones sorted.
Items sorted(Items items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// Decodes as UTF-8 because some of the literals passed in hold Chinese text, such as the new scene
// name and the error messages.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Serves twice: as the answer to fetchGenPrefs and as the source of the prefs that saveGenPrefs
// sends. Changing a value here means changing the expected saveGenPrefs body too.
const QJsonObject kGenPrefs{{s("avatar_id"), 9},   {s("face_asset_id"), 2}, {s("voice_asset_id"), 3}, {s("ref_mode"), s("scene")},
                            {s("ref_asset_id"), 4}, {s("scene_id"), 5},      {s("scene_type"), s("user")}};

// One JSON operation: what it sends and the answer data it gets.
struct RequestCase
{
    // Becomes the row name in the test output, so it tells variants of one operation apart, such
    // as "listTasks 0 0" and "listTasks 3 200".
    const char *name;
    // Starts the call on the given service. The result is dropped, since these cases look at the
    // request alone.
    std::function<QCoro::Task<void>(HTTPVideoService &)> run;
    QByteArray method;
    QString path;
    Items query;            // sorted; empty: no query part at all
    QJsonObject body;       // POST only
    // Has to be enough for the operation to decode: an error thrown by run would end the row
    // before the request is compared. A null value is used for operations that accept an answer
    // without data.
    QJsonValue answer;      // envelope data
};

// Turns a call with any result type into one that returns Task<void>, so that operations with
// different results fit in one list. T must be written out at each use, because it cannot be
// deduced from a generic lambda.
template<class T>
std::function<QCoro::Task<void>(HTTPVideoService &)> op(std::function<QCoro::Task<T>(HTTPVideoService &)> call)
{
    // This lambda is a coroutine and reads its capture through the closure object, so the
    // std::function holding it must outlive the returned task. The callers keep it in a local
    // while they await. The service is held by reference and must live as long.
    return [call](HTTPVideoService &service) -> QCoro::Task<void> {
        auto task = call(service);
        // Awaiting here passes an error of the inner call on to whoever awaits the outer task; the
        // value itself is discarded.
        co_await task;
    };
}

// Builds the whole table afresh on each call. The order must be the same every time, because
// requestShapes_data() hands out positions that requestShapes() looks up in a second copy.
QList<RequestCase> requestCases()
{
    const QJsonObject page{{s("list"), QJsonArray()}};
    const QJsonObject prepared{{s("id"), 31}, {s("status"), 0}};
    // Parsed from the same object that fetchGenPrefs answers with, avatar_id 9 included. The
    // expected saveGenPrefs body has no avatar_id and adds tpa_id 8, which pins down that saving
    // leaves the avatar out.
    GenPrefs prefs = GenPrefs::fromJson(kGenPrefs);
    // Holds a key with no meaning to the service and an array of mixed types, to show that
    // createTask sends the body it is given as it stands.
    QJsonObject createBody{{s("tpa_id"), 5}, {s("anything"), QJsonArray{1, s("x")}}};
    // The rows also fix the edge rules. List calls keep index at 1 or more and size within 1 to
    // 50: (3, 200) sends 3 and 50, (-2, -5) sends 1 and 1. A zero id for listScenes or
    // listBatchTasks drops its parameter, while an empty cursor, name or title is still sent. Task
    // ids in bodies become numbers, so "+42" goes as 42, but fetchTaskStatus puts the text in the
    // query unchanged, spaces and newline included.
    return {
        {"fetchGenPrefs", op<GenPrefs>([](auto &v) { return v.fetchGenPrefs(7); }), "GET", s("/api/v1/video/genPrefs"),
         {{s("tpa_id"), s("7")}}, {}, kGenPrefs},
        {"fetchGenPrefsBatch", op<QList<GenPrefsBatchItem>>([](auto &v) { return v.fetchGenPrefsBatch({3, 1}); }), "POST",
         s("/api/v1/video/genPrefs/list"), {}, {{s("tpa_ids"), QJsonArray{3, 1}}}, page},
        {"fetchGenPrefsBatch empty", op<QList<GenPrefsBatchItem>>([](auto &v) { return v.fetchGenPrefsBatch({}); }), "POST",
         s("/api/v1/video/genPrefs/list"), {}, {{s("tpa_ids"), QJsonArray()}}, page},
        {"saveGenPrefs", op<void>([prefs](auto &v) { return v.saveGenPrefs(8, prefs); }), "POST", s("/api/v1/video/genPrefs"), {},
         {{s("tpa_id"), 8}, {s("face_asset_id"), 2}, {s("voice_asset_id"), 3}, {s("ref_mode"), s("scene")},
          {s("ref_asset_id"), 4}, {s("scene_id"), 5}, {s("scene_type"), s("user")}},
         QJsonValue()},
        {"fetchAccountDefaultAvatar", op<quint64>([](auto &v) { return v.fetchAccountDefaultAvatar(6); }), "GET",
         s("/api/v1/video/avatar/account-default"), {{s("tpa_id"), s("6")}}, {}, QJsonObject{{s("avatar_id"), 4}}},
        {"setAccountDefaultAvatar", op<void>([](auto &v) { return v.setAccountDefaultAvatar(6, 12); }), "POST",
         s("/api/v1/video/avatar/setDefault"), {},
         {{s("asset_type"), s("avatar")}, {s("candidate_id"), 12}, {s("tpa_id"), 6}}, QJsonValue()},
        {"listAvatars", op<QList<AvatarItem>>([](auto &v) { return v.listAvatars(); }), "GET", s("/api/v1/video/avatar/list"), {},
         {}, QJsonObject{{s("avatars"), QJsonArray()}}},
        {"listScenes 0", op<ScenePage>([](auto &v) { return v.listScenes(0); }), "GET", s("/api/v1/video/scene/list"), {}, {},
         QJsonObject{{s("preset"), QJsonArray()}, {s("user"), QJsonArray()}}},
        {"listScenes 7", op<ScenePage>([](auto &v) { return v.listScenes(7); }), "GET", s("/api/v1/video/scene/list"),
         {{s("tpa_id"), s("7")}}, {}, QJsonObject{{s("preset"), QJsonArray()}, {s("user"), QJsonArray()}}},
        {"listReferenceHistory", op<QList<RefItem>>([](auto &v) { return v.listReferenceHistory(18446744073709551615ULL); }), "GET",
         s("/api/v1/video/reference/history"), {{s("tpa_id"), s("18446744073709551615")}}, {}, page},
        {"prepareReferenceFromLink", op<quint64>([](auto &v) { return v.prepareReferenceFromLink(3, s("  a\nb")); }), "POST",
         s("/api/v1/video/reference/prepare"), {},
         {{s("tpa_id"), 3}, {s("source_type"), s("link")}, {s("share_link"), s("  a\nb")}}, prepared},
        {"prepareReferenceFromBench", op<quint64>([](auto &v) { return v.prepareReferenceFromBench(3, s("aw"), QString(), s("c")); }),
         "POST", s("/api/v1/video/reference/prepare"), {},
         {{s("tpa_id"), 3}, {s("source_type"), s("bench")}, {s("aweme_id"), s("aw")}, {s("title"), QString()}, {s("cover_url"), s("c")}},
         prepared},
        {"fetchReferenceStatus", op<ReferenceStatus>([](auto &v) { return v.fetchReferenceStatus(31); }), "GET",
         s("/api/v1/video/reference/status"), {{s("id"), s("31")}}, {}, prepared},
        {"listBenchVideos empty cursor", op<BenchVideoPage>([](auto &v) { return v.listBenchVideos(4, QString()); }), "GET",
         s("/api/v1/video/reference/bench"), sorted({{s("bench_tpa_id"), s("4")}, {s("cursor"), QString()}}), {}, QJsonObject()},
        {"fetchReferencePreview", op<QString>([](auto &v) { return v.fetchReferencePreview(4, s("a+b")); }), "GET",
         s("/api/v1/video/reference/preview"), sorted({{s("aweme_id"), s("a+b")}, {s("tpa_id"), s("4")}, {s("source"), s("bench")}}),
         {}, QJsonObject{{s("play_url"), s("https://p")}}},
        {"fetchTokenBalance", op<qint64>([](auto &v) { return v.fetchTokenBalance(); }), "GET", s("/api/v1/pay/getUserGoldToken"), {},
         {}, QJsonObject{{s("amount"), 100}}},
        {"createTask", op<CreateTaskResult>([createBody](auto &v) { return v.createTask(createBody); }), "POST",
         s("/api/v1/video/task/create"), {}, createBody, QJsonObject()},
        {"listTasks 0 0", op<QList<TaskListItem>>([](auto &v) { return v.listTasks(0, 0); }), "GET", s("/api/v1/video/task/list"),
         sorted({{s("index"), s("1")}, {s("size"), s("1")}}), {}, page},
        {"listTasks 3 200", op<QList<TaskListItem>>([](auto &v) { return v.listTasks(3, 200); }), "GET", s("/api/v1/video/task/list"),
         sorted({{s("index"), s("3")}, {s("size"), s("50")}}), {}, page},
        {"listTasks -2 -5", op<QList<TaskListItem>>([](auto &v) { return v.listTasks(-2, -5); }), "GET", s("/api/v1/video/task/list"),
         sorted({{s("index"), s("1")}, {s("size"), s("1")}}), {}, page},
        {"listBatchTasks 0", op<QList<TaskListItem>>([](auto &v) { return v.listBatchTasks(1, 50, 0); }), "GET",
         s("/api/v1/video/task/list"), sorted({{s("index"), s("1")}, {s("size"), s("50")}}), {}, page},
        {"listBatchTasks 42", op<QList<TaskListItem>>([](auto &v) { return v.listBatchTasks(2, 51, 42); }), "GET",
         s("/api/v1/video/task/list"), sorted({{s("index"), s("2")}, {s("size"), s("50")}, {s("batch_id"), s("42")}}), {}, page},
        {"fetchTaskStatus unchanged", op<TaskStatus>([](auto &v) { return v.fetchTaskStatus(s(" 123\n")); }), "GET",
         s("/api/v1/video/task/status"), {{s("task_id"), s(" 123\n")}}, {}, QJsonObject()},
        {"regenerateSegment", op<void>([](auto &v) { return v.regenerateSegment(s(" 123\n"), 2); }), "POST",
         s("/api/v1/video/segment/regenerate"), {}, {{s("task_id"), 123}, {s("seg_index"), 2}}, QJsonObject()},
        {"discardSegment false", op<void>([](auto &v) { return v.discardSegment(s("+42"), 0, false); }), "POST",
         s("/api/v1/video/segment/discard"), {}, {{s("task_id"), 42}, {s("seg_index"), 0}, {s("discarded"), false}}, QJsonValue()},
        {"compositeTask", op<void>([](auto &v) { return v.compositeTask(s("9223372036854775807")); }), "POST",
         s("/api/v1/video/task/composite"), {}, {{s("task_id"), QJsonValue(qint64(9223372036854775807LL))}}, QJsonObject()},
        {"cancelTask", op<qint64>([](auto &v) { return v.cancelTask(s("7")); }), "POST", s("/api/v1/video/task/cancel"), {},
         {{s("task_id"), 7}}, QJsonObject{{s("refunded_tokens"), 30}}},
        {"rerunTask", op<RerunResult>([](auto &v) { return v.rerunTask(s("7")); }), "POST", s("/api/v1/video/task/rerun"), {},
         {{s("task_id"), 7}}, QJsonObject()},
        {"createBatch", op<BatchNaming>([](auto &v) { return v.createBatch(s("video"), QString(), s("src"), 3, {5, 6}); }), "POST",
         s("/api/v1/video/batch"), {},
         {{s("kind"), s("video")}, {s("name"), QString()}, {s("source_label"), s("src")}, {s("planned_count"), 3},
          {s("tpa_ids"), QJsonArray{5, 6}}},
         QJsonObject()},
        {"createBatch no ids", op<BatchNaming>([](auto &v) { return v.createBatch(s("k"), s("n"), s("l"), 0, {}); }), "POST",
         s("/api/v1/video/batch"), {},
         {{s("kind"), s("k")}, {s("name"), s("n")}, {s("source_label"), s("l")}, {s("planned_count"), 0}, {s("tpa_ids"), QJsonArray()}},
         QJsonObject()},
        {"listBatches 0 0", op<QList<BatchItem>>([](auto &v) { return v.listBatches(0, 0); }), "GET", s("/api/v1/video/batch/list"),
         sorted({{s("kind"), s("video")}, {s("index"), s("1")}, {s("size"), s("1")}}), {}, page},
        {"listBatches 2 200", op<QList<BatchItem>>([](auto &v) { return v.listBatches(2, 200); }), "GET", s("/api/v1/video/batch/list"),
         sorted({{s("kind"), s("video")}, {s("index"), s("2")}, {s("size"), s("50")}}), {}, page},
        {"renameBatch", op<BatchNaming>([](auto &v) { return v.renameBatch(11, s(" n ")); }), "POST", s("/api/v1/video/batch/rename"),
         {}, {{s("id"), 11}, {s("name"), s(" n ")}}, QJsonObject()},
        {"fetchAvatarDetail", op<AvatarDetail>([](auto &v) { return v.fetchAvatarDetail(5); }), "GET",
         s("/api/v1/video/avatar/detail"), {{s("id"), s("5")}}, {}, QJsonObject{{s("avatar"), QJsonObject()}}},
        {"listOutfits", op<QList<AvatarOutfit>>([](auto &v) { return v.listOutfits(5); }), "GET",
         s("/api/v1/video/avatar/outfit/list"), {{s("avatar_id"), s("5")}}, {}, QJsonObject()},
        {"setDefaultOutfit", op<quint64>([](auto &v) { return v.setDefaultOutfit(5, 6); }), "POST",
         s("/api/v1/video/avatar/outfit/setDefault"), {}, {{s("avatar_id"), 5}, {s("outfit_id"), 6}}, QJsonObject()},
        {"deleteOutfit", op<quint64>([](auto &v) { return v.deleteOutfit(5, 6); }), "POST", s("/api/v1/video/avatar/outfit/delete"),
         {}, {{s("avatar_id"), 5}, {s("outfit_id"), 6}}, QJsonObject()},
        {"listSets", op<QList<TriviewSet>>([](auto &v) { return v.listSets(5); }), "GET", s("/api/v1/video/avatar/triview/list"),
         {{s("avatar_id"), s("5")}}, {}, QJsonObject()},
        {"setDefaultSet", op<quint64>([](auto &v) { return v.setDefaultSet(8); }), "POST", s("/api/v1/video/avatar/triview/default"),
         {}, {{s("id"), 8}}, QJsonObject()},
        {"renameScene", op<QString>([](auto &v) { return v.renameScene(88, s("新\"名")); }), "POST",
         s("/api/v1/video/scene/88/rename"), {}, {{s("name"), s("新\"名")}}, QJsonObject{{s("name"), s("stored")}}},
    };
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. init() and cleanup() run around every row, not just once per function.
class TestHTTPVideoService : public QObject
{
    Q_OBJECT

private:
    // Declared before the service so that it is destroyed after it, as the service is built on
    // this object's client.
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<HTTPVideoService> service;

private Q_SLOTS:
    void init()
    {
        // The token given here is the value requestShapes() expects in the Authorization header.
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_unique<HTTPVideoService>(api->client);
        // Answers a request for which nothing was queued with an empty object, so a test only has
        // to queue the answers it cares about.
        api->server.setDefaultResponse(TestServer::envelope(QJsonObject{}));
    }

    void cleanup()
    {
        // The service goes first because it was built on the client that belongs to api.
        service.reset();
        api.reset();
        // Wake-ups queued by the teardown (the reporter's flush) run now.
        Settle::drain();
    }

    void requestShapes_data()
    {
        // Only the position travels through the data table. A RequestCase holds a std::function
        // and is not registered as a meta type, so it could not be a column itself.
        QTest::addColumn<int>("index");
        const auto cases = requestCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases.at(i).name) << i;
    }

    void requestShapes()
    {
        QFETCH(int, index);
        const RequestCase c = requestCases().at(index);
        // Queued before the call starts, since the answer has to be waiting when the request
        // arrives.
        api->server.enqueue(c.path, TestServer::envelope(c.answer));
        await(c.run(*service));
        const auto request = api->only(c.path);
        QCOMPARE(request.method, c.method);
        QCOMPARE(queryItems(request), c.query);
        // Checks the raw text as well, so that a query part which yields no items, such as a lone
        // separator, does not pass as no query.
        if (c.query.isEmpty())
            QVERIFY(request.rawQuery.isEmpty());
        // The token is the entire header value, with no scheme word in front of it.
        QCOMPARE(request.header("Authorization"), QByteArray("tok"));
        QCOMPARE(request.header("X-Price-Epoch"), QByteArray("10"));
        if (c.method == "POST") {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            // Equal objects with JSON numbers where numbers are expected.
            const QJsonObject sent = request.jsonBody().toObject();
            QCOMPARE(sent, c.body);
            // Walking the expected keys is enough, as the comparison above has already ruled out
            // extra ones. The type check covers top-level values: an empty title, for instance,
            // has to arrive as a string and not as null.
            for (auto it = c.body.begin(); it != c.body.end(); ++it)
                QCOMPARE(sent.value(it.key()).type(), it.value().type());
        } else {
            QVERIFY(request.body.isEmpty());
        }
    }

    void createTaskBody_data()
    {
        // Only the exact texts "video" and "reference" select reference mode. The other rows,
        // including the empty text and "Video" with a capital, end up as scene.
        QTest::addColumn<QString>("refMode");
        QTest::addColumn<quint64>("batchId");
        QTest::addColumn<QString>("mode");
        QTest::newRow("video") << "video" << quint64(5) << "reference";
        QTest::newRow("reference") << "reference" << quint64(5) << "reference";
        QTest::newRow("scene") << "scene" << quint64(0) << "scene";
        QTest::newRow("empty counts as scene") << "" << quint64(0) << "scene";
        QTest::newRow("case matters") << "Video" << quint64(0) << "scene";
    }

    void createTaskBody()
    {
        QFETCH(QString, refMode);
        QFETCH(quint64, batchId);
        QFETCH(QString, mode);
        CreateTaskRequest request;
        request.copyId = 9007199254740993ULL; // beyond a double's exact integers
        request.text = QStringLiteral("大家好");
        request.tpaId = 4;
        // The ids all differ so that a mix-up shows: 10 is the reference asset and 11 the scene.
        request.prefs = GenPrefs{7, 8, 9, refMode, 10, 11, QStringLiteral("user")};
        const QJsonObject body = buildCreateTaskBody(request, batchId);
        const bool reference = mode == QLatin1String("reference");
        QCOMPARE(body.value("material_mode").toString(), mode);
        // The two modes exclude each other. Reference mode carries asset 10 with scene id 0 and an
        // empty scene type; scene mode carries scene 11 of type "user" with asset 0. A missing key
        // also reads as 0 or an empty string here.
        QCOMPARE(body.value("reference_asset_id").toInteger(), reference ? 10 : 0);
        QCOMPARE(body.value("scene_id").toInteger(), reference ? 0 : 11);
        QCOMPARE(body.value("scene_type").toString(), reference ? QString() : QStringLiteral("user"));
        // A batch id of 0 stands for no batch, and then the key must be absent altogether, not
        // sent as 0.
        QCOMPARE(body.contains("batch_id"), batchId != 0);
        // Looks at the serialized text because that is where precision would be lost:
        // 9007199254740993 is 2^53 + 1, and passing through a double would turn it into
        // 9007199254740992.
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        QVERIFY2(json.contains("\"oral_text_id\":9007199254740993"), json.constData());
    }

    void results()
    {
        // The answers in this test deliberately differ from the arguments, so a method that echoed
        // its input would fail. Here id 99 comes back for a request about 31, and only the status
        // of 2 reaches the result.
        api->server.enqueue(QStringLiteral("/api/v1/video/reference/status"),
                            TestServer::envelope(QJsonObject{{s("id"), 99}, {s("status"), 2}}));
        QCOMPARE(await(service->fetchReferenceStatus(31)), (ReferenceStatus{2, QString()}));
        api->server.enqueue(QStringLiteral("/api/v1/video/reference/prepare"),
                            TestServer::envelope(QJsonObject{{s("id"), 55}, {s("status"), 1}}));
        QCOMPARE(await(service->prepareReferenceFromLink(1, s("l"))), quint64(55));
        api->server.enqueue(QStringLiteral("/api/v1/video/task/create"),
                            TestServer::envelope(QJsonObject{{s("insufficient"), true}, {s("shortage_tokens"), 80}}));
        // An insufficient balance is an ordinary result of createTask, with the shortage of 80 in
        // its last field. regenerateSegment() turns the same flag into an error instead.
        QCOMPARE(await(service->createTask(QJsonObject())), (CreateTaskResult{true, QString(), 0, 0, 80}));
        api->server.enqueue(QStringLiteral("/api/v1/video/task/rerun"),
                            TestServer::envelope(QJsonObject{{s("need_tokens"), 120}, {s("resplit"), true}}));
        // The answer has no insufficient key, which reads as false. The 120 needed tokens land in
        // the nested create result, and resplit sits beside it.
        QCOMPARE(await(service->rerunTask(s("1"))), (RerunResult{CreateTaskResult{false, QString(), 0, 120, 0}, true}));
        api->server.enqueue(QStringLiteral("/api/v1/video/batch/rename"),
                            TestServer::envelope(QJsonObject{{s("id"), 11}, {s("name"), s("stored")}}));
        QCOMPARE(await(service->renameBatch(11, s("x"))), (BatchNaming{11, s("stored")}));
        api->server.enqueue(QStringLiteral("/api/v1/video/avatar/triview/default"),
                            TestServer::envelope(QJsonObject{{s("default_id"), 77}}));
        // The result is the default_id from the answer, 77, not the id 8 that was asked for.
        QCOMPARE(await(service->setDefaultSet(8)), quint64(77));
        api->server.enqueue(QStringLiteral("/api/v1/video/batch/list"),
                            TestServer::envelope(QJsonObject{{s("list"), QJsonArray{QJsonObject{{s("id"), 3}}}}, {s("total"), 40}}));
        // Counts the entries in the list; the total of 40 in the answer plays no part.
        QCOMPARE(await(service->listBatches(1, 10)).size(), 1);
        api->server.enqueue(QStringLiteral("/api/v1/video/scene/88/rename"),
                            TestServer::envelope(QJsonObject{{s("scene_id"), 88}, {s("name"), s("stored")}}));
        // Returns the name the server stored, which may differ from the "x" that was sent.
        QCOMPARE(await(service->renameScene(88, s("x"))), s("stored"));
    }

    void balance_data()
    {
        // A hundred units of amount make one credit, and the division drops the remainder towards
        // zero: 12399 gives 123, and -199 gives -1 where rounding down would give -2.
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("credits");
        QTest::newRow("12345") << qint64(12345) << qint64(123);
        QTest::newRow("12399") << qint64(12399) << qint64(123);
        QTest::newRow("199") << qint64(199) << qint64(1);
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("-150") << qint64(-150) << qint64(-1);
        QTest::newRow("-199") << qint64(-199) << qint64(-1);
    }

    void balance()
    {
        QFETCH(qint64, amount);
        QFETCH(qint64, credits);
        api->server.enqueue(QStringLiteral("/api/v1/pay/getUserGoldToken"), TestServer::envelope(QJsonObject{{s("amount"), amount}}));
        QCOMPARE(await(service->fetchTokenBalance()), credits);
    }

    void balanceFailureIsNoZero()
    {
        // A null data value must surface as a decode error. Returning 0 would look the same as an
        // account that is really empty.
        api->server.enqueue(QStringLiteral("/api/v1/pay/getUserGoldToken"), TestServer::envelope(QJsonValue()));
        const auto error = expectThrowsAPIError(service->fetchTokenBalance());
        QVERIFY(error && error->isDecode());
    }

    void parseTaskId_data()
    {
        QTest::addColumn<QString>("text");
        // Zero can mark refusal because 0 is itself not a valid task id, as the "0" and "-0" rows
        // show.
        QTest::addColumn<quint64>("expected"); // 0: refused
        // The accepted form is surrounding white space, at most one plus sign, then digits, with
        // leading zeros allowed.
        QTest::newRow("spaced") << s(" 123\n") << quint64(123);
        QTest::newRow("plus") << s("+42") << quint64(42);
        QTest::newRow("leading zeros") << s("007") << quint64(7);
        // The largest id accepted, the top of the signed 64-bit range. The "2^63" row is one more
        // and is refused, although it would still fit the unsigned return type.
        QTest::newRow("2^63-1") << s("9223372036854775807") << quint64(9223372036854775807ULL);
        QTest::newRow("empty") << QString() << quint64(0);
        QTest::newRow("spaces") << s("   ") << quint64(0);
        QTest::newRow("0") << s("0") << quint64(0);
        QTest::newRow("-0") << s("-0") << quint64(0);
        QTest::newRow("-1") << s("-1") << quint64(0);
        QTest::newRow("12a") << s("12a") << quint64(0);
        QTest::newRow("1.5") << s("1.5") << quint64(0);
        QTest::newRow("plus only") << s("+") << quint64(0);
        QTest::newRow("double plus") << s("++1") << quint64(0);
        QTest::newRow("inner space") << s("1 2") << quint64(0);
        QTest::newRow("2^63") << s("9223372036854775808") << quint64(0);
        // Too large even for an unsigned 64-bit number, so overflow in the conversion itself has
        // to count as a refusal.
        QTest::newRow("21 digits") << s("123456789012345678901") << quint64(0);
        // The first character is a digit outside ASCII; it must be refused, not read as 1 to give
        // 12.
        QTest::newRow("full-width digit") << s("１2") << quint64(0);
    }

    void parseTaskId()
    {
        QFETCH(QString, text);
        QFETCH(quint64, expected);
        if (expected != 0) {
            QCOMPARE(HTTPVideoService::parseTaskId(text), expected);
            return;
        }
        try {
            HTTPVideoService::parseTaskId(text);
            QFAIL("accepted");
        } catch (const APIError &error) {
            QVERIFY(error.isBusiness());
            QCOMPARE(error.code(), qint64(1000));
            // The message ends with the text exactly as passed in, untrimmed, so the row of three
            // spaces expects three spaces at its end.
            QCOMPARE(error.msg(), s("task_id 不是合法数字:") + text);
        }
        // Every operation that sends the number fails before sending.
        const QList<std::function<QCoro::Task<void>(HTTPVideoService &)>> calls{
            op<void>([text](auto &v) { return v.regenerateSegment(text, 1); }),
            op<void>([text](auto &v) { return v.discardSegment(text, 1, true); }),
            op<void>([text](auto &v) { return v.compositeTask(text); }),
            op<qint64>([text](auto &v) { return v.cancelTask(text); }),
            op<RerunResult>([text](auto &v) { return v.rerunTask(text); }),
        };
        // fetchTaskStatus is not in the list, because it sends the text as it is and does not
        // parse it.
        for (const auto &call : calls) {
            const auto error = expectThrowsAPIError(call(*service));
            QVERIFY(error && error->isBusiness());
            QCOMPARE(error->code(), qint64(1000));
        }
        // Checked once after all the calls: a single request from any of them would make the count
        // differ from 0.
        QCOMPARE(api->server.requestCount(), 0);
    }

    void regenerateShortage_data()
    {
        // These answers arrive in envelopes that report success. The insufficient flag alone
        // decides the outcome: a figure of 35 with the flag false still succeeds, and a missing
        // figure with the flag true is shown as 0.
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message"); // empty: succeeds
        QTest::newRow("no shortage figure") << QJsonObject{{s("insufficient"), true}} << s("词元不足,还差 0 词元,请先充值");
        QTest::newRow("35") << QJsonObject{{s("insufficient"), true}, {s("shortage_tokens"), 35}} << s("词元不足,还差 35 词元,请先充值");
        QTest::newRow("false") << QJsonObject{{s("insufficient"), false}, {s("shortage_tokens"), 35}} << QString();
        QTest::newRow("empty") << QJsonObject() << QString();
    }

    void regenerateShortage()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        api->server.enqueue(QStringLiteral("/api/v1/video/segment/regenerate"), TestServer::envelope(data));
        if (message.isEmpty()) {
            // Nothing is compared, since the method returns no value; an error thrown here would
            // fail the row.
            await(service->regenerateSegment(s("5"), 1));
            return;
        }
        const auto error = expectThrowsAPIError(service->regenerateSegment(s("5"), 1));
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->code(), qint64(4002));
        QCOMPARE(error->msg(), message);
        // The shortage error must leave nothing waiting in the reporter.
        QVERIFY(api->reporter.pending().isEmpty());
    }

    // Without data: composite and cancel fail with decode, discard succeeds.
    void answersWithoutData()
    {
        // Replaces the empty object set by init() with null data for every call below. The next
        // init() builds a new server, so no restoring is needed.
        api->server.setDefaultResponse(TestServer::envelope(QJsonValue()));
        // compositeTask returns nothing to its caller, yet it still requires data in the answer.
        auto error = expectThrowsAPIError(service->compositeTask(s("5")));
        QVERIFY(error && error->isDecode());
        error = expectThrowsAPIError(service->cancelTask(s("5")));
        QVERIFY(error && error->isDecode());
        error = expectThrowsAPIError(service->fetchAvatarDetail(5));
        QVERIFY(error && error->isDecode());
        // These three pass by completing without an error: they treat null data as success.
        await(service->discardSegment(s("5"), 1, true));
        await(service->saveGenPrefs(1, GenPrefs()));
        await(service->setAccountDefaultAvatar(1, 2));
    }

    void businessErrorsPassUnchanged()
    {
        // The second and third envelope arguments are the business code and message, and both must
        // reach the caller as they are.
        api->server.enqueue(QStringLiteral("/api/v1/video/avatar/list"), TestServer::envelope(QJsonValue(), 1002, s("无权限")));
        const auto error = expectThrowsAPIError(service->listAvatars());
        QVERIFY(error && error->isBusiness());
        QCOMPARE(error->code(), qint64(1002));
        QCOMPARE(error->msg(), s("无权限"));
    }

    // JSON requests keep the client's unauthorized rule.
    void jsonRequestSignsOutOn4001()
    {
        // The callback below holds a reference to this local, so the request has to be finished
        // before the function returns; waiting for the error ensures that.
        bool signedOut = false;
        api->client.tokenInvalidator = [this] { api->token.reset(); };
        api->client.onUnauthorized = [&signedOut](const QString &) { signedOut = true; };
        api->server.enqueue(QStringLiteral("/api/v1/video/scene/3/rename"), TestServer::envelope(QJsonValue(), 4001, s("expired")));
        const auto error = expectThrowsAPIError(service->renameScene(3, s("n")));
        // Signing out does not swallow the failure: the caller still gets the business error.
        QVERIFY(error && error->isBusiness());
        QVERIFY(signedOut);
        QVERIFY(!api->token);
    }

    // The token reaches the request: a cancelled token stops it.
    void cancelReachesTheRequest()
    {
        CancelToken token;
        // Cancelled before the call is made, so the outcome does not depend on timing.
        token.cancel();
        const auto error = expectThrowsAPIError(service->listAvatars(token));
        QVERIFY(error);
        // A cancelled call must be distinguishable from one that ran out of time.
        QVERIFY(!error->timedOut());
    }

    void factoryGivesAllFourInterfaces()
    {
        const std::shared_ptr<VideoService> video = makeVideoService(Clock::system(), false);
        QVERIFY(video);
        // The casts show that the one object behind the VideoService pointer also implements the
        // other three interfaces, which callers can reach by casting.
        QVERIFY(std::dynamic_pointer_cast<AvatarOutfitsServing>(video));
        QVERIFY(std::dynamic_pointer_cast<AvatarSetsServing>(video));
        QVERIFY(std::dynamic_pointer_cast<AssetsUploading>(video));
        // Each factory call makes a new object. The first is still held here, so its address
        // cannot have been reused for the second.
        QVERIFY(makeVideoService(Clock::system(), false) != video);
    }
};

// The test class has Q_OBJECT and is defined in a .cpp file, so its moc file must be included
// after the class, as the next line does.
TESSARAN_TEST_MAIN(TestHTTPVideoService)
#include "tst_httpvideoservice.moc"
