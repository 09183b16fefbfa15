// The outfits store over a fake service: the limit, busy refusals, error
// texts and late answers.
#include "FakeAvatarServices.h"

#include "avatars/AvatarOutfitsStore.h"
#include "client/Spawn.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QSignalSpy>
#include <QTest>

using namespace AvatarsTest;

// Lets QtTest carry an exception_ptr in a data column, as errorMessages_data and errorMessages
// need. The macro specialises a Qt template, so it has to stay outside the anonymous namespace and
// ahead of its first use.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

using Phase = AvatarOutfitsStore::Phase;

// The fake is shared: the test scripts answers and reads the recorded calls through one pointer
// while the store works through the other. The pair destroys the store before it drops its own
// hold on the fake.
std::pair<std::shared_ptr<FakeOutfits>, std::unique_ptr<AvatarOutfitsStore>> makeStore()
{
    auto fake = std::make_shared<FakeOutfits>();
    auto store = std::make_unique<AvatarOutfitsStore>(fake);
    return {fake, std::move(store)};
}

// Keeps the list order, so a comparison with the result checks the order as well as the ids.
QList<quint64> idsOf(const QList<AvatarOutfit> &outfits)
{
    QList<quint64> ids;
    for (const AvatarOutfit &o : outfits)
        ids.append(o.id);
    return ids;
}

} // namespace

