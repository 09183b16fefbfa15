/*
 * Exercises references, generation preferences and batches of the mock video service, then the
 * rules its calls share: when they suspend, how long they sleep, what a cancelled token does and
 * what two instances have in common. Each test builds its services over a fresh FakeClock, so time
 * passes only through clock->advance and a change can be pinned to the millisecond. await runs a
 * call to its result, refusalOf captures a refusal, and Running keeps a call in flight while the
 * clock moves. Settle::runPending lets sleeping calls resume, so it comes between an advance and a
 * look at done().
 */
#include "MockVideoSupport.h"

#include "scripted/MockAccountsSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace MockVideoTest;

namespace {

// One refusal covers an unknown account, a video of another account and a video id that does not
// match in full.
const QString kNoBench = QStringLiteral("对标账号不存在或未完成分析");

// Keeps the order of the list, so comparing names checks sorting and paging together.
QStringList batchNames(const QList<BatchItem> &batches)
{
    QStringList names;
    for (const BatchItem &b : batches)
        names.append(b.name);
    return names;
}

QString nickname(quint64 id)
{
    return MockAccountsSamples::accountNickname(id);
}

// Starts a call and tells whether it finished without suspending; then
// waits for it (its outcome, value or refusal, does not matter here).
template<class T>
bool finishedSynchronously(QCoro::Task<T> task)
{
    // A QCoro task starts running as soon as it is called, so here it is ready only if it never
    // suspended. The flag has to be read before the task is moved away and waited for.
    const bool ready = task.isReady();
    try {
        // Waiting keeps a suspended call from running on into the next check. Only APIError is
        // swallowed; another exception still fails the test.
        awaitTask(std::move(task));
    } catch (const APIError &) {
    }
    return ready;
}

} // namespace

// No state is carried from one test to the next: init() replaces the clock and each test makes its
// own services, so ids start from the same numbers again.
class TestMockVideoService : public QObject
{
    Q_OBJECT

private:
    // Services go on reading this object after make() returns, which is why advancing it later
    // wakes calls that are already asleep.
    std::unique_ptr<FakeClock> clock;

    // The default options add no delay, so await can finish without the clock being moved.
    std::shared_ptr<MockVideoService> service(MockVideoService::Options options = {}) { return make(*clock, options); }

    // The delay holds up listAvatars, listTasks, listBatchTasks and listReferenceHistory. Calls
    // such as cancelTask and listScenes answer without a clock step even when it is set.
    MockVideoService::Options delayed(qint64 ms)
    {
        MockVideoService::Options options;
        options.delayMs = ms;
        return options;
    }

private Q_SLOTS:
    // An untouched clock reads 2024-01-01 12:00, which is where the 1·1 in generated batch names
    // and the creation time 12:00:00 come from.
    void init() { clock = std::make_unique<FakeClock>(); }

    void cleanup()
    {
        // Runs queued work while the clock it may refer to still exists.
        Settle::runPending();
        clock.reset();
    }

    // References -----------------------------------------------------------

    void referenceHistory()
    {
        const auto s = service();
        // The history does not depend on the account: 0 and 77 get the same two entries as 1.
        for (quint64 account : {0, 1, 77}) {
            const QList<RefItem> refs = await(s->listReferenceHistory(account));
            QCOMPARE(refs.size(), 2);
            QCOMPARE(refs.at(0).id, 9001u);
            QCOMPARE(refs.at(0).title, std::optional(QStringLiteral("对标·30秒探店口播")));
            QCOMPARE(refs.at(1).id, 9002u);
            QCOMPARE(refs.at(1).title, std::optional(QStringLiteral("我的爆款·毛肚自由")));
            QCOMPARE(refs.at(1).status, 1);
            QCOMPARE(refs.at(1).orientation, std::optional(QStringLiteral("portrait")));
            QCOMPARE(refs.at(1).coverURL, std::nullopt);
        }
        // Ids that were never prepared are ready at once.
        const ReferenceStatus status = await(s->fetchReferenceStatus(9001));
        QCOMPARE(status.status, 1);
        QCOMPARE(status.errorMsg, QString());
    }

