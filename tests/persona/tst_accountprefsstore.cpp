#include "accounts/TPAccount.h"
#include "client/OnWorker.h"
#include "persona/AccountPrefsStore.h"
#include "support/HeldWorkers.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

const QString kAvatarList = QStringLiteral("/api/v1/video/avatar/list");
const QString kBatch = QStringLiteral("/api/v1/video/genPrefs/list");
const QString kPrefs = QStringLiteral("/api/v1/video/genPrefs");
const QString kDefault = QStringLiteral("/api/v1/video/avatar/account-default");
const QString kDetail = QStringLiteral("/api/v1/video/avatar/detail");

using Summary = AccountPrefsStore::Summary;
using RefKind = AccountPrefsStore::RefKind;

QJsonObject prefsJson(quint64 avatarId, quint64 voiceId, const QString &refMode = QStringLiteral("video"),
                      quint64 refAssetId = 3, quint64 sceneId = 0)
{
    return QJsonObject{{QStringLiteral("avatar_id"), qint64(avatarId)},
                       {QStringLiteral("face_asset_id"), 1},
                       {QStringLiteral("voice_asset_id"), qint64(voiceId)},
                       {QStringLiteral("ref_mode"), refMode},
                       {QStringLiteral("ref_asset_id"), qint64(refAssetId)},
                       {QStringLiteral("scene_id"), qint64(sceneId)},
                       {QStringLiteral("scene_type"), QString()}};
}

QJsonObject batchItem(quint64 tpaId, quint64 effectiveAvatarId, quint64 voiceId, quint64 avatarId = 0,
                      const QString &refMode = QStringLiteral("video"))
{
    QJsonObject item = prefsJson(avatarId, voiceId, refMode);
    item.insert(QStringLiteral("tpa_id"), qint64(tpaId));
    item.insert(QStringLiteral("effective_avatar_id"), qint64(effectiveAvatarId));
    return item;
}

QJsonObject avatar(quint64 id, qint64 status = 4)
{
    return QJsonObject{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("status"), status}};
}

QJsonObject voice(quint64 id, bool isDefault = false)
{
    return QJsonObject{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("is_default"), isDefault}};
}

QList<TPAccount> accounts(std::initializer_list<quint64> ids)
{
    QList<TPAccount> list;
    for (const quint64 id : ids) {
        TPAccount a;
        a.id = id;
        list.append(a);
    }
    return list;
}

quint64 queryId(const TestServer::RecordedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(name).toULongLong();
}

// The video back-end the store reads, scripted per path.
struct Backend
{
    QJsonArray avatars;
    bool avatarsFail = false;
    std::optional<QJsonArray> batch; // none: the batch read fails
    QHash<quint64, QJsonObject> prefs; // missing: the read fails
    QHash<quint64, quint64> defaults;  // missing: the read fails
    QHash<quint64, QJsonArray> voices; // missing: the read fails
    int holdBatches = 0;               // this many batch reads wait for release
    int holdDetails = 0;               // this many avatar detail reads wait for release
    bool holdEach = false;
    qint64 eachDelayMs = 0;

    TestServer::Response answer(const TestServer::RecordedRequest &request)
    {
        using R = TestServer::Response;
        if (request.path == kAvatarList) {
            if (avatarsFail)
                return R::make(500);
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), avatars}});
        }
        if (request.path == kBatch) {
            R response = batch ? TestServer::envelope(QJsonObject{{QStringLiteral("list"), *batch}}) : R::make(502);
            if (holdBatches > 0) {
                --holdBatches;
                response.asHeld();
            }
            return response;
        }
        if (request.path == kPrefs) {
            const quint64 id = queryId(request, QStringLiteral("tpa_id"));
            R response = prefs.contains(id) ? TestServer::envelope(prefs.value(id))
                                            : TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("无"));
            if (holdEach)
                response.asHeld();
            else if (eachDelayMs > 0)
                response.withDelay(eachDelayMs);
            return response;
        }
        if (request.path == kDefault) {
            const quint64 id = queryId(request, QStringLiteral("tpa_id"));
            if (!defaults.contains(id))
                return R::make(500);
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), qint64(defaults.value(id))}});
        }
        if (request.path == kDetail) {
            const quint64 id = queryId(request, QStringLiteral("id"));
            if (!voices.contains(id))
                return R::make(500);
            R response = TestServer::envelope(QJsonObject{{QStringLiteral("avatar"), QJsonObject{{QStringLiteral("id"), qint64(id)}}},
                                                          {QStringLiteral("voices"), voices.value(id)}});
            if (holdDetails > 0) {
                --holdDetails;
                response.asHeld();
            }
            return response;
        }
        return R::make(404);
    }
};

} // namespace

class TestAccountPrefsStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<Backend> backend;
    std::unique_ptr<AccountPrefsStore> store;

    QStringList paths() const
    {
        QStringList result;
        for (const auto &request : api->server.requests())
            result.append(request.path);
        return result;
    }

    QList<quint64> idsRequested(const QString &path, const QString &name) const
    {
        QList<quint64> ids;
        for (const auto &request : api->server.requestsTo(path))
            ids.append(queryId(request, name));
        return ids;
    }

    // Waits until this many batch reads were made and the client has every
    // answer, then runs what their arrival posted.
    bool batchesAnswered(qsizetype count)
    {
        const bool answered = QTest::qWaitFor([this, count] {
            return api->server.requestsTo(kBatch).size() == count && Settle::repliesInFlight(*api) == 0;
        });
        TestMain::drainEvents();
        return answered;
    }

    // A load started with every worker held, once its batch is answered:
    // the answer then waits for a worker until `held` goes.
    struct HeldLoad
    {
        std::unique_ptr<HeldWorkers> held;
        std::optional<QCoro::Task<void>> task;
        bool answered = false;
    };
    HeldLoad loadWithWorkersHeld(std::initializer_list<quint64> ids)
    {
        HeldLoad load;
        load.held = std::make_unique<HeldWorkers>(workerPool());
        load.task.emplace(store->loadIfNeeded(accounts(ids), 0));
        load.answered = batchesAnswered(api->server.requestsTo(kBatch).size() + 1);
        return load;
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        backend = std::make_shared<Backend>();
        api->server.setHandler([b = backend](const TestServer::RecordedRequest &r) { return b->answer(r); });
        store = std::make_unique<AccountPrefsStore>(std::make_shared<HTTPVideoService>(api->client));
    }

    void cleanup()
    {
        store.reset();
        api.reset();
        backend.reset();
        // Lets what the requests left behind posted run and end.
        Settle::drain();
    }

    void emptyLoadMakesNoRequest()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 7, 0)};
        awaitTask(store->load(accounts({1})));
        QCOMPARE(store->summaries().size(), 1);
        api->server.clear();
        QSignalSpy summaries(store.get(), &AccountPrefsStore::summariesChanged);
        awaitTask(store->load({}));
        QVERIFY(store->summaries().isEmpty());
        QVERIFY(store->failed().isEmpty());
        QVERIFY(store->facts().isEmpty());
        QCOMPARE(summaries.count(), 1);
        QCOMPARE(api->server.requestCount(), 0);
    }

    // One batch read in list order after the avatar list; labels from the
    // avatar's position and its voices; the effective avatar id counts.
    void batchLoad()
    {
        backend->avatars = {avatar(4, 2), avatar(7, 4), avatar(7, 1)};
        backend->batch = QJsonArray{batchItem(3, 7, 72, 5), batchItem(1, 9, 0), batchItem(1, 4, 0),
                                    batchItem(2, 0, 0, 0, QStringLiteral("scene"))};
        backend->voices = {{7, QJsonArray{voice(71), voice(72)}}, {9, QJsonArray{voice(91), voice(92, true)}}};
        awaitTask(store->load(accounts({3, 1, 2, 8})));

        QCOMPARE(paths().first(), kAvatarList);
        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
        QCOMPARE(api->only(kBatch).jsonBody().toObject().value(u"tpa_ids").toArray(), (QJsonArray{3, 1, 2, 8}));
        QVERIFY(api->server.requestsTo(kPrefs).isEmpty());
        QVERIFY(api->server.requestsTo(kDefault).isEmpty());
        QCOMPARE(idsRequested(kDetail, QStringLiteral("id")), (QList<quint64>{7, 9}));

        QCOMPARE(store->summaries().value(3), (Summary{QStringLiteral("形象2 · 声音2"), true, RefKind::video}));
        // Avatar 9 is not in the list: ordinal 1; its default voice is the second.
        QCOMPARE(store->summaries().value(1), (Summary{QStringLiteral("形象1 · 声音2"), true, RefKind::video}));
        QCOMPARE(store->summaries().value(2), (Summary{QStringLiteral("未设默认"), false, RefKind::unset}));
        QCOMPARE(store->failed(), (QSet<quint64>{8}));
        QVERIFY(!store->summaries().contains(8));
        QCOMPARE(store->facts().value(3), (DashboardAccountFacts{7, 4, QStringLiteral("video")}));
        QCOMPARE(store->facts().value(1), (DashboardAccountFacts{9, std::nullopt, QStringLiteral("video")}));
        QCOMPARE(store->facts().value(2), (DashboardAccountFacts{0, std::nullopt, QStringLiteral("scene")}));
        QVERIFY(!store->facts().contains(8));
    }

    // A long roster is asked for in pieces of kBatchSize accounts, one after
    // the other in list order, so that no single answer holds thousands of
    // accounts to decode at once; the pieces make one load.
    void longRosterReadInPieces()
    {
        constexpr int count = AccountPrefsStore::kBatchSize + 2;
        QList<TPAccount> roster;
        QJsonArray items;
        for (quint64 id = 1; id <= count; ++id) {
            TPAccount account;
            account.id = id;
            roster.append(account);
            items.append(batchItem(id, 7, 0));
        }
        backend->avatars = {avatar(7)};
        backend->batch = items;
        awaitTask(store->load(roster));

        const auto batches = api->server.requestsTo(kBatch);
        QCOMPARE(batches.size(), 2);
        const QJsonArray first = batches.at(0).jsonBody().toObject().value(u"tpa_ids").toArray();
        QCOMPARE(first.size(), AccountPrefsStore::kBatchSize);
        QCOMPARE(first.first().toInteger(), 1);
        QCOMPARE(first.last().toInteger(), AccountPrefsStore::kBatchSize);
        QCOMPARE(batches.at(1).jsonBody().toObject().value(u"tpa_ids").toArray(),
                 (QJsonArray{AccountPrefsStore::kBatchSize + 1, AccountPrefsStore::kBatchSize + 2}));
        QVERIFY(api->server.requestsTo(kPrefs).isEmpty());
        QCOMPARE(store->summaries().size(), count);
        QVERIFY(store->failed().isEmpty());
    }

    void publishesInOrder()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 7, 0)};
        QStringList order;
        connect(store.get(), &AccountPrefsStore::summariesChanged, this, [&] { order << "summaries"; });
        connect(store.get(), &AccountPrefsStore::failedChanged, this, [&] { order << "failed"; });
        connect(store.get(), &AccountPrefsStore::factsChanged, this, [&] { order << "facts"; });
        awaitTask(store->load(accounts({1})));
        QCOMPARE(order, (QStringList{"summaries", "failed", "facts"}));
    }

    void failedAvatarListLeavesNoFacts()
    {
        backend->avatarsFail = true;
        backend->batch = QJsonArray{batchItem(1, 7, 71)};
        backend->voices = {{7, QJsonArray{voice(70), voice(71)}}};
        awaitTask(store->load(accounts({1})));
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象1 · 声音2"));
        QVERIFY(store->facts().isEmpty());
        QVERIFY(store->failed().isEmpty());
    }

    // A failed batch read falls back to one read per account, at most 4 at
    // once, in list order; a zero avatar id asks for the account default.
    void fallbackReadsPerAccount()
    {
        backend->avatars = {avatar(9), avatar(5)};
        backend->eachDelayMs = 200;
        QList<TPAccount> list;
        for (quint64 id = 1; id <= 10; ++id) {
            backend->prefs.insert(id, prefsJson(id == 2 ? 0 : 5, 0, QStringLiteral("scene"), 0, 4));
            list += accounts({id});
        }
        backend->prefs.remove(6);
        backend->defaults = {{2, 9}};
        backend->voices = {{5, QJsonArray{voice(51, true)}}, {9, QJsonArray{}}};
        awaitTask(store->load(list));

        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
        // Started in list order; reads started in one turn travel on
        // connections of their own, so the server may see neighbours swapped.
        const QList<quint64> asked = idsRequested(kPrefs, QStringLiteral("tpa_id"));
        QCOMPARE(QSet<quint64>(asked.cbegin(), asked.cend()), (QSet<quint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(asked.size(), 10);
        for (qsizetype i = 0; i < asked.size(); ++i)
            QVERIFY2(qAbs(qint64(asked.at(i)) - qint64(i + 1)) < AccountPrefsStore::kReadWidth,
                     qPrintable(QString::number(asked.at(i))));
        QCOMPARE(idsRequested(kDefault, QStringLiteral("tpa_id")), (QList<quint64>{2}));
        QCOMPARE(api->server.maxConcurrentOpen(), AccountPrefsStore::kReadWidth);
        QCOMPARE(store->failed(), (QSet<quint64>{6}));
        QCOMPARE(store->summaries().value(2), (Summary{QStringLiteral("形象1"), true, RefKind::scene}));
        QCOMPARE(store->summaries().value(1), (Summary{QStringLiteral("形象2 · 声音1"), true, RefKind::scene}));
        QCOMPARE(store->facts().value(2), (DashboardAccountFacts{9, 4, QStringLiteral("scene")}));
        QCOMPARE(store->facts().size(), 9);
        QCOMPARE(idsRequested(kDetail, QStringLiteral("id")), (QList<quint64>{5, 9}));
    }

    void failedAccountDefaultLeavesNoAvatar()
    {
        backend->avatars = {avatar(9)};
        backend->prefs = {{1, prefsJson(0, 0)}, {2, prefsJson(0, 0)}};
        backend->defaults = {{2, 0}};
        awaitTask(store->load(accounts({1, 2})));
        QCOMPARE(store->summaries().value(1), (Summary{QStringLiteral("未设默认"), false, RefKind::video}));
        QCOMPARE(store->summaries().value(2), (Summary{QStringLiteral("未设默认"), false, RefKind::video}));
        QVERIFY(store->failed().isEmpty());
    }

    // Each digital human's voices are read once per load; a failed detail
    // leaves it without a voice part.
    void voicesOncePerAvatar()
    {
        backend->avatars = {avatar(7), avatar(8)};
        backend->batch = QJsonArray{batchItem(1, 7, 71), batchItem(2, 7, 72), batchItem(3, 8, 81), batchItem(4, 7, 5)};
        backend->voices = {{7, QJsonArray{voice(71), voice(72)}}};
        awaitTask(store->load(accounts({1, 2, 3, 4})));
        QCOMPARE(idsRequested(kDetail, QStringLiteral("id")), (QList<quint64>{7, 8}));
        QCOMPARE(store->summaries().value(2).avatarLabel, QStringLiteral("形象1 · 声音2"));
        QCOMPARE(store->summaries().value(3).avatarLabel, QStringLiteral("形象2"));
        // Voice 5 is not listed and avatar 7 has no default voice.
        QCOMPARE(store->summaries().value(4).avatarLabel, QStringLiteral("形象1"));
    }

    void refKind_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<quint64>("refAsset");
        QTest::addColumn<quint64>("scene");
        QTest::addColumn<int>("kind");
        QTest::newRow("video") << "video" << quint64(3) << quint64(0) << int(RefKind::video);
        QTest::newRow("reference") << "reference" << quint64(3) << quint64(0) << int(RefKind::video);
        QTest::newRow("video without asset") << "video" << quint64(0) << quint64(4) << int(RefKind::unset);
        QTest::newRow("scene") << "scene" << quint64(0) << quint64(4) << int(RefKind::scene);
        QTest::newRow("scene without id") << "scene" << quint64(3) << quint64(0) << int(RefKind::unset);
        QTest::newRow("other case") << "Video" << quint64(3) << quint64(0) << int(RefKind::unset);
        QTest::newRow("empty") << "" << quint64(3) << quint64(4) << int(RefKind::unset);
    }

    void refKind()
    {
        QFETCH(QString, mode);
        QFETCH(quint64, refAsset);
        QFETCH(quint64, scene);
        QFETCH(int, kind);
        GenPrefs prefs;
        prefs.refMode = mode;
        prefs.refAssetId = refAsset;
        prefs.sceneId = scene;
        QCOMPARE(int(AccountPrefsStore::refKind(prefs)), kind);
    }

    void loadKey()
    {
        const auto a = AccountPrefsStore::keyOf(accounts({1, 2}), 3);
        QCOMPARE(a, AccountPrefsStore::keyOf(accounts({1, 2}), 3));
        QVERIFY(!(a == AccountPrefsStore::keyOf(accounts({2, 1}), 3)));
        QVERIFY(!(a == AccountPrefsStore::keyOf(accounts({1, 2}), 4)));
        QCOMPARE(qHash(a), qHash(AccountPrefsStore::keyOf(accounts({1, 2}), 3)));
    }

    // A running load keeps the ids only, not a share of the accounts it was
    // given: the list it was given is the caller's alone while it runs, so
    // a long list is never freed with the load's end on the main thread.
    void runningLoadHoldsNoShareOfTheAccounts()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 7, 0), batchItem(2, 7, 0)};
        const QList<TPAccount> listed = accounts({1, 2});
        QCoro::Task<void> load = store->loadIfNeeded(listed, 5);
        QVERIFY(listed.isDetached());
        awaitTask(std::move(load));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
        QCOMPARE(store->summaries().size(), 2);
    }

    // The key is kept after a clean load only; other orders and revisions
    // load again.
    void loadIfNeededKeyRules()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 7, 0), batchItem(2, 7, 0)};
        awaitTask(store->loadIfNeeded(accounts({1, 2}), 5));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
        awaitTask(store->loadIfNeeded(accounts({1, 2}), 5));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
        awaitTask(store->load(accounts({1}))); // a direct load leaves the key alone
        awaitTask(store->loadIfNeeded(accounts({1, 2}), 5));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 2);
        awaitTask(store->loadIfNeeded(accounts({2, 1}), 5));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 3);
        awaitTask(store->loadIfNeeded(accounts({2, 1}), 6));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 4);

        // A load with a failed account keeps no key.
        awaitTask(store->loadIfNeeded(accounts({1, 2, 3}), 6));
        QCOMPARE(store->failed(), (QSet<quint64>{3}));
        awaitTask(store->loadIfNeeded(accounts({1, 2, 3}), 6));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 6);
    }

    // A second call with the running load's key starts nothing and ends
    // when that load has published.
    void sameKeyJoinsTheRunningLoad()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 7, 0)};
        backend->holdBatches = 1;
        auto first = store->loadIfNeeded(accounts({1}), 0);
        QVERIFY(api->server.waitForHeld(1));
        QVERIFY(store->loading());
        bool secondDone = false;
        const auto secondBody = [&]() -> QCoro::Task<void> {
            co_await store->loadIfNeeded(accounts({1}), 0);
            secondDone = true;
        };
        auto second = secondBody();
        // Everything but the held read has run: the second still waits on it.
        QVERIFY(Settle::untilIdle(*api));
        QVERIFY(!secondDone);
        api->server.releaseHeld();
        awaitTask(std::move(second));
        QVERIFY(store->summaries().contains(1));
        awaitTask(std::move(first));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
        QCOMPARE(api->server.requestsTo(kAvatarList).size(), 1);
        QVERIFY(!store->loading());
    }

    // A newer load cancels the older one, which never publishes; the older
    // key is not kept.
    void newerLoadWins()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 7, 0), batchItem(2, 7, 0)};
        backend->holdBatches = 1;
        QSignalSpy summaries(store.get(), &AccountPrefsStore::summariesChanged);
        auto older = store->loadIfNeeded(accounts({1}), 0);
        QVERIFY(api->server.waitForHeld(1));
        awaitTask(store->loadIfNeeded(accounts({2}), 0));
        awaitTask(std::move(older));
        api->server.releaseHeld();
        // The server is done with the late answer, and what it woke has run.
        QTRY_COMPARE(api->server.openCount(), 0);
        QVERIFY(Settle::waitForSpawnedTasks());
        QCOMPARE(summaries.count(), 1);
        QCOMPARE(store->summaries().keys(), (QList<quint64>{2}));
        QVERIFY(store->failed().isEmpty());

        api->server.clear();
        awaitTask(store->loadIfNeeded(accounts({1}), 0));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
    }

    // The older load's reads stop, waits for a read slot included, and no
    // account of it counts as failed.
    void newerLoadStopsOlderReads()
    {
        backend->avatars = {avatar(7)};
        backend->holdEach = true;
        for (quint64 id = 1; id <= 8; ++id)
            backend->prefs.insert(id, prefsJson(7, 0));
        auto older = store->load(accounts({1, 2, 3, 4, 5, 6, 7, 8}));
        QVERIFY(api->server.waitForHeld(4));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kPrefs).size(), 4);

        backend->holdEach = false;
        backend->batch = QJsonArray{batchItem(9, 7, 0)};
        auto newer = store->load(accounts({9}));
        awaitTask(std::move(newer));
        awaitTask(std::move(older));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kPrefs).size(), 4);
        QCOMPARE(store->summaries().keys(), (QList<quint64>{9}));
        QVERIFY(store->failed().isEmpty());
    }

    // An account refreshed after a load started keeps its refreshed entries,
    // whether the older load read it with a digital human (its summary made
    // when the load ends) or without one (made as its answer arrived).
    void refreshOutlivesAnOlderLoad_data()
    {
        QTest::addColumn<quint64>("olderAvatar");
        QTest::newRow("older read with a digital human") << quint64(7);
        QTest::newRow("older read without one") << quint64(0);
    }

    void refreshOutlivesAnOlderLoad()
    {
        QFETCH(quint64, olderAvatar);
        backend->avatars = {avatar(7), avatar(8)};
        backend->batch = QJsonArray{batchItem(1, olderAvatar, 0), batchItem(2, 7, 0)};
        awaitTask(store->load(accounts({1, 2})));
        backend->holdBatches = 1;
        auto loading = store->load(accounts({1, 2}));
        QVERIFY(api->server.waitForHeld(1));
        backend->prefs = {{1, prefsJson(8, 0)}};
        backend->voices = {{8, QJsonArray{voice(81, true)}}};
        awaitTask(store->refreshAccount(1));
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象2 · 声音1"));
        api->server.releaseHeld();
        awaitTask(std::move(loading));
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象2 · 声音1"));
        QCOMPARE(store->summaries().value(2).avatarLabel, QStringLiteral("形象1"));
    }

    void refreshAccount()
    {
        backend->avatars = {avatar(7), avatar(8)};
        backend->batch = QJsonArray{batchItem(1, 7, 0), batchItem(2, 7, 0)};
        backend->voices = {{7, QJsonArray{voice(70, true)}}};
        awaitTask(store->load(accounts({1, 2})));
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象1 · 声音1"));
        api->server.clear();

        // The refresh reads that avatar's voices again.
        backend->prefs = {{1, prefsJson(7, 79)}};
        backend->voices = {{7, QJsonArray{voice(70, true), voice(79)}}};
        awaitTask(store->refreshAccount(1));
        QCOMPARE(paths(), (QStringList{kPrefs, kDetail}));
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象1 · 声音2"));
        QCOMPARE(store->facts().value(1), (DashboardAccountFacts{7, 4, QStringLiteral("video")}));

        // Unreadable: its summary and facts go, it is failed; others stay.
        backend->prefs.clear();
        awaitTask(store->refreshAccount(1));
        QVERIFY(!store->summaries().contains(1));
        QVERIFY(!store->facts().contains(1));
        QCOMPARE(store->failed(), (QSet<quint64>{1}));
        QCOMPARE(store->summaries().value(2).avatarLabel, QStringLiteral("形象1 · 声音1"));
        QVERIFY(store->facts().contains(2));
    }

    void refreshReadsTheAvatarListWhenUnknown()
    {
        backend->avatars = {avatar(3), avatar(7, 1)};
        backend->prefs = {{1, prefsJson(7, 0)}};
        awaitTask(store->refreshAccount(1));
        QCOMPARE(paths().first(), kAvatarList);
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象2"));
        QCOMPARE(store->facts().value(1), (DashboardAccountFacts{7, 1, QStringLiteral("video")}));
    }

    // An answered batch is taken in, and the load's entries made, on a
    // worker thread: nothing is published until the worker is done.
    void batchTakenInOnAWorker()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 0, 0), batchItem(2, 7, 0)};
        QSignalSpy summaries(store.get(), &AccountPrefsStore::summariesChanged);
        HeldLoad loading = loadWithWorkersHeld({1, 2, 3});
        QVERIFY(loading.answered);
        QVERIFY(store->loading());
        QCOMPARE(summaries.count(), 0);
        QVERIFY(store->summaries().isEmpty());
        loading.held.reset();
        awaitTask(std::move(*loading.task));
        QCOMPARE(summaries.count(), 1);
        QCOMPARE(store->summaries().value(1), (Summary{QStringLiteral("未设默认"), false, RefKind::video}));
        QCOMPARE(store->summaries().value(2), (Summary{QStringLiteral("形象1"), true, RefKind::video}));
        QCOMPARE(store->failed(), (QSet<quint64>{3}));
        QCOMPARE(store->facts().value(2), (DashboardAccountFacts{7, 4, QStringLiteral("video")}));
    }

    // A newer load started while the older one's answer is taken in on the
    // worker: the older one publishes nothing, the newer one its own.
    void newerLoadWhileTheOlderIsTakenIn()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 0, 0), batchItem(2, 0, 0)};
        QSignalSpy summaries(store.get(), &AccountPrefsStore::summariesChanged);
        HeldLoad older = loadWithWorkersHeld({1});
        QVERIFY(older.answered);
        auto newer = store->loadIfNeeded(accounts({2}), 0);
        QTRY_COMPARE(api->server.requestsTo(kBatch).size(), 2);
        older.held.reset();
        awaitTask(std::move(newer));
        awaitTask(std::move(*older.task));
        QVERIFY(Settle::waitForSpawnedTasks());
        QCOMPARE(summaries.count(), 1);
        QCOMPARE(store->summaries().keys(), (QList<quint64>{2}));
        // The older key was never kept: it is read again.
        api->server.clear();
        awaitTask(store->loadIfNeeded(accounts({1}), 0));
        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
    }

    // A refresh that lands while a load's entries are made on the worker
    // from the store's earlier ones keeps what it wrote (it started after
    // the load); the load's other accounts take the load's entries.
    void refreshWhileTheEntriesAreMade()
    {
        backend->avatars = {avatar(7), avatar(8)};
        backend->batch = QJsonArray{batchItem(1, 7, 0), batchItem(2, 7, 0)};
        awaitTask(store->load(accounts({1, 2})));
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象1"));

        // The load waits for its voices, then for the worker.
        backend->voices = {{7, QJsonArray{voice(70, true)}}, {8, QJsonArray{voice(81, true)}}};
        backend->holdDetails = 1;
        auto loading = store->load(accounts({1, 2}));
        QVERIFY(api->server.waitForHeld(1));
        {
            const HeldWorkers held(workerPool());
            api->server.releaseHeld();
            QTRY_COMPARE(Settle::repliesInFlight(*api), 0);
            TestMain::drainEvents();
            QVERIFY(store->loading());
            backend->prefs = {{1, prefsJson(8, 0)}};
            awaitTask(store->refreshAccount(1));
            QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象2 · 声音1"));
        }
        awaitTask(std::move(loading));
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象2 · 声音1"));
        QCOMPARE(store->facts().value(1), (DashboardAccountFacts{8, 4, QStringLiteral("video")}));
        QCOMPARE(store->summaries().value(2).avatarLabel, QStringLiteral("形象1 · 声音1"));
        QVERIFY(store->failed().isEmpty());

        // A load after it writes the account again.
        backend->batch = QJsonArray{batchItem(1, 7, 0), batchItem(2, 7, 0)};
        awaitTask(store->load(accounts({1, 2})));
        QCOMPARE(store->summaries().value(1).avatarLabel, QStringLiteral("形象1 · 声音1"));
    }

    // The store may go while an answer is taken in on the worker: the load
    // ends, and nothing is left behind.
    void destroyedWhileTakingIn()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 0, 0)};
        HeldLoad loading = loadWithWorkersHeld({1});
        QVERIFY(loading.answered);
        store.reset();
        loading.held.reset();
        awaitTask(std::move(*loading.task));
        QVERIFY(Settle::waitForSpawnedTasks());
        QCOMPARE(api->server.requestsTo(kBatch).size(), 1);
    }

    void destroyedWhileLoading()
    {
        backend->avatars = {avatar(7)};
        backend->batch = QJsonArray{batchItem(1, 7, 0)};
        backend->holdBatches = 1;
        auto loading = store->loadIfNeeded(accounts({1}), 0);
        QVERIFY(api->server.waitForHeld(1));
        auto joined = store->loadIfNeeded(accounts({1}), 0);
        store.reset();
        awaitTask(std::move(loading));
        awaitTask(std::move(joined));
        // The held read went with the store, and nothing further was asked for.
        TestMain::drainEvents();
        QCOMPARE(Settle::repliesInFlight(*api), 0);
        QTRY_COMPARE(api->server.openCount(), 0);
        QCOMPARE(api->server.heldCount(), 0);
        const int requests = api->server.requestCount();
        api->server.releaseHeld();
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestCount(), requests);
    }
};

TESSARAN_TEST_MAIN(TestAccountPrefsStore)
#include "tst_accountprefsstore.moc"
