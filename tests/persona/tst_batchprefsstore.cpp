/*
 * Runs BatchPrefsStore over HTTP against a loopback server and checks which requests it sends,
 * what it exposes after load(), and what it writes on apply(). A typical case scripts a Backend by
 * account id, builds a store, awaits load(), changes choices and awaits apply(). The server's
 * handler and the test class share one Backend, so a case can alter the answers between two runs
 * of the same store. Clearing the server after load() leaves only the requests of the run under
 * test to count.
 */
#include "persona/BatchPrefsStore.h"
#include "support/LoopbackAPI.h"
#include "support/TaskWait.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

const QString kPrefs = QStringLiteral("/api/v1/video/genPrefs");
const QString kDefault = QStringLiteral("/api/v1/video/avatar/account-default");
const QString kSetDefault = QStringLiteral("/api/v1/video/avatar/setDefault");
const QString kAvatars = QStringLiteral("/api/v1/video/avatar/list");
const QString kHistory = QStringLiteral("/api/v1/video/reference/history");
const QString kScenes = QStringLiteral("/api/v1/video/scene/list");

// toULongLong() gives 0 for a missing or non-numeric tpa_id. No case scripts account 0, so such a
// read is answered with 500 and not with another account's data.
quint64 queryId(const TestServer::RecordedRequest &request)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(QStringLiteral("tpa_id")).toULongLong();
}

// The defaults describe an account with a settled persona: status 3 without a mode is eligible
// once its avatar is ready. Status 0 without a mode, or status 1 with mode 0, leads to the 人设未定
// skip.
TPAccount account(quint64 id, const QString &name, qint64 status = 3, std::optional<qint64> mode = std::nullopt)
{
    TPAccount a;
    a.id = id;
    a.nickname = name;
    a.status = status;
    a.personaMode = mode;
    return a;
}

QJsonObject prefsJson(quint64 avatarId)
{
    // Face 5, voice 6 and reference 8 differ from the ids the other answers offer, so a saved body
    // shows whether a value was kept or replaced: ref_asset_id 8 means kept, 31 means a chosen
    // video.
    return QJsonObject{{QStringLiteral("avatar_id"), qint64(avatarId)}, {QStringLiteral("face_asset_id"), 5},
                       {QStringLiteral("voice_asset_id"), 6}, {QStringLiteral("ref_mode"), QStringLiteral("video")},
                       {QStringLiteral("ref_asset_id"), 8}, {QStringLiteral("scene_id"), 0},
                       {QStringLiteral("scene_type"), QString()}};
}

// The video back-end, scripted per account.
struct Backend
{
    QHash<quint64, quint64> avatarOf;   // missing: the preferences read fails
    QHash<quint64, quint64> defaultOf;  // account-default answer; missing: fails
    // Status 4 makes avatar 7 the single ready one. Avatar 9 is listed with status 2, which
    // separates being listed from being ready.
    QJsonArray avatars{QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("乙")}, {QStringLiteral("status"), 4}},
                       QJsonObject{{QStringLiteral("id"), 9}, {QStringLiteral("status"), 2}}};
    QSet<quint64> failWrites;           // saveGenPrefs fails for these
    // The delay holds for failing saves too, so a case can set the order in which failures
    // complete.
    QHash<quint64, qint64> writeDelay;  // ms before the save answers
    // Applies only to preferences reads that succeed; the 500 for an unscripted account goes out
    // at once.
    qint64 readDelay = 0;
    bool setDefaultFails = false;

    // Branches go by path; the method matters only for genPrefs, where a GET reads and anything
    // else is taken as a save. Fields are looked up per request, so a change takes effect from the
    // next request on.
    TestServer::Response answer(const TestServer::RecordedRequest &r)
    {
        using R = TestServer::Response;
        if (r.path == kAvatars)
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), avatars}});
        if (r.path == kPrefs && r.method == "GET") {
            const quint64 id = queryId(r);
            if (!avatarOf.contains(id))
                return R::make(500);
            return TestServer::envelope(prefsJson(avatarOf.value(id))).withDelay(readDelay);
        }
        if (r.path == kDefault) {
            const quint64 id = queryId(r);
            if (!defaultOf.contains(id))
                return R::make(500);
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), qint64(defaultOf.value(id))}});
        }
        // The same list goes to whichever account asks. Only 31 has status 1, so it is the one
        // video the store should offer, and 30 serves as an id that is not offered.
        if (r.path == kHistory)
            return TestServer::envelope(QJsonObject{
                {QStringLiteral("list"),
                 QJsonArray{QJsonObject{{QStringLiteral("id"), 30}, {QStringLiteral("status"), 0}},
                            QJsonObject{{QStringLiteral("id"), 31}, {QStringLiteral("status"), 1}, {QStringLiteral("title"), QStringLiteral("爆款")}}}}});
        // Preset scene 1 stands beside user scenes 12 and 13, so a store that lists two scenes has
        // left the preset out.
        if (r.path == kScenes)
            return TestServer::envelope(QJsonObject{
                {QStringLiteral("preset"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}},
                {QStringLiteral("user"), QJsonArray{QJsonObject{{QStringLiteral("id"), 12}}, QJsonObject{{QStringLiteral("id"), 13}}}}});
        if (r.path == kSetDefault)
            return setDefaultFails ? R::make(500) : TestServer::envelope(QJsonValue::Null);
        // Reads have returned above. For a save, the account id comes from the JSON body and not
        // from the query.
        if (r.path == kPrefs) {
            const quint64 id = r.jsonBody().toObject().value(QStringLiteral("tpa_id")).toInteger();
            R response = failWrites.contains(id) ? R::make(500) : TestServer::envelope(QJsonValue::Null);
            return response.withDelay(writeDelay.value(id, 0));
        }
        return R::make(404);
    }
};

} // namespace

class TestBatchPrefsStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    // The server's handler holds its own reference, so resetting this one cannot leave the handler
    // with a dangling pointer.
    std::shared_ptr<Backend> backend;
    std::shared_ptr<HTTPVideoService> video;

    // Reads and saves share the genPrefs path, so requestsTo() alone would count both: loading two
    // accounts and saving them records four requests there, of which this returns two.
    QList<TestServer::RecordedRequest> writes(const QString &path) const
    {
        QList<TestServer::RecordedRequest> result;
        for (const auto &request : api->server.requestsTo(path)) {
            if (request.method == "POST")
                result.append(request);
        }
        return result;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no case sees another's
    // requests or scripted answers.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        backend = std::make_shared<Backend>();
        api->server.setHandler([b = backend](const TestServer::RecordedRequest &r) { return b->answer(r); });
        video = std::make_shared<HTTPVideoService>(api->client);
    }

    void cleanup()
    {
        // The service was built on api->client, so it is released before api. Qt Test runs
        // cleanup() even when a failed check has returned early from the case.
        video.reset();
        api.reset();
        backend.reset();
        Settle::drain();
    }

    // A new store reports loading() before load() is called. Without accounts neither load() nor
    // apply() sends anything, not even the avatar list read, yet apply() still leaves a result
    // line of zeros.
    void emptyBatch()
    {
        BatchPrefsStore store({}, video);
        QVERIFY(store.loading());
        awaitTask(store.load());
        QVERIFY(!store.loading());
        awaitTask(store.apply());
        QCOMPARE(store.resultLine(), std::optional<QString>(QStringLiteral("成 0 败 0 跳过 0")));
        QCOMPARE(store.lastFailedCount(), 0);
        QCOMPARE(api->server.requestCount(), 0);
    }

    // Reads: at most 4 in flight; the account default only for avatar 0;
    // the history of the first account only; scenes without a query.
    void readRulesAndSkipLine()
    {
        // Accounts 1 to 10 use ready avatar 7 and are eligible; 11 to 14 are each scripted to be
        // skipped. Ten eligible and four skipped make up the fourteen preferences reads.
        QList<TPAccount> accounts;
        for (quint64 id = 1; id <= 10; ++id) {
            accounts.append(account(id, QStringLiteral("号") + QString::number(id)));
            backend->avatarOf.insert(id, 7);
        }
        accounts.append(account(11, QStringLiteral("A")));
        backend->avatarOf.insert(11, 0);
        backend->defaultOf.insert(11, 9); // listed, not ready
        accounts.append(account(12, QStringLiteral("B"), 1, 0));
        backend->avatarOf.insert(12, 0);
        backend->defaultOf.insert(12, 7); // ready, persona unsettled
        accounts.append(account(13, QStringLiteral("C"), 1, 2)); // unread
        accounts.append(account(14, QStringLiteral("D")));
        backend->avatarOf.insert(14, 0); // default read fails
        // Slows the reads so that they overlap. Equality with 4 below then shows that the limit is
        // both reached and not exceeded; with instant answers four might never be open together.
        backend->readDelay = 30;
        BatchPrefsStore store(accounts, video);
        awaitTask(store.load());
        QCOMPARE(api->server.maxConcurrentOpen(), 4);
        QCOMPARE(api->server.requestsTo(kPrefs).size(), 14);
        QList<quint64> defaults;
        for (const auto &request : api->server.requestsTo(kDefault))
            defaults.append(queryId(request));
        // Concurrent reads arrive in no fixed order, so the ids are sorted before they are
        // compared.
        std::sort(defaults.begin(), defaults.end());
        // 11, 12 and 14 answered avatar 0. Account 13 is absent because its preferences read
        // failed, and 1 to 10 because they name avatar 7.
        QCOMPARE(defaults, (QList<quint64>{11, 12, 14}));
        QCOMPARE(api->server.requestsTo(kHistory).size(), 1);
        QCOMPARE(queryId(api->server.requestsTo(kHistory).first()), quint64(1));
        QCOMPARE(api->server.requestsTo(kScenes).size(), 1);
        QVERIFY(api->server.requestsTo(kScenes).first().rawQuery.isEmpty());

        QCOMPARE(store.readyAvatars().size(), 1);
        QCOMPARE(store.refVideos().size(), 1);
        QCOMPARE(store.scenes().size(), 2);
        // Load preselects from what it lists: the only ready avatar, the only ready video and the
        // first user scene, whose key is "user-" plus its id.
        QCOMPARE(store.chosenAvatarId(), std::optional<quint64>(7));
        QCOMPARE(store.chosenRefVideoId(), std::optional<quint64>(31));
        QCOMPARE(store.selectedSceneKey(), std::optional<QString>(QStringLiteral("user-12")));
        QCOMPARE(store.eligibleAccounts().size(), 10);
        // Names come in account order. A and D share a reason, since a default that is not ready
        // and one that could not be read both leave the account without a ready avatar.
        QCOMPARE(store.skipLine(),
                 std::optional<QString>(QStringLiteral("4 个号会被跳过:A(数字人未就绪)、B(人设未定)、C(偏好读取失败,稍后重试)、D(数字人未就绪)。"
                                                       "配齐后再单独给它们设。")));
    }

    // A names avatar 9 directly, so no default lookup is involved, and B has a ready avatar but
    // status 0 and no mode. E is eligible and stays out of the line.
    void exactSkipLine()
    {
        backend->avatarOf = {{1, 9}, {2, 7}, {3, 7}};
        BatchPrefsStore store({account(1, QStringLiteral("A")), account(2, QStringLiteral("B"), 0), account(3, QStringLiteral("E"))}, video);
        awaitTask(store.load());
        QCOMPARE(store.skipLine(), std::optional<QString>(QStringLiteral("2 个号会被跳过:A(数字人未就绪)、B(人设未定)。配齐后再单独给它们设。")));
    }

    // Unified: setDefault, then the preferences with face and voice 0; a
    // failed setDefault saves nothing.
    void unifiedWrites()
    {
        backend->avatarOf = {{1, 7}, {2, 7}};
        BatchPrefsStore store({account(1, QStringLiteral("一")), account(2, QStringLiteral("二"))}, video);
        awaitTask(store.load());
        store.setAvatarChoice(BatchPrefsStore::AvatarChoice::unified);
        store.setRefChoice(BatchPrefsStore::RefChoice::keep);
        // Drops the requests recorded by load(), so the counts below belong to apply() alone; the
        // handler stays in place.
        api->server.clear();
        awaitTask(store.apply());
        QCOMPARE(writes(kSetDefault).size(), 2);
        const auto saved = writes(kPrefs);
        QCOMPARE(saved.size(), 2);
        for (const auto &request : saved) {
            const auto body = request.jsonBody().toObject();
            QCOMPARE(body.value(QStringLiteral("face_asset_id")).toInteger(), 0);
            QCOMPARE(body.value(QStringLiteral("voice_asset_id")).toInteger(), 0);
            QCOMPARE(body.value(QStringLiteral("ref_mode")).toString(), QStringLiteral("video"));
            QCOMPARE(body.value(QStringLiteral("ref_asset_id")).toInteger(), 8);
        }
        QCOMPARE(store.resultLine(), std::optional<QString>(QStringLiteral("成 2 败 0 跳过 0")));

        // The same store runs again with its choices intact. Both accounts now stop at setDefault,
        // so the failed count goes from 0 to 2.
        backend->setDefaultFails = true;
        api->server.clear();
        awaitTask(store.apply());
        QCOMPARE(writes(kSetDefault).size(), 2);
        QCOMPARE(writes(kPrefs).size(), 0);
        QCOMPARE(store.lastFailedCount(), 2);
    }

    // The enum travels as int and is cast back in the test body. The video row expects the
    // preselected 31, the scene row the 13 selected in the body, and the keep row the 8 read at
    // load.
    void referenceBodies_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("refMode");
        QTest::addColumn<qint64>("refAssetId");
        QTest::addColumn<qint64>("sceneId");
        QTest::addColumn<QString>("sceneType");
        QTest::newRow("video") << int(BatchPrefsStore::RefChoice::video) << QStringLiteral("video") << qint64(31) << qint64(0) << QString();
        QTest::newRow("scene") << int(BatchPrefsStore::RefChoice::scene) << QStringLiteral("scene") << qint64(0) << qint64(13)
                               << QStringLiteral("user");
        QTest::newRow("keep") << int(BatchPrefsStore::RefChoice::keep) << QStringLiteral("video") << qint64(8) << qint64(0) << QString();
    }

    void referenceBodies()
    {
        QFETCH(int, choice);
        QFETCH(QString, refMode);
        QFETCH(qint64, refAssetId);
        QFETCH(qint64, sceneId);
        QFETCH(QString, sceneType);
        backend->avatarOf = {{1, 7}};
        BatchPrefsStore store({account(1, QStringLiteral("一"))}, video);
        awaitTask(store.load());
        store.setRefChoice(BatchPrefsStore::RefChoice(choice));
        // Selected in every row, so the video and keep rows also show that a selected scene is not
        // written unless the choice is scene. Using 13 and not the preselected 12 proves that the
        // setter took effect.
        store.setSelectedSceneKey(QStringLiteral("user-13"));
        api->server.clear();
        awaitTask(store.apply());
        // The avatar choice is left at its default, which sends no setDefault and writes the
        // stored face 5 back unchanged.
        QCOMPARE(writes(kSetDefault).size(), 0);
        // value(0) gives a default-constructed request if nothing was saved, so the case fails on
        // a comparison and does not index an empty list.
        const auto body = writes(kPrefs).value(0).jsonBody().toObject();
        QCOMPARE(body.value(QStringLiteral("ref_mode")).toString(), refMode);
        QCOMPARE(body.value(QStringLiteral("ref_asset_id")).toInteger(), refAssetId);
        QCOMPARE(body.value(QStringLiteral("scene_id")).toInteger(), sceneId);
        QCOMPARE(body.value(QStringLiteral("scene_type")).toString(), sceneType);
        QCOMPARE(body.value(QStringLiteral("face_asset_id")).toInteger(), 5);
    }

    // Failed names in completion order; skipped counted; at most 4 writes.
    void resultLineInCompletionOrder()
    {
        QList<TPAccount> accounts;
        for (quint64 id = 1; id <= 4; ++id) {
            accounts.append(account(id, QStringLiteral("号") + QString::number(id)));
            backend->avatarOf.insert(id, 7);
        }
        accounts.append(account(5, QStringLiteral("S1"), 0));
        accounts.append(account(6, QStringLiteral("S2"), 0));
        backend->avatarOf.insert(5, 7);
        backend->avatarOf.insert(6, 7);
        // Account 1 answers after 150 ms and account 3 after 10 ms, so 号3 is named before 号1. The
        // four eligible accounts fit within the limit of four, which lets both failing saves be
        // open together. Two saved, two failed and two skipped make six.
        backend->failWrites = {1, 3};
        backend->writeDelay = {{1, 150}, {3, 10}};
        BatchPrefsStore store(accounts, video);
        awaitTask(store.load());
        awaitTask(store.apply());
        QCOMPARE(store.resultLine(), std::optional<QString>(QStringLiteral("成 2 败 2 跳过 2(失败:号3、号1)")));
        QCOMPARE(store.lastFailedCount(), 2);
    }

    // One run writes the choices taken when it starts; a second apply and a
    // second load while one runs are refused.
    void choicesFixedPerRun()
    {
        backend->avatarOf = {{1, 7}, {2, 7}};
        // Keeps both saves open long enough for the changed choices and the second apply() to fall
        // inside the run.
        backend->writeDelay = {{1, 80}, {2, 80}};
        BatchPrefsStore store({account(1, QStringLiteral("一")), account(2, QStringLiteral("二"))}, video);
        awaitTask(store.load());
        api->server.clear();
        // apply() begins when called, not when awaited, so applying() is already true on the next
        // line.
        auto run = store.apply();
        QVERIFY(store.applying());
        store.setRefChoice(BatchPrefsStore::RefChoice::scene);
        store.setChosenRefVideoId(30);
        awaitTask(store.apply()); // refused at once
        QVERIFY(store.applying());
        awaitTask(std::move(run));
        const auto saved = writes(kPrefs);
        // Two saves and not four show that the refused call wrote nothing. Both carry video 31,
        // the choice at the start, although scene and 30 were set meanwhile.
        QCOMPARE(saved.size(), 2);
        for (const auto &request : saved)
            QCOMPARE(request.jsonBody().toObject().value(QStringLiteral("ref_asset_id")).toInteger(), 31);

        // Makes the first load outlast the second call; a single avatar list request then shows
        // that the refused one sent nothing.
        backend->readDelay = 50;
        api->server.clear();
        auto first = store.load();
        awaitTask(store.load()); // refused
        awaitTask(std::move(first));
        QCOMPARE(api->server.requestsTo(kAvatars).size(), 1);
        // Choices made before stay, even when no longer listed.
        QCOMPARE(store.chosenRefVideoId(), std::optional<quint64>(30));
    }

    void destroyedMidRun()
    {
        backend->avatarOf = {{1, 7}};
        auto store = std::make_unique<BatchPrefsStore>(QList<TPAccount>{account(1, QStringLiteral("一"))}, video);
        // The queued answer replaces the handler's for one avatar list read and is held open, so
        // load() is surely unfinished when the store is reset.
        api->server.enqueue(kAvatars, TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), QJsonArray{}}}).asHeld());
        auto load = store->load();
        QVERIFY(api->server.waitForHeld(1));
        store.reset();
        // The run went with the store: its read is dropped and none follows.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*api), 0);
        QTRY_COMPARE(api->server.openCount(), 0);
        QCOMPARE(api->server.heldCount(), 0);
        // Counted once the read has been dropped. Releasing held answers and awaiting the task,
        // which outlives its store and must still finish, may add no request.
        const int requests = api->server.requestCount();
        api->server.releaseHeld();
        awaitTask(std::move(load));
        QCOMPARE(api->server.requestCount(), requests);
    }

    void texts()
    {
        // A name of blanks counts as none, so the title falls back to the id; any other name is
        // trimmed. Once a triview asset is set, the caption says 人脸三张 in place of the face count.
        AvatarItem avatar;
        avatar.id = 5;
        avatar.name = QStringLiteral("  ");
        avatar.status = 4;
        avatar.faceCount = 3;
        avatar.voiceCount = 2;
        QCOMPARE(avatarOptionTitle(avatar), QStringLiteral("数字人 5"));
        QCOMPARE(avatarOptionCaption(avatar), QStringLiteral("已就绪 · 形象 3 张 + 2 段声音"));
        avatar.status = 1;
        avatar.triviewAssetId = QStringLiteral("t");
        avatar.name = QStringLiteral(" 乙 ");
        QCOMPARE(avatarOptionTitle(avatar), QStringLiteral("乙"));
        QCOMPARE(avatarOptionCaption(avatar), QStringLiteral("准备中 · 人脸三张 + 2 段声音"));
        RefItem ref;
        ref.id = 9;
        ref.title = QString();
        ref.status = 1;
        QCOMPARE(refVideoOptionTitle(ref), QStringLiteral("参考视频 9"));
        QCOMPARE(refVideoOptionCaption(ref), QStringLiteral("已预热就绪"));
        ref.orientation = QStringLiteral("portrait");
        QCOMPARE(refVideoOptionCaption(ref), QStringLiteral("已预热就绪 · 竖版"));
        // Square shares the 横版 label, while an unset orientation adds no suffix at all. Unlike
        // avatar names, reference titles keep their surrounding spaces.
        ref.orientation = QStringLiteral("square");
        ref.status = 0;
        ref.title = QStringLiteral(" 题 ");
        QCOMPARE(refVideoOptionCaption(ref), QStringLiteral("素材准备中 · 横版"));
        QCOMPARE(refVideoOptionTitle(ref), QStringLiteral(" 题 "));
        SceneItem scene;
        scene.id = 12;
        QCOMPARE(sceneOptionTitle(scene), QStringLiteral("场景 12"));
        scene.name = QStringLiteral("客厅");
        QCOMPARE(sceneOptionTitle(scene), QStringLiteral("客厅"));
        // The expected values match clearing the top bit, which keeps the seed from going
        // negative: 2^64-1 becomes 2^63-1 and 2^63 becomes 0, where clamping would give 2^63-1.
        QCOMPARE(thumbnailSeed(18446744073709551615ULL), qint64(9223372036854775807LL));
        QCOMPARE(thumbnailSeed(9223372036854775808ULL), qint64(0));
        QCOMPARE(thumbnailSeed(12), qint64(12));
    }
};

// The class is declared in a .cpp file, so the .moc include below must bring in its generated
// Q_OBJECT code; without it the test does not link.
TESSARAN_TEST_MAIN(TestBatchPrefsStore)
#include "tst_batchprefsstore.moc"