    // The second row shows two things at once: letter case does not matter, and the link may sit
    // inside other text.
    void linkPreparation_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("douyin") << QStringLiteral("https://v.douyin.com/abc/") << true;
        QTest::newRow("any letter case") << QStringLiteral("看看 https://v.DouYin.com/x 复制") << true;
        QTest::newRow("another site") << QStringLiteral("https://example.com/v/1") << false;
        QTest::newRow("empty") << QString() << false;
    }

    // A bad or empty link is not refused by the call. It gets an id like a good one, stays at
    // status 0 for 1000 ms and only then turns to 2 with a message.
    void linkPreparation()
    {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        const auto s = service();
        const quint64 id = await(s->prepareReferenceFromLink(1, link));
        QCOMPARE(id, 9101u);
        ReferenceStatus status = await(s->fetchReferenceStatus(id));
        QCOMPARE(status.status, 0);
        QCOMPARE(status.errorMsg, QString());
        // At 999 ms the reference must still be pending, and one more millisecond has to settle
        // it, so a limit that is off by one in either direction fails.
        clock->advance(999);
        QCOMPARE(await(s->fetchReferenceStatus(id)).status, 0);
        clock->advance(1);
        status = await(s->fetchReferenceStatus(id));
        QCOMPARE(status.status, accepted ? 1 : 2);
        QCOMPARE(status.errorMsg, accepted ? QString() : QStringLiteral("视频地址解析失败,请换一条视频试试"));
        // It stays so.
        clock->advance(60000);
        QCOMPARE(await(s->fetchReferenceStatus(id)).status, accepted ? 1 : 2);
    }

    // Link and bench preparation draw ids from one counter: the link takes 9101, so the bench
    // video gets 9102.
    void benchPreparationAndPreview()
    {
        const auto s = service();
        await(s->prepareReferenceFromLink(1, QStringLiteral("douyin")));
        const quint64 id = await(s->prepareReferenceFromBench(1, QStringLiteral("7412300002"), QString(), QString()));
        QCOMPARE(id, 9102u);
        QCOMPARE(await(s->fetchReferenceStatus(id)).status, 0);
        clock->advance(1000);
        QCOMPARE(await(s->fetchReferenceStatus(id)).status, 1);

        QCOMPARE(await(s->fetchReferencePreview(901, QStringLiteral("7412300002"))),
                 MockVideoService::sampleMediaURL(QStringLiteral("/bench/play/7412300002.mp4")));
        // 902 is a known account, but the video belongs to 901; 903 is unknown. The last id is one
        // digit short, so a match on a prefix would wrongly succeed.
        QCOMPARE(refusalOf(s->fetchReferencePreview(902, QStringLiteral("7412300002"))), std::optional(refusal(1000, kNoBench)));
        QCOMPARE(refusalOf(s->fetchReferencePreview(903, QStringLiteral("7412300002"))), std::optional(refusal(1000, kNoBench)));
        QCOMPARE(refusalOf(s->fetchReferencePreview(901, QStringLiteral("741230000"))), std::optional(refusal(1000, kNoBench)));
    }

    void benchVideos()
    {
        const auto s = service();
        // The cursor does not select a page: with none, "0" or "42" the same three videos come
        // back, with hasMore false.
        for (const QString &cursor : {QString(), QStringLiteral("0"), QStringLiteral("42")}) {
            const BenchVideoPage page = await(s->listBenchVideos(901, cursor));
            QCOMPARE(page.list.size(), 3);
            QCOMPARE(page.nextCursor, QStringLiteral("0"));
            QVERIFY(!page.hasMore);
        }
        const BenchVideoPage page = await(s->listBenchVideos(902, QString()));
        QCOMPARE(page.list.size(), 2);
        QCOMPARE(page.list.at(1).awemeId, QStringLiteral("7412300102"));
        QCOMPARE(page.list.at(1).desc, std::optional(QStringLiteral("老板娘一句话把我说沉默了")));
        QCOMPARE(page.list.at(1).digg, std::optional<qint64>(33900));
        QCOMPARE(page.list.at(1).comment, std::optional<qint64>(640));
        QCOMPARE(page.list.at(1).play, std::optional<qint64>(410000));
        QCOMPARE(page.list.at(1).coverURL, std::optional(MockVideoService::sampleMediaURL(QStringLiteral("/bench/902-2.jpg"))));
        QCOMPARE(refusalOf(s->listBenchVideos(903, QString())), std::optional(refusal(1000, kNoBench)));
        QCOMPARE(await(s->fetchTokenBalance()), qint64(5000));
    }

    // Preferences ----------------------------------------------------------

    void preferences()
    {
        const auto s = service();
        GenPrefs one = await(s->fetchGenPrefs(1));
        // The samples for accounts 1 and 3 follow one pattern: avatar 10 + account, face 100 +
        // account, voice 200 + account.
        QCOMPARE(one.avatarId, 11u);
        QCOMPARE(one.faceAssetId, 101u);
        QCOMPARE(one.voiceAssetId, 201u);
        QCOMPARE(one.refMode, QStringLiteral("video"));
        QCOMPARE(one.refAssetId, 9001u);
        const GenPrefs two = await(s->fetchGenPrefs(2));
        QCOMPARE(two.refMode, QStringLiteral("scene"));
        QCOMPARE(two.sceneId, 5001u);
        QCOMPARE(two.sceneType, QStringLiteral("preset"));
        // An account with nothing stored gets a default-constructed value rather than a refusal,
        // and 0 as its avatar.
        QCOMPARE(await(s->fetchGenPrefs(7)), GenPrefs());
        QCOMPARE(await(s->fetchAccountDefaultAvatar(3)), 13u);
        QCOMPARE(await(s->fetchAccountDefaultAvatar(7)), 0u);

        // Saving keeps the stored avatar; a new account takes the given one.
        GenPrefs changed = one;
        // The same struct is saved for accounts 1 and 8. Account 1 has an entry, so 99 is ignored
        // and 11 stays; 8 has none and stores 99.
        changed.avatarId = 99;
        changed.refMode = QStringLiteral("scene");
        changed.sceneId = 6002;
        await(s->saveGenPrefs(1, changed));
        one = await(s->fetchGenPrefs(1));
        QCOMPARE(one.avatarId, 11u);
        QCOMPARE(one.refMode, QStringLiteral("scene"));
        QCOMPARE(one.sceneId, 6002u);
        await(s->saveGenPrefs(8, changed));
        QCOMPARE(await(s->fetchGenPrefs(8)).avatarId, 99u);

        // Only setAccountDefaultAvatar changes the avatar, keeping the rest.
        await(s->setAccountDefaultAvatar(1, 12));
        one = await(s->fetchGenPrefs(1));
        QCOMPARE(one.avatarId, 12u);
        QCOMPARE(one.sceneId, 6002u);
        // Setting the avatar of an account without an entry creates one whose other fields are
        // defaults.
        await(s->setAccountDefaultAvatar(9, 14));
        GenPrefs expected;
        expected.avatarId = 14;
        QCOMPARE(await(s->fetchGenPrefs(9)), expected);
    }

    // Of {3, 0, 3, 7} two items remain: 0 is dropped, the second 3 is a duplicate, and the order
    // of first appearance is kept. Account 7 has nothing stored but still gets an item, with zero
    // ids.
    void preferencesBatch()
    {
        const auto s = service();
        const QList<GenPrefsBatchItem> items = await(s->fetchGenPrefsBatch({3, 0, 3, 7}));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).tpaId, 3u);
        QCOMPARE(items.at(0).avatarId, 13u);
        QCOMPARE(items.at(0).faceAssetId, 103u);
        QCOMPARE(items.at(0).voiceAssetId, 203u);
        QCOMPARE(items.at(0).effectiveAvatarId, 13u);
        QCOMPARE(items.at(1).tpaId, 7u);
        QCOMPARE(items.at(1).avatarId, 0u);
        QCOMPARE(items.at(1).effectiveAvatarId, 0u);
        QVERIFY(await(s->fetchGenPrefsBatch({})).isEmpty());
        // Nothing is left once the zeros are dropped, and that gives an empty answer, not a
        // refusal.
        QVERIFY(await(s->fetchGenPrefsBatch({0, 0})).isEmpty());
    }

    // Batches --------------------------------------------------------------

    void batchCreation()
    {
        const auto s = service();
        // Empty kind and name take defaults: the kind becomes video and the name is generated. {1,
        // 1, 0, 2} holds two different nonzero accounts, so the name counts 2, while the planned
        // count of 4 is stored as given.
        BatchNaming made = await(s->createBatch(QString(), QString(), QStringLiteral("源"), 4, {1, 1, 0, 2}));
        QCOMPARE(made.id, 9101u);
        QCOMPARE(made.name, QStringLiteral("1·1 ") + nickname(1) + QStringLiteral(" 等2个号"));
        // The label is the first account that has a task with a nickname.
        made = await(s->createBatch(QStringLiteral("video"), QString(), QString(), 2, {42, 3}));
        // Account 42 supplies no label but still counts, hence 2 in the name.
        QCOMPARE(made.name, QStringLiteral("1·1 ") + nickname(3) + QStringLiteral(" 等2个号"));
        made = await(s->createBatch(QStringLiteral("video"), QString(), QString(), 1, {2}));
        // A single account gets no count suffix.
        QCOMPARE(made.name, QStringLiteral("1·1 ") + nickname(2));
        made = await(s->createBatch(QStringLiteral("video"), QString(), QString(), 0, {}));
        // With no accounts there is no label, and a fixed text takes its place after the date.
        QCOMPARE(made.name, QStringLiteral("1·1 视频批次"));
        // A given name is trimmed at both ends and used without a date or label.
        made = await(s->createBatch(QStringLiteral("copy"), QStringLiteral("  周末探店 \n"), QString(), 0, {1}));
        QCOMPARE(made.id, 9105u);
        QCOMPARE(made.name, QStringLiteral("周末探店"));

        const QList<BatchItem> batches = await(s->listBatches(1, 50));
        QCOMPARE(batches.size(), 6);
        // The five new batches share the creation time 12:00, so time alone cannot order them; the
        // one made last comes first. The seeded 9001 is at the end.
        QCOMPARE(batches.at(0).id, 9105u);
        QCOMPARE(batches.at(0).kind, QStringLiteral("copy"));
        QCOMPARE(batches.at(4).id, 9101u);
        QCOMPARE(batches.at(4).kind, QStringLiteral("video"));
        QCOMPARE(batches.at(4).sourceLabel, QStringLiteral("源"));
        QCOMPARE(batches.at(4).plannedCount, 4);
        QCOMPARE(batches.at(4).createdAt, QStringLiteral("2024-01-01 12:00:00"));
        QCOMPARE(batches.at(4).taskCount, 0);
        QCOMPARE(batches.at(5).id, 9001u);

        // The name is month·day in the local zone, without leading zeros.
        QCOMPARE(MockVideoService::makeBatchName(QDateTime(QDate(2025, 12, 12), QTime(23, 59), Qt::LocalTime),
                                                 QStringLiteral("L"), 3),
                 QStringLiteral("12·12 L 等3个号"));
        QCOMPARE(MockVideoService::makeBatchName(QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::LocalTime), QString(), 1),
                 QStringLiteral("3·5 视频批次"));
    }

    void batchPagingAndLiveCounts()
    {
        const auto s = service();
        for (int i = 0; i < 3; ++i)
            await(s->createBatch(QString(), QStringLiteral("b%1").arg(i), QString(), 0, {}));
        // Page 0 and size 0 both act as 1, so a single row comes back, the newest.
        QCOMPARE(batchNames(await(s->listBatches(0, 0))), QStringList{QStringLiteral("b2")});
        // The full order is b2, b1, b0 and the sample. Page 2 of size 2 skips two rows and holds
        // the other two; page 3 starts past the end and is empty.
        QCOMPARE(batchNames(await(s->listBatches(2, 2))),
                 QStringList({QStringLiteral("b0"), QStringLiteral("7·29 ") + nickname(1) + QStringLiteral(" 等3个号")}));
        QVERIFY(await(s->listBatches(3, 2)).isEmpty());

        // 8802 composites and settles; 8803 is cancelled.
        await(s->compositeTask(QStringLiteral("8802")));
        // Compositing takes time: right after the call 8802 still counts as running, and 1000 ms
        // later it is done. last() picks the seeded batch, which sorts behind the three made
        // above.
        BatchItem sample = await(s->listBatches(1, 50)).last();
        QCOMPARE(sample.runningCount, 3);
        clock->advance(1000);
        await(s->cancelTask(QStringLiteral("8803")));
        sample = await(s->listBatches(1, 50)).last();
        // A cancelled task stays in taskCount but enters none of the other counts: 3 tasks are 1
        // done, 1 running (8801), 0 failed and the cancelled 8803.
        QCOMPARE(sample.taskCount, 3);
        QCOMPARE(sample.doneCount, 1);
        QCOMPARE(sample.runningCount, 1);
        QCOMPARE(sample.failedCount, 0);
        // A rerun of the cancelled task joins the batch and runs.
        await(s->rerunTask(QStringLiteral("8803")));
        sample = await(s->listBatches(1, 50)).last();
        QCOMPARE(sample.taskCount, 4);
        QCOMPARE(sample.runningCount, 2);
        // The stored batch keeps its seeded counts.
        QCOMPARE(s->mockBatches().last().runningCount, 3);
        QCOMPARE(s->mockBatches().last().doneCount, 0);
    }

    // The rows also fix the order of the checks. An empty or overlong name is refused with its own
    // message even for an unknown id, and only an acceptable name gets as far as the id check.
    void batchRenames_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // empty: refused with msg
        QTest::addColumn<QString>("msg");
        QTest::newRow("trimmed") << quint64(9001) << QStringLiteral(" 新名字\n") << QStringLiteral("新名字") << QString();
        QTest::newRow("32 characters") << quint64(9001) << QString(32, u'批') << QString(32, u'批') << QString();
        QTest::newRow("33 characters") << quint64(9001) << QString(33, u'批') << QString()
                                       << QStringLiteral("批次名不能超过 32 个字");
        // The limit does not count UTF-16 units: these 32 emoji take 64 units and are still
        // accepted.
        QTest::newRow("32 astral scalars") << quint64(9001) << QStringLiteral("😀").repeated(32)
                                           << QStringLiteral("😀").repeated(32) << QString();
        QTest::newRow("spaces only") << quint64(9001) << QStringLiteral("   ") << QString()
                                     << QStringLiteral("批次名不能为空");
        QTest::newRow("spaces only, unknown id") << quint64(4242) << QStringLiteral("  ") << QString()
                                                 << QStringLiteral("批次名不能为空");
        QTest::newRow("too long, unknown id") << quint64(4242) << QString(33, u'批') << QString()
                                              << QStringLiteral("批次名不能超过 32 个字");
        QTest::newRow("unknown id") << quint64(4242) << QStringLiteral("名字") << QString()
                                    << QStringLiteral("批次不存在或无权修改");
    }

    void batchRenames()
    {
        QFETCH(quint64, id);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, msg);
        const auto s = service();
        if (stored.isEmpty()) {
            QCOMPARE(refusalOf(s->renameBatch(id, name)), std::optional(refusal(1000, msg)));
            // A refused rename must leave the seeded batch, the only one here, as it was.
            QCOMPARE(s->mockBatches().at(0).name, QStringLiteral("7·29 ") + nickname(1) + QStringLiteral(" 等3个号"));
            return;
        }
        const BatchNaming renamed = await(s->renameBatch(id, name));
        QCOMPARE(renamed.id, id);
        QCOMPARE(renamed.name, stored);
        QCOMPARE(s->mockBatches().at(0).name, stored);
        // Task rows carry the new name.
        QCOMPARE(await(s->listBatchTasks(1, 1, 9001)).at(0).batchName, stored);
    }

    // Delays, cancellation, suspension ----------------------------------------

    void everyCallSuspendsOnce()
    {
        // No delay is set, yet a call must not be ready when it returns, even if it ends in a
        // refusal. A caller's next lines therefore run before the result arrives.
        const auto s = service();
        // The path is meant to name no file, so the upload calls have to suspend whether or not
        // they can read it.
        const QString file = QStringLiteral("/nonexistent/x.jpg");
        const QString id = QStringLiteral("8802");
        QVERIFY(!finishedSynchronously(s->fetchGenPrefs(1)));
        QVERIFY(!finishedSynchronously(s->fetchGenPrefsBatch({1})));
        QVERIFY(!finishedSynchronously(s->saveGenPrefs(1, GenPrefs())));
        QVERIFY(!finishedSynchronously(s->fetchAccountDefaultAvatar(1)));
        QVERIFY(!finishedSynchronously(s->setAccountDefaultAvatar(1, 11)));
        QVERIFY(!finishedSynchronously(s->listAvatars()));
        QVERIFY(!finishedSynchronously(s->listScenes(0)));
        QVERIFY(!finishedSynchronously(s->listReferenceHistory(1)));
        QVERIFY(!finishedSynchronously(s->prepareReferenceFromLink(1, QStringLiteral("douyin"))));
        QVERIFY(!finishedSynchronously(s->fetchReferenceStatus(1)));
        QVERIFY(!finishedSynchronously(s->fetchTokenBalance()));
        QVERIFY(!finishedSynchronously(s->createTask(QJsonObject())));
        QVERIFY(!finishedSynchronously(s->listTasks(1, 10)));
        QVERIFY(!finishedSynchronously(s->fetchTaskStatus(id)));
        // The calls share one service, so later ones see what earlier ones changed. That is
        // harmless here because only readiness is checked.
        QVERIFY(!finishedSynchronously(s->regenerateSegment(id, 0)));
        QVERIFY(!finishedSynchronously(s->discardSegment(id, 0, false)));
        // No sample task has the id 1; calls for an unknown task must suspend too.
        QVERIFY(!finishedSynchronously(s->compositeTask(QStringLiteral("1"))));
        QVERIFY(!finishedSynchronously(s->cancelTask(QStringLiteral("1"))));
        QVERIFY(!finishedSynchronously(s->rerunTask(QStringLiteral("1"))));
        QVERIFY(!finishedSynchronously(s->listBatchTasks(1, 10, 9001)));
        QVERIFY(!finishedSynchronously(s->createBatch(QString(), QString(), QString(), 0, {})));
        QVERIFY(!finishedSynchronously(s->listBatches(1, 10)));
        QVERIFY(!finishedSynchronously(s->renameBatch(1, QString())));
        QVERIFY(!finishedSynchronously(s->fetchAvatarDetail(11)));
        QVERIFY(!finishedSynchronously(s->listBenchVideos(901, QString())));
        QVERIFY(!finishedSynchronously(s->fetchReferencePreview(1, QString())));
        QVERIFY(!finishedSynchronously(s->prepareReferenceFromBench(1, QString(), QString(), QString())));
        QVERIFY(!finishedSynchronously(s->listOutfits(11)));
        QVERIFY(!finishedSynchronously(s->addOutfit(11, file, QString())));
        QVERIFY(!finishedSynchronously(s->setDefaultOutfit(11, 1)));
        QVERIFY(!finishedSynchronously(s->deleteOutfit(11, 1)));
        QVERIFY(!finishedSynchronously(s->listSets(11)));
        QVERIFY(!finishedSynchronously(s->setDefaultSet(1)));
        QVERIFY(!finishedSynchronously(s->deleteSet(1)));
        QVERIFY(!finishedSynchronously(s->uploadTriview(99, file, file, file)));
        QVERIFY(!finishedSynchronously(s->uploadVoice(99, file, 10, QString())));
        QVERIFY(!finishedSynchronously(s->uploadScene(1, QString(), file)));
        QVERIFY(!finishedSynchronously(s->deleteScene(1)));
        QVERIFY(!finishedSynchronously(s->renameScene(1, QString())));
    }

    // Four list calls go to sleep together for 250 ms; the clock stops just short of that and then
    // exactly on it.
    void listCallsSleepTheScriptedDelay()
    {
        const auto s = service(delayed(250));
        Running<QList<AvatarItem>> avatars(s->listAvatars());
        Running<QList<TaskListItem>> tasks(s->listTasks(1, 50));
        Running<QList<TaskListItem>> batchTasks(s->listBatchTasks(1, 50, 9001));
        Running<QList<RefItem>> refs(s->listReferenceHistory(1));
        // Other calls answer at once meanwhile: the sleepers hold nothing.
        QCOMPARE(await(s->cancelTask(QStringLiteral("8803"))), qint64(700));
        // This call finishes while the clock stands still, so the scripted delay does not apply to
        // it.
        QCOMPARE(await(s->listScenes(0)).user.size(), 4);
        // 249 ms must leave all four asleep; the next millisecond wakes them.
        clock->advance(249);
        Settle::runPending();
        QVERIFY(!avatars.done() && !tasks.done() && !batchTasks.done() && !refs.done());
        clock->advance(1);
        Settle::runPending();
        QVERIFY(avatars.done() && tasks.done() && batchTasks.done() && refs.done());
        QCOMPARE(avatars.value()->size(), 5);
        QCOMPARE(refs.value()->size(), 2);
        // The lists read the state after the sleep.
        QCOMPARE(tasks.value()->at(2).status, QStringLiteral("cancelled"));
        // A cancelled task is still listed in its batch, at its old position.
        QCOMPARE(batchTasks.value()->size(), 3);
        QCOMPARE(batchTasks.value()->at(2).status, QStringLiteral("cancelled"));
    }

    // Covers a token cancelled before the call, without and with a delay, and one cancelled 100 ms
    // into a 300 ms sleep.
    void cancelledListCallsThrowTheCancellation_data()
    {
        QTest::addColumn<qint64>("delayMs");
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("no delay, cancelled before") << qint64(0) << true;
        QTest::newRow("cancelled before the sleep") << qint64(300) << true;
        QTest::newRow("cancelled during the sleep") << qint64(300) << false;
    }

    // In each row the four list calls have to end with an error that reports a cancellation, and
    // not with their rows.
    void cancelledListCallsThrowTheCancellation()
    {
        QFETCH(qint64, delayMs);
        QFETCH(bool, cancelFirst);
        // With a delay of 0 there is no sleep to interrupt, so the token has to be noticed apart
        // from the sleep.
        const auto s = service(delayed(delayMs));
        CancelToken token;
        if (cancelFirst)
            token.cancel();
        Running<QList<AvatarItem>> avatars(s->listAvatars(token));
        Running<QList<TaskListItem>> tasks(s->listTasks(1, 50, token));
        Running<QList<TaskListItem>> batchTasks(s->listBatchTasks(1, 50, 9001, token));
        Running<QList<RefItem>> refs(s->listReferenceHistory(1, token));
        // A regeneration falls due meanwhile; a cancelled list does not step the clock.
        await(s->regenerateSegment(QStringLiteral("8802"), 0));
        clock->advance(100);
        if (!cancelFirst)
            token.cancel();
        Settle::runPending();
        // Running keeps the failure as a value. The first QVERIFY stops the test if there is none,
        // before the second one dereferences it.
        for (const auto &error : {avatars.error(), tasks.error(), batchTasks.error(), refs.error()}) {
            QVERIFY(error);
            QVERIFY(error->isCancelled());
        }
        QVERIFY(avatars.done() && tasks.done() && batchTasks.done() && refs.done());
        clock->advance(5000);
        // boardTasks() shows the stored state without stepping it: item 1 is 8802, and its segment
        // 0 is still generating although another 5000 ms have gone by.
        QCOMPARE(s->boardTasks().at(1).segs.at(0).status, QStringLiteral("generating"));
    }

    // These calls neither act on the cancelled token nor take the 300 ms delay; they answer while
    // the clock stands still.
    void otherCallsIgnoreACancelledToken()
    {
        const auto s = service(delayed(300));
        CancelToken token;
        token.cancel();
        QCOMPARE(await(s->fetchGenPrefs(1, token)).avatarId, 11u);
        QCOMPARE(await(s->fetchTaskStatus(QStringLiteral("8801"), token)).taskId, QStringLiteral("8801"));
        // 700 is the whole pre-charge of 8803, which has no segment done. The balance read next is
        // 5000, the same as in a service where nothing was cancelled, so the returned amount does
        // not show up there.
        QCOMPARE(await(s->cancelTask(QStringLiteral("8803"), token)), qint64(700));
        QCOMPARE(await(s->fetchTokenBalance(token)), qint64(5000));
    }

    // slowPrefsDelayMs is separate from delayMs and holds up the single and the batch preference
    // read. The wait is 700 ms, hence the steps of 699 and 1.
    void slowPreferenceReads()
    {
        MockVideoService::Options options;
        options.slowPrefsDelayMs = MockVideoService::slowPrefsMs;
        const auto s = service(options);
        Running<GenPrefs> single(s->fetchGenPrefs(2));
        Running<QList<GenPrefsBatchItem>> batch(s->fetchGenPrefsBatch({1, 2}));
        // Other calls are not held up.
        QCOMPARE(await(s->fetchAccountDefaultAvatar(2)), 12u);
        clock->advance(699);
        Settle::runPending();
        QVERIFY(!single.done() && !batch.done());
        clock->advance(1);
        Settle::runPending();
        QCOMPARE(single.value()->avatarId, 12u);
        QCOMPARE(batch.value()->size(), 2);

        // A cancellation ends the wait early and the read still answers.
        CancelToken token;
        Running<GenPrefs> cancelled(s->fetchGenPrefs(3, token));
        Running<QList<GenPrefsBatchItem>> cancelledBatch(s->fetchGenPrefsBatch({3}, token));
        clock->advance(100);
        // At this point a list call would throw. The preference reads only stop waiting, 100 ms
        // into the 700, and still return their values.
        token.cancel();
        Settle::runPending();
        QVERIFY(cancelled.done() && cancelledBatch.done());
        QCOMPARE(cancelled.value()->avatarId, 13u);
        QCOMPARE(cancelledBatch.value()->at(0).avatarId, 13u);
        // Without the switch the read answers at once.
        QCOMPARE(await(service()->fetchGenPrefs(2)).avatarId, 12u);
    }

    // Drops the last outside reference during a sleep; the weak pointer then tells when the
    // service is really gone.
    void destroyedWhileSleeping()
    {
        auto s = service(delayed(500));
        CancelToken token;
        Running<QList<TaskListItem>> tasks(s->listTasks(1, 50, token));
        // The sleeping call keeps the service alive until it ends.
        std::weak_ptr<MockVideoService> weak = s;
        s.reset();
        QVERIFY(!weak.expired());
        token.cancel();
        Settle::runPending();
        QVERIFY(tasks.done());
        QVERIFY(tasks.error() && tasks.error()->isCancelled());
        // tasks still exists here, so the call gave up its reference when it ended, not when the
        // object holding it was destroyed.
        QVERIFY(weak.expired());
    }

    // Instances -------------------------------------------------------------

    void instancesAreIndependentAndCountFromTheSeeds()
    {
        // Both services run on one clock but count ids on their own. With a counter shared between
        // them the first outfit of b would get 7302 instead of 7301.
        const auto a = service();
        const auto b = service();
        const QString file = QStringLiteral("/nonexistent/x.jpg");
        QCOMPARE(await(a->addOutfit(11, file, QString())).id, 7301u);
        QVERIFY(await(b->listOutfits(11)).isEmpty());
        QCOMPARE(await(b->addOutfit(12, file, QString())).id, 7301u);
        // Avatar 15, at index 4, starts without a voice, so the uploaded one is found at index 0.
        await(a->uploadVoice(15, file, 9, QStringLiteral("record")));
        QCOMPARE(a->mockAvatars().at(4).voices.at(0).id, 7201u);
        QVERIFY(b->mockAvatars().at(4).voices.isEmpty());
        await(a->uploadTriview(12, file, file, file));
        // On a the new triview is now first; b still has the seeded 121 in that place.
        QCOMPARE(a->mockAvatars().at(1).triviews.at(0).id, 7101u);
        QCOMPARE(b->mockAvatars().at(1).triviews.at(0).id, 121u);
        QCOMPARE(await(a->uploadScene(1, QStringLiteral("s"), file)), 6101u);
        QCOMPARE(await(b->listScenes(0)).user.size(), 4);
        QCOMPARE(await(a->createBatch(QString(), QString(), QString(), 0, {})).id, 9101u);
        QCOMPARE(await(b->listBatches(1, 50)).size(), 1);
        // The batch made on a just before has the id 9101 too: batches and references count
        // separately.
        QCOMPARE(await(a->prepareReferenceFromLink(1, QStringLiteral("douyin"))), 9101u);
        QCOMPARE(await(b->prepareReferenceFromBench(1, QStringLiteral("7412300001"), QString(), QString())), 9101u);
        // The first rerun gets 8901 in either service, whether 8808 or 8809 is rerun.
        QCOMPARE(await(a->rerunTask(QStringLiteral("8808"))).create.taskId, QStringLiteral("8901"));
        QCOMPARE(await(b->rerunTask(QStringLiteral("8809"))).create.taskId, QStringLiteral("8901"));
        // An empty request is accepted. A task made this way gets a text id with its own count,
        // not the next number after 8901.
        QCOMPARE(await(a->createTask(QJsonObject())).taskId, QStringLiteral("mock-task-1"));
        QCOMPARE(await(b->createTask(QJsonObject())).taskId, QStringLiteral("mock-task-1"));
        // Account 1 is seeded on both sides, so b must still answer 11 after a has changed its own
        // entry.
        await(a->setAccountDefaultAvatar(1, 15));
        QCOMPARE(await(b->fetchAccountDefaultAvatar(1)), 11u);
    }
};

TESSARAN_TEST_MAIN(TestMockVideoService)
#include "tst_mockvideoservice.moc"