// QtTest runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data. Tests build their own store and fake, so none depends on what another left behind.
class TestAvatarOutfitsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Settle::runPending(); }

    void limitTextAndNoRequest()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {outfit(1, true), outfit(2), outfit(3), outfit(4), outfit(5)});
        await(store->load(1));
        // Made after the load, so it counts just the add's signals. The flag being false at the
        // end would not rule out a short flip to true and back; a count of 0 does.
        QSignalSpy uploading(store.get(), &AvatarOutfitsStore::uploadingChanged);
        await(store->add(QStringLiteral("/tmp/p.jpg"), QString()));
        QCOMPARE(store->actionError(), std::optional<QString>(QStringLiteral("已达 5 套上限 · 请先删除旧的")));
        QCOMPARE(outfitLimitMessage(), QStringLiteral("已达 5 套上限 · 请先删除旧的"));
        QVERIFY(!store->uploading());
        QCOMPARE(uploading.size(), 0);
        QCOMPARE(fake->calls, QStringList{"list 1"});
    }

    void addReloadsThenCallback()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {outfit(1, true)});
        await(store->load(1));
        QStringList order;
        store->setOnAvatarsShouldReload([&]() -> QCoro::Task<void> {
            order.append(QStringLiteral("callback uploading=%1").arg(store->uploading()));
            co_return;
        });
        // Changed between the load and the add, so outfit 2 can reach the store only through the
        // read that follows the add.
        fake->lists.insert(1, {outfit(1, true), outfit(2)});
        await(store->add(QStringLiteral("/p.jpg"), QString()));
        // The owner's callback still sees uploading as true: the flag drops only after the
        // callback has ended.
        QCOMPARE(order, QStringList{"callback uploading=1"});
        QVERIFY(!store->uploading());
        QCOMPARE(idsOf(store->outfits()), (QList<quint64>{1, 2}));
        // The add is recorded as avatar id, path and name. The name is empty here, hence the space
        // at the end.
        QCOMPARE(fake->calls, (QStringList{"list 1", "add 1 /p.jpg ", "list 1"}));
    }

    void busyRefusals_data()
    {
        QTest::addColumn<QString>("busyWith");
        QTest::newRow("uploading") << "add";
        QTest::newRow("busy row") << "default";
        QTest::newRow("unbound") << "none";
    }

    // Brings the store into the state named by the row, then tries further changes. A refusal must
    // be silent: no new call and no change to actionError.
    void busyRefusals()
    {
        QFETCH(QString, busyWith);
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {outfit(1, true), outfit(2), outfit(3)});
        if (busyWith != QLatin1String("none")) {
            await(store->load(1));
            // Closed only after the load, which is awaited and would otherwise hang. From here on
            // calls stay in flight until released, so the first action has to be spawned and not
            // awaited.
            fake->gates.hold = true;
            if (busyWith == QLatin1String("add"))
                spawn(store->add(QStringLiteral("/a.jpg"), QString()), "test.add");
            else
                spawn(store->setDefault(store->outfits().at(1)), "test.default");
            QTRY_COMPARE(fake->gates.heldCount(), 1);
            QVERIFY(store->isBusy());
        }
        const QStringList before = fake->calls;
        const auto errorBefore = store->actionError();
        // Awaited although the gate is closed: a refused add returns without reaching the service.
        // In the unbound row no avatar was loaded, and that alone is enough for the refusal.
        await(store->add(QStringLiteral("/b.jpg"), QString()));
        if (busyWith != QLatin1String("none")) {
            AvatarOutfit other = outfit(3);
            await(store->setDefault(other));
            QVERIFY(!store->requestDelete(other));
        }
        QCOMPARE(fake->calls, before);
        QCOMPARE(store->actionError(), errorBefore);
        // Opened before the release, so the reload that follows the finished action is not held in
        // its turn and the store can become idle.
        fake->gates.hold = false;
        fake->gates.releaseAll();
        QTRY_VERIFY(!store->isBusy());
    }

    // Two actions with nothing to do: making the default outfit the default, and confirming with
    // no delete pending. Neither adds a call to the first list.
    void defaultOutfitIsNotSetAgain()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {outfit(1, true)});
        await(store->load(1));
        await(store->setDefault(store->outfits().at(0)));
        QCOMPARE(fake->calls, QStringList{"list 1"});
        await(store->confirmDelete()); // nothing pending
        QCOMPARE(fake->calls, QStringList{"list 1"});
    }

    // Business texts are cleaned: a code before the colon is cut and outer spaces are trimmed. A
    // text without Chinese is shown as an error code, so "bad" ends up inside the brackets. An
    // empty text, other API errors and foreign exception types share one general network message.
    void errorMessages_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("limit code") << std::make_exception_ptr(APIError::business(
            1000, QStringLiteral("OUTFIT_LIMIT_REACHED:已达 5 套上限 · 请先删除旧的")))
                                    << "已达 5 套上限 · 请先删除旧的";
        QTest::newRow("plain business") << std::make_exception_ptr(APIError::business(1000, QStringLiteral(" 全身正面照超过 50MB ")))
                                        << "全身正面照超过 50MB";
        QTest::newRow("business without Chinese")
            << std::make_exception_ptr(APIError::business(3, QStringLiteral("bad"))) << "操作没成功,请重试(错误码 bad)";
        QTest::newRow("empty business") << std::make_exception_ptr(APIError::business(3, QString())) << "网络异常,请重试";
        QTest::newRow("network") << std::make_exception_ptr(APIError::network(QStringLiteral("x"))) << "网络异常,请重试";
        QTest::newRow("http") << std::make_exception_ptr(APIError::http(500)) << "网络异常,请重试";
        QTest::newRow("decode") << std::make_exception_ptr(APIError::decode()) << "网络异常,请重试";
        QTest::newRow("other type") << std::make_exception_ptr(std::runtime_error("boom")) << "网络异常,请重试";
    }

    void errorMessages()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, text);
        QCOMPARE(outfitErrorMessage(error), text);
    }

    void loadRules()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {outfit(1), outfit(2)});
        // A read of id 0 would find this empty list and could leave the store looking just as
        // expected, so the call count at the end is what proves that no read took place.
        fake->lists.insert(0, {});
        await(store->load(1));
        QVERIFY(store->requestDelete(store->outfits().at(0)));
        fake->actionError = APIError::business(1, QStringLiteral("坏了"));
        // The same avatar keeps the list and the pending delete and reads again.
        await(store->load(1));
        QCOMPARE(store->pendingDelete()->id, quint64(1));
        QCOMPARE(fake->calls, (QStringList{"list 1", "list 1"}));
        // Id 0 empties the list and clears the rest, phase as it was, no call.
        await(store->load(0));
        QVERIFY(store->outfits().isEmpty());
        QCOMPARE(store->pendingDelete(), std::nullopt);
        QCOMPARE(store->phase(), Phase::loaded());
        QCOMPARE(fake->calls.size(), 2);
    }

    void lateAddAfterSwitch_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }

    // An add for avatar 1 is answered after the store has moved on to avatar 2. The answer may end
    // the upload, but must not touch the new avatar's list or error.
    void lateAddAfterSwitch()
    {
        QFETCH(bool, fails);
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {outfit(1)});
        fake->lists.insert(2, {outfit(21)});
        await(store->load(1));
        int callbacks = 0;
        store->setOnAvatarsShouldReload([&]() -> QCoro::Task<void> {
            ++callbacks;
            co_return;
        });
        if (fails)
            fake->actionError = APIError::business(1, QStringLiteral("传不上"));
        fake->gates.hold = true;
        spawn(store->add(QStringLiteral("/x.jpg"), QString()), "test.add");
        QTRY_COMPARE(fake->gates.heldCount(), 1);
        spawn(store->load(2), "test.switch");
        QTRY_COMPARE(fake->gates.heldCount(), 2);
        // Held calls are numbered by arrival: 0 is the add, 1 the load of avatar 2. Releasing 1
        // first lets the switch finish while the add is still open.
        fake->gates.release(1);
        QTRY_COMPARE(store->phase(), Phase::loaded());
        QVERIFY(store->uploading()); // a switch leaves the running add
        const QStringList before = fake->calls;
        fake->gates.release(0);
        QTRY_VERIFY(!store->uploading());
        // Gives a wrongly started reload time to show up in the calls before they are compared.
        Settle::runPending();
        QCOMPARE(fake->calls, before); // no reload
        QCOMPARE(store->actionError(), std::nullopt);
        // A successful add still tells the owner once, even though its avatar is no longer the one
        // loaded. A failed add does not.
        QCOMPARE(callbacks, fails ? 0 : 1);
        QCOMPARE(idsOf(store->outfits()), QList<quint64>{21});
    }

    void lateAnswersAfterReset()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {outfit(1), outfit(2)});
        fake->lists.insert(2, {outfit(21), outfit(22, true)});
        await(store->load(1));
        fake->gates.hold = true;
        spawn(store->add(QStringLiteral("/x.jpg"), QString()), "test.add");
        QTRY_COMPARE(fake->gates.heldCount(), 1);
        store->reset();
        // The reset clears the busy state at once, although the add is still held at the gate.
        QVERIFY(!store->isBusy());
        QCOMPARE(store->phase(), Phase::idle());
        // The next sheet: another avatar with its own add running.
        spawn(store->load(2), "test.load");
        QTRY_COMPARE(fake->gates.heldCount(), 2);
        fake->gates.release(1);
        QTRY_COMPARE(store->phase(), Phase::loaded());
        // Outfit 21 is not the default, 22 is, so the request is not refused and takes the busy
        // row that the late add must leave alone.
        spawn(store->setDefault(store->outfits().at(0)), "test.default");
        QTRY_COMPARE(fake->gates.heldCount(), 2);
        QCOMPARE(store->busyRow(), std::optional<quint64>(21));
        fake->actionError = APIError::business(1, QStringLiteral("旧的失败"));
        fake->gates.release(0); // the old add fails late
        Settle::runPending();
        QCOMPARE(store->actionError(), std::nullopt);
        QCOMPARE(store->busyRow(), std::optional<quint64>(21));
        QVERIFY(!store->uploading());
        // Cleared before the set-default is released, so that one succeeds and frees the busy row
        // through its normal path.
        fake->actionError.reset();
        fake->gates.hold = false;
        fake->gates.releaseAll();
        QTRY_COMPARE(store->busyRow(), std::nullopt);
    }

    void addWhoseReloadFails()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(1, {outfit(1)});
        await(store->load(1));
        int callbacks = 0;
        store->setOnAvatarsShouldReload([&]() -> QCoro::Task<void> {
            ++callbacks;
            co_return;
        });
        // With no list for the avatar the fake fails the read. The add itself succeeds, so the
        // phase reports the failed reload, the old list stays and the callback still runs.
        fake->lists.remove(1);
        await(store->add(QStringLiteral("/p.jpg"), QStringLiteral("名字")));
        QCOMPARE(store->phase(), Phase::failed(QStringLiteral("网络异常,请重试")));
        QCOMPARE(callbacks, 1);
        QVERIFY(!store->uploading());
        QCOMPARE(idsOf(store->outfits()), QList<quint64>{1});
        QCOMPARE(fake->calls.at(1), QStringLiteral("add 1 /p.jpg 名字"));
    }

    void deleteFlow()
    {
        auto [fake, store] = makeStore();
        fake->lists.insert(4, {outfit(1, true), outfit(2)});
        await(store->load(4));
        QVERIFY(store->requestDelete(store->outfits().at(1)));
        // The answer for the reload after the delete. The recorded "delete 4 2" names the avatar
        // first and then the outfit.
        fake->lists.insert(4, {outfit(1, true)});
        await(store->confirmDelete());
        QCOMPARE(fake->calls, (QStringList{"list 4", "delete 4 2", "list 4"}));
        QCOMPARE(idsOf(store->outfits()), QList<quint64>{1});
        QCOMPARE(store->busyRow(), std::nullopt);
        fake->actionError = APIError::business(1, QStringLiteral("删不掉"));
        // Outfit 1 is the default, and the store still accepts the request; the refusal comes from
        // the service and its text becomes the action error.
        QVERIFY(store->requestDelete(store->outfits().at(0)));
        await(store->confirmDelete());
        QCOMPARE(store->actionError(), std::optional<QString>(QStringLiteral("删不掉")));
        QCOMPARE(store->busyRow(), std::nullopt);
    }

    void unimplementedService()
    {
        AvatarOutfitsStore store(std::make_shared<UnimplementedAvatarOutfitsService>());
        // The load fails but still binds avatar 3. Without that the add below would be refused
        // silently, as in the unbound row of busyRefusals, and set no error.
        await(store.load(3));
        QCOMPARE(store.phase(), Phase::failed(QStringLiteral("服装套列表未实装")));
        await(store.add(QStringLiteral("/p.jpg"), QString()));
        QCOMPARE(store.actionError(), std::optional<QString>(QStringLiteral("新增服装套未实装")));
        await(store.setDefault(outfit(1)));
        QCOMPARE(store.actionError(), std::optional<QString>(QStringLiteral("设默认服装套未实装")));
        store.requestDelete(outfit(1));
        await(store.confirmDelete());
        QCOMPARE(store.actionError(), std::optional<QString>(QStringLiteral("删除服装套未实装")));
    }

    void destroyedWhileInFlight()
    {
        auto fake = std::make_shared<FakeOutfits>();
        fake->lists.insert(1, {outfit(1), outfit(2)});
        {
            auto store = std::make_unique<AvatarOutfitsStore>(fake);
            await(store->load(1));
            fake->gates.hold = true;
            spawn(store->add(QStringLiteral("/p.jpg"), QString()), "test.add");
            spawn(store->reload(), "test.reload");
            // Both calls must be at the gate before the scope ends. Nothing is released
            // afterwards, so the tasks can end only because the store is destroyed.
            QTRY_COMPARE(fake->gates.heldCount(), 2);
        }
        Settle::runPending();
        QCOMPARE(fake->gates.inFlight, 0);
        QCOMPARE(liveSpawnedTasks(), 0);
    }

    // The owner's reload outlives the store: when it ends, the change that
    // awaited it touches nothing.
    void destroyedWhileTheOwnerReloads()
    {
        auto fake = std::make_shared<FakeOutfits>();
        fake->lists.insert(1, {outfit(1, true), outfit(2)});
        destroyWhileTheOwnerReloads<AvatarOutfitsStore>(
            std::make_unique<AvatarOutfitsStore>(fake),
            [](AvatarOutfitsStore &store) { return store.setDefault(outfit(2)); }, 2);
        // The test does not load by itself, so the first "list 1" comes from the helper. Outfit 2
        // is not the default, so its change goes out and is followed by a reload.
        QCOMPARE(fake->calls, (QStringList{"list 1", "default 1 2", "list 1"}));
        QCOMPARE(fake->gates.inFlight, 0);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it for Q_OBJECT
// to link.
TESSARAN_TEST_MAIN(TestAvatarOutfitsStore)
#include "tst_avataroutfitsstore.moc"
