// The material sets store over a fake service, and its requests through the
// HTTP video service.
#include "FakeAvatarServices.h"

#include "avatars/AvatarSetsStore.h"
#include "client/Spawn.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace AvatarsTest;

namespace {

using Phase = AvatarSetsStore::Phase;

// Hands out both ends: the test sets answers, errors and gates on the fake, and the store reads
// through its own shared pointer to the same object.
std::pair<std::shared_ptr<FakeSets>, std::unique_ptr<AvatarSetsStore>> makeStore()
{
    auto fake = std::make_shared<FakeSets>();
    auto store = std::make_unique<AvatarSetsStore>(fake);
    return {fake, std::move(store)};
}

// The ids in list order, so comparisons with it also fail when the right sets come in the wrong
// order.
QList<quint64> idsOf(const QList<AvatarAssetSet> &sets)
{
    QList<quint64> ids;
    for (const AvatarAssetSet &set : sets)
        ids.append(set.id);
    return ids;
}

} // namespace

// Most races here are built alike: close the gate, spawn the calls, wait for heldCount to reach
// the expected number, then release by index to choose which answer comes first. A call has to be
// spawned while the gate is closed, since awaiting it would hang.
class TestAvatarSetsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Settle::runPending(); }

    void loadListsAndCounts()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {triview(30), triview(10, true), triview(20)});
        QSignalSpy phases(store.get(), &AvatarSetsStore::phaseChanged);
        await(store->load(1));
        QCOMPARE(store->avatarId(), quint64(1));
        QCOMPARE(store->phase(), Phase::loaded());
        // The service's order is kept: neither sorted by id nor with the default set first.
        QCOMPARE(idsOf(store->sets()), (QList<quint64>{30, 10, 20}));
        // The ordinal is not the list position: the first of the three sets carries 3.
        QCOMPARE(store->sets().at(0).ordinal, qint64(3));
        // A load also records the number of sets as the avatar's ready count, without a separate
        // refresh.
        QCOMPARE(store->readyCounts().value(1), qint64(3));
        QCOMPARE(phases.size(), 2); // loading, loaded
    }

    // Before a load there is no avatar to read for, so a reload is a no-op: no phase signal, not
    // even a short loading, and no call.
    void reloadWithoutAvatarChangesNothing()
    {
        auto [fake, store] = makeStore();
        QSignalSpy phases(store.get(), &AvatarSetsStore::phaseChanged);
        await(store->reload());
        QCOMPARE(phases.size(), 0);
        QCOMPARE(store->phase(), Phase::idle());
        QVERIFY(fake->calls.isEmpty());
    }

    void failedReloadKeepsSets()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {triview(1)});
        await(store->load(1));
        // The code before the colon is cut, leaving the text after it as the failure message. Only
        // reads fail here; actions have their own actionError in the fake.
        fake->listError = APIError::business(7, QStringLiteral("ERR_7:列表坏了"));
        await(store->reload());
        QCOMPARE(store->phase(), Phase::failed(QStringLiteral("列表坏了")));
        QCOMPARE(idsOf(store->sets()), QList<quint64>{1});
        fake->listError = APIError::http(502);
        // A bare HTTP status has no text for the user, so the phase falls back to the general
        // network message.
        await(store->reload());
        QCOMPARE(store->phase(), Phase::failed(QStringLiteral("网络异常,请重试")));
    }

    void switchDuringRead_data()
    {
        QTest::addColumn<bool>("oldFails");
        QTest::newRow("old answer succeeds") << false;
        QTest::newRow("old answer fails") << true;
    }

    // Two reads are in flight, and the one for the avatar left behind answers first. Whether it
    // succeeds or fails, it must not end the loading of the new avatar or fill its list.
    void switchDuringRead()
    {
        QFETCH(bool, oldFails);
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {triview(11)});
        fake->lists.insert(2, {triview(21), triview(22)});
        // Without a list for avatar 1 the fake fails that read when it is released.
        if (oldFails)
            fake->lists.remove(1);
        fake->gates.hold = true;
        spawn(store->load(1), "test.loadA");
        QTRY_COMPARE(fake->gates.heldCount(), 1);
        spawn(store->load(2), "test.loadB");
        QTRY_COMPARE(fake->gates.heldCount(), 2);
        // The switch takes effect before any answer: the new id is set and the list is empty while
        // both reads are still held.
        QCOMPARE(store->avatarId(), quint64(2));
        QVERIFY(store->sets().isEmpty());
        // Index 0 is the oldest held call. Once it is gone the next one moves up, which is why B's
        // answer is released as 0 too.
        fake->gates.release(0); // A's answer
        Settle::runPending();
        QCOMPARE(store->phase(), Phase::loading());
        QVERIFY(store->sets().isEmpty());
        // The late answer is dropped whole: even its count, which would be right for avatar 1, is
        // not recorded.
        QVERIFY(!store->readyCounts().contains(1));
        fake->gates.release(0); // B's answer
        QTRY_COMPARE(store->phase(), Phase::loaded());
        QCOMPARE(idsOf(store->sets()), (QList<quint64>{21, 22}));
        QCOMPARE(store->readyCounts().value(2), qint64(2));
    }

    // Both reads are for avatar 1, so comparing avatar ids cannot tell the old one from the new.
    // The reset itself has to make the older read stale.
    void resetThenSameAvatarDropsOlderRead()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {triview(11)});
        fake->gates.hold = true;
        spawn(store->load(1), "test.load");
        QTRY_COMPARE(fake->gates.heldCount(), 1);
        store->reset();
        QCOMPARE(store->phase(), Phase::idle());
        fake->lists.insert(1, {triview(11), triview(12)});
        spawn(store->load(1), "test.reload");
        QTRY_COMPARE(fake->gates.heldCount(), 2);
        // A released read answers with the list as it is at that moment. The newer read gets 99
        // and the older would bring 55, so ending with 99 shows that the older was dropped.
        fake->lists.insert(1, {triview(99)}); // answers read at release
        fake->gates.release(1);               // the newer read first
        QTRY_COMPARE(store->phase(), Phase::loaded());
        fake->lists.insert(1, {triview(55)});
        fake->gates.release(0);               // the older read, late
        Settle::runPending();
        QCOMPARE(idsOf(store->sets()), QList<quint64>{99});
    }

    // Follows one set-default through its three stages, the request, the reload and the owner's
    // callback. The busy row has to stay set through them all, so that no second action starts on
    // a list about to change.
    void busyRowThroughReloadAndCallback()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {triview(10, true), triview(20)});
        await(store->load(1));
        bool callbackDone = false;
        int callbacks = 0;
        std::function<void()> finishCallback;
        store->setOnAvatarsShouldReload([&]() -> QCoro::Task<void> {
            ++callbacks;
            // Stores the completion function instead of calling it, which keeps the callback
            // suspended until the test calls finishCallback. That makes the time inside the
            // callback observable.
            auto start = [&](std::function<void()> done) { finishCallback = std::move(done); };
            co_await awaitCallback(start);
            callbackDone = true;
        });
        fake->gates.hold = true;
        const AvatarAssetSet target = store->sets().at(1);
        QVERIFY(store->canSetDefault(target));
        QVERIFY(!store->canSetDefault(store->sets().at(0))); // the default already
        spawn(store->setDefault(target), "test.setDefault");
        QTRY_COMPARE(fake->gates.heldCount(), 1);
        QCOMPARE(store->busyRow(), std::optional<quint64>(20));
        // The same set was allowed three lines of steps earlier; the action now running is what
        // forbids it.
        QVERIFY(!store->canSetDefault(target));
        // Refused while busy: no call, no error change.
        await(store->setDefault(store->sets().at(1)));
        QCOMPARE(fake->calls, (QStringList{"list 1", "default 20"}));
        // Swaps the default from 10 to 20 for the coming reload. The gate stays closed, so that
        // reload is held as well and the busy row can be checked between the two answers.
        fake->lists.insert(1, {triview(10), triview(20, true)});
        fake->gates.releaseAll(); // the set-default answer
        QTRY_COMPARE(fake->gates.heldCount(), 1); // the reload
        QCOMPARE(store->busyRow(), std::optional<quint64>(20));
        fake->gates.releaseAll();
        QTRY_COMPARE(callbacks, 1);
        QCOMPARE(store->phase(), Phase::loaded());
        QVERIFY(store->sets().at(1).isDefault);
        QCOMPARE(store->busyRow(), std::optional<quint64>(20)); // still in the callback
        finishCallback();
        QTRY_VERIFY(callbackDone);
        QTRY_COMPARE(store->busyRow(), std::nullopt);
        QCOMPARE(fake->calls, (QStringList{"list 1", "default 20", "list 1"}));
    }

    // A failed delete uses up the pending request, leaves its text in actionError and frees the
    // row. Since nothing changed, there is neither a reload nor a callback.
    void failedActionSetsErrorWithoutReload()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {triview(10), triview(20)});
        await(store->load(1));
        fake->actionError = APIError::business(9, QStringLiteral("不能删"));
        int callbacks = 0;
        store->setOnAvatarsShouldReload([&]() -> QCoro::Task<void> {
            ++callbacks;
            co_return;
        });
        QVERIFY(store->requestDelete(store->sets().at(0)));
        QCOMPARE(store->pendingDelete()->id, quint64(10));
        await(store->confirmDelete());
        QCOMPARE(store->pendingDelete(), std::nullopt);
        QCOMPARE(store->actionError(), std::optional<QString>(QStringLiteral("不能删")));
        QCOMPARE(store->busyRow(), std::nullopt);
        QCOMPARE(callbacks, 0);
        QCOMPARE(fake->calls, (QStringList{"list 1", "delete 10"}));
        // A new request clears the error; confirming without one does nothing.
        QVERIFY(store->requestDelete(store->sets().at(1)));
        QCOMPARE(store->actionError(), std::nullopt);
        // After the cancel the confirm finds nothing pending, so the call count stays at 2.
        store->cancelDelete();
        await(store->confirmDelete());
        QCOMPARE(fake->calls.size(), 2);
    }

    void lateActionAnswerAfterSwitch_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("byReset");
        QTest::newRow("success after a switch") << false << false;
        QTest::newRow("failure after a switch") << true << false;
        QTest::newRow("success after a reset") << false << true;
        QTest::newRow("failure after a reset") << true << true;
    }

    // A delete for avatar 1 is answered after the store was switched to avatar 2 or reset. Its
    // result must not show in the new state: no error, no reload and no change to the busy row.
    void lateActionAnswerAfterSwitch()
    {
        QFETCH(bool, fails);
        QFETCH(bool, byReset);
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {triview(10), triview(20)});
        fake->lists.insert(2, {triview(30), triview(40)});
        await(store->load(1));
        int callbacks = 0;
        store->setOnAvatarsShouldReload([&]() -> QCoro::Task<void> {
            ++callbacks;
            co_return;
        });
        if (fails)
            fake->actionError = APIError::business(9, QStringLiteral("失败了"));
        fake->gates.hold = true;
        QVERIFY(store->requestDelete(store->sets().at(0)));
        spawn(store->confirmDelete(), "test.delete");
        QTRY_COMPARE(fake->gates.heldCount(), 1);
        if (byReset) {
            store->reset();
        } else {
            spawn(store->load(2), "test.switch");
            QTRY_COMPARE(fake->gates.heldCount(), 2);
            // Index 1 is the load of avatar 2; the delete stays held at 0 and becomes the late
            // answer.
            fake->gates.release(1);
            QTRY_COMPARE(store->phase(), Phase::loaded());
        }
        // The new sheet's own action holds the busy row now.
        fake->actionError.reset();
        if (!byReset) {
            spawn(store->setDefault(store->sets().at(1)), "test.newAction");
            QTRY_COMPARE(fake->gates.heldCount(), 2);
            QCOMPARE(store->busyRow(), std::optional<quint64>(40));
        }
        // Set just before the release so that the delete picks it up, while the set-default stays
        // held behind it.
        if (fails)
            fake->actionError = APIError::business(9, QStringLiteral("失败了"));
        const QStringList callsBefore = fake->calls;
        fake->gates.release(0); // the late delete answer
        Settle::runPending();
        QCOMPARE(store->actionError(), std::nullopt);
        QCOMPARE(fake->calls, callsBefore); // no reload for the old avatar
        // A delete that succeeded is reported to the owner once, even after a switch or a reset; a
        // failed one is not reported.
        QCOMPARE(callbacks, fails ? 0 : 1);
        if (byReset) {
            QCOMPARE(store->busyRow(), std::nullopt);
            QCOMPARE(store->avatarId(), quint64(0));
            QVERIFY(store->sets().isEmpty());
        } else {
            QCOMPARE(store->busyRow(), std::optional<quint64>(40));
            QCOMPARE(idsOf(store->sets()), (QList<quint64>{30, 40}));
            // The set-default of avatar 2 must not meet the error meant for the delete, and the
            // open gate lets its reload through, so the busy row can clear.
            fake->actionError.reset();
            fake->gates.hold = false;
            fake->gates.releaseAll();
            QTRY_COMPARE(store->busyRow(), std::nullopt);
        }
    }

    // Nine avatars in batches of 4 are read as 4, 4 and 1, with a new batch starting only after
    // the one before has been answered.
    void readyCountsInSlices()
    {
        auto [fake, store] = makeStore();
        for (quint64 id = 1; id <= 9; ++id)
            fake->lists.insert(id, id == 5 ? QList<TriviewSet>{} : QList<TriviewSet>{triview(id * 10), triview(id * 10 + 1)});
        // Avatar 7 has no list, so its read fails in the second batch. The failure must not stop
        // the third.
        fake->lists.remove(7); // fails
        fake->gates.hold = true;
        QList<quint64> ids;
        for (quint64 id = 1; id <= 9; ++id)
            ids.append(id);
        QSignalSpy counts(store.get(), &AvatarSetsStore::readyCountsChanged);
        spawn(store->refreshReadyCounts(ids, 4), "test.counts");
        QList<int> slices;
        for (int round = 0; round < 3; ++round) {
            QTRY_VERIFY(fake->gates.heldCount() > 0);
            // The first held call may arrive before the rest of its batch, so the pending work
            // runs before counting.
            Settle::runPending();
            slices.append(fake->gates.heldCount());
            // The peak equals the batch size, so no more calls than that were open at once. It is
            // set back to 0 below so that the next, perhaps smaller batch is measured by itself.
            QCOMPARE(fake->gates.peak, slices.last());
            fake->gates.peak = 0;
            fake->gates.releaseAll();
            // One change signal per batch, not per avatar: three signals for nine avatars.
            QTRY_COMPARE(counts.size(), round + 1);
        }
        QCOMPARE(slices, (QList<int>{4, 4, 1}));
        // Nine avatars less the failed 7. Avatar 5 has a stored count of 0, which is different
        // from having no count.
        QCOMPARE(store->readyCounts().size(), 8);
        QCOMPARE(store->readyCounts().value(1), qint64(2));
        QCOMPARE(store->readyCounts().value(5), qint64(0));
        QVERIFY(!store->readyCounts().contains(7));
        // Only the failed one is asked again; a batch below 1 counts as 1.
        fake->gates.hold = false;
        fake->calls.clear();
        await(store->refreshReadyCounts(ids, 0));
        QCOMPARE(fake->calls, QStringList{"list 7"});
        fake->calls.clear();
        store->reset();
        // Now avatar 7 answers with an empty list. The first refresh stores 0 and the second asks
        // nothing, so a stored 0 counts as known and the two together make one call.
        fake->lists.insert(7, {});
        await(store->refreshReadyCounts(ids, 4));
        await(store->refreshReadyCounts(ids, 4));
        QCOMPARE(fake->calls, QStringList{"list 7"}); // reset keeps the counts
    }

    // The fallback matters only without a positive count: 3 gives "3 套" either way, while 0 or no
    // count gives "1 套" with the fallback and no badge without it.
    void badge_data()
    {
        QTest::addColumn<std::optional<qint64>>("count");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<std::optional<QString>>("badge");
        QTest::newRow("3") << std::optional<qint64>(3) << false << std::optional<QString>("3 套");
        QTest::newRow("3 with fallback") << std::optional<qint64>(3) << true << std::optional<QString>("3 套");
        QTest::newRow("0 with fallback") << std::optional<qint64>(0) << true << std::optional<QString>("1 套");
        QTest::newRow("0") << std::optional<qint64>(0) << false << std::optional<QString>();
        QTest::newRow("none with fallback") << std::optional<qint64>() << true << std::optional<QString>("1 套");
        QTest::newRow("none") << std::optional<qint64>() << false << std::optional<QString>();
    }

    void badge()
    {
        QFETCH(std::optional<qint64>, count);
        QFETCH(bool, fallback);
        QFETCH(std::optional<QString>, badge);
        auto [fake, store] = makeStore();
        // A row without a count skips the refresh, so the store knows nothing about avatar 8.
        // Otherwise the list gets as many sets as the count, so 3 gives ids 100 to 102.
        if (count) {
            QList<TriviewSet> list;
            for (qint64 i = 0; i < *count; ++i)
                list.append(triview(quint64(100 + i)));
            fake->lists.insert(8, list);
            await(store->refreshReadyCounts({8}, 4));
        }
        QCOMPARE(store->readySetsBadge(8, fallback), badge);
    }

    void unimplementedService()
    {
        AvatarSetsStore store(std::make_shared<UnimplementedAvatarSetsService>());
        await(store.load(3));
        QCOMPARE(store.phase(), Phase::failed(QStringLiteral("素材套列表未实装")));
        // Built by hand and not in any loaded list; the store still passes it to the service,
        // whose own text then becomes the error.
        AvatarAssetSet set;
        set.id = 4;
        await(store.setDefault(set));
        QCOMPARE(store.actionError(), std::optional<QString>(QStringLiteral("设默认套未实装")));
        store.requestDelete(set);
        await(store.confirmDelete());
        QCOMPARE(store.actionError(), std::optional<QString>(QStringLiteral("删除套未实装")));
    }

    void destroyedWhileInFlight()
    {
        auto fake = std::make_shared<FakeSets>();
        fake->lists.insert(1, {triview(1), triview(2)});
        {
            auto store = std::make_unique<AvatarSetsStore>(fake);
            await(store->load(1));
            fake->gates.hold = true;
            spawn(store->setDefault(store->sets().at(0)), "test.setDefault");
            spawn(store->reload(), "test.reload");
            // With a batch of 2 only avatars 5 and 6 are asked at first. Together with the
            // set-default and the reload that makes the four held calls awaited below.
            spawn(store->refreshReadyCounts({5, 6, 7}, 2), "test.counts");
            QTRY_COMPARE(fake->gates.heldCount(), 4);
        }
        // No gate was released, so the counts of 0 below hold only if destroying the store ended
        // its tasks and withdrew their held calls.
        Settle::runPending();
        QCOMPARE(fake->gates.heldCount(), 0);
        QCOMPARE(fake->gates.inFlight, 0);
        QCOMPARE(liveSpawnedTasks(), 0);
    }

    // The owner's reload outlives the store: when it ends, the change that
    // awaited it touches nothing.
    void destroyedWhileTheOwnerReloads()
    {
        auto fake = std::make_shared<FakeSets>();
        fake->lists.insert(1, {triview(1, true), triview(2)});
        // Looks the set up by id in the store's current list, since the helper runs this after its
        // own load. Set 2 is not the default, so the change is not refused.
        const auto setDefaultOfSecond = [](AvatarSetsStore &store) {
            const QList<AvatarAssetSet> sets = store.sets();
            const auto it = std::find_if(sets.cbegin(), sets.cend(), [](const AvatarAssetSet &set) { return set.id == 2; });
            return store.setDefault(it == sets.cend() ? AvatarAssetSet() : *it);
        };
        destroyWhileTheOwnerReloads<AvatarSetsStore>(std::make_unique<AvatarSetsStore>(fake), setDefaultOfSecond, 2);
        // The load, the set-default and the reload after it.
        QCOMPARE(fake->calls.size(), 3);
        QCOMPARE(fake->gates.inFlight, 0);
    }

    // The requests of the store through the HTTP video service.
    void httpRequests()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        auto service = std::make_shared<HTTPVideoService>(api.client);
        QList<QJsonObject> listed{QJsonObject{{"id", 12}, {"triview_url", "https://t/12"}, {"is_default", 1}},
                                  QJsonObject{{"id", 13}, {"triview_url", "https://t/13"}}};
        // The handler holds a reference to the list, so removing an entry later changes the next
        // answer. The reference is valid because the list lives as long as the test.
        api.server.setHandler([&listed](const TestServer::RecordedRequest &r) {
            if (r.path == QLatin1String("/api/v1/video/avatar/triview/list")) {
                QJsonArray list;
                for (const QJsonObject &o : listed)
                    list.append(o);
                return TestServer::envelope(QJsonObject{{"list", list}});
            }
            if (r.path == QLatin1String("/api/v1/video/avatar/triview/default"))
                return TestServer::envelope(QJsonObject{{"default_id", 13}});
            // Whole paths are compared, so this one does not catch the other two although they
            // begin with it.
            if (r.path == QLatin1String("/api/v1/video/avatar/triview"))
                return TestServer::envelope(QJsonObject{{"new_default_id", 12}});
            return TestServer::Response::make(404);
        });
        AvatarSetsStore store(service);
        await(store.load(77));
        QCOMPARE(idsOf(store.sets()), (QList<quint64>{12, 13}));
        const auto first = api.server.requests();
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.at(0).method, QByteArray("GET"));
        QCOMPARE(sortedQueryItems(first.at(0).rawQuery), (QList<std::pair<QString, QString>>{{"avatar_id", "77"}}));

        // Drops the recorded requests, so the checks for the next action count from 0.
        api.server.clear();
        // The second set, 13, has no is_default field and so counts as not the default; the
        // request goes out with its id in a JSON body.
        await(store.setDefault(store.sets().at(1)));
        auto requests = api.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).method, QByteArray("POST"));
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/v1/video/avatar/triview/default"));
        QCOMPARE(requests.at(0).jsonBody().toObject(), (QJsonObject{{"id", 13}}));
        QCOMPARE(requests.at(1).path, QStringLiteral("/api/v1/video/avatar/triview/list"));
        QCOMPARE(store.busyRow(), std::nullopt);

        api.server.clear();
        // Removes 12 before the delete is sent, so the reload that follows already answers with 13
        // alone. The store still lists 12 first until then.
        listed.removeFirst();
        QVERIFY(store.requestDelete(store.sets().at(0)));
        await(store.confirmDelete());
        requests = api.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).method, QByteArray("DELETE"));
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/v1/video/avatar/triview"));
        // Unlike the set-default, the delete sends its id in the query.
        QCOMPARE(requests.at(0).rawQuery, QByteArray("id=12"));
        QCOMPARE(requests.at(1).path, QStringLiteral("/api/v1/video/avatar/triview/list"));
        QCOMPARE(idsOf(store.sets()), QList<quint64>{13});
        // The reload after the delete brings the ready count down along with the list.
        QCOMPARE(store.readyCounts().value(77), qint64(1));
    }
};

// As the class is declared in this .cpp file, its moc output is included after it; without that
// the Q_OBJECT members would have no definition.
TESSARAN_TEST_MAIN(TestAvatarSetsStore)
#include "tst_avatarsetsstore.moc"
