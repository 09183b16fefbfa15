/*
 * Drives the mock video and copywriting services together and checks that creating a task in one
 * marks the copy as used in the other. The first test goes through the launch store and hands both
 * services the same MockCopyUse; the second calls the services directly and passes no shared
 * record. Each asynchronous call is awaited before the next step, since later checks read what
 * earlier ones changed.
 */
#include "credits/BalanceCenter.h"
#include "scripted/MockCopyUse.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockVideoService.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QJsonObject>

// The launch store over the scripted back-end: a copy a task was made from
// is used by it, so the launch tab no longer offers it once it reloads.
class TestLaunchScripted : public QObject
{
    Q_OBJECT

private:
    static MockCopywritingService::Options copyOptions(std::shared_ptr<MockCopyUse> copyUse)
    {
        MockCopywritingService::Options options;
        options.clock = &Clock::system();
        options.delayMs = 0;
        options.holdGenerating = false;
        options.copyUse = std::move(copyUse);
        return options;
    }

    // Ids keep the order of submittableRows(), so comparing against a list checks order as well as
    // content.
    static QList<quint64> submittableIds(const VideoLaunchStore &store)
    {
        QList<quint64> ids;
        for (const VideoLaunchStore::Row &row : store.submittableRows())
            ids.append(row.copyId);
        return ids;
    }

private Q_SLOTS:
    void submittedCopiesLeaveTheRows()
    {
        const auto copyUse = std::make_shared<MockCopyUse>();
        MockVideoService::Options videoOptions;
        videoOptions.clock = &Clock::system();
        videoOptions.copyUse = copyUse;
        BalanceCenter center(&Clock::system());
        VideoLaunchStore store(MockVideoService::create(videoOptions), MockCopywritingService::create(copyOptions(copyUse)),
                               &Clock::system(), center);
        await(store.reload({}));
        QCOMPARE(store.rows().size(), 3);
        const QList<quint64> offered = submittableIds(store);
        // Three rows load but only two can be submitted; 301 is the one left out.
        QCOMPARE(offered, (QList<quint64>{101, 201}));
        await(store.submit());
        // Walks the ids saved before submitting. Dereferencing rowIndex() relies on submitted rows
        // staying in the store until the next reload.
        for (const quint64 copyId : offered) {
            QVERIFY(store.rows().at(*store.rowIndex(copyId)).submit.isDone());
            QVERIFY(copyUse->usedTaskId(copyId) != 0);
        }

        // Reloading drops 101 and 201, so 3 rows become 1 and only 301 remains.
        await(store.reload({}));
        QVERIFY(!store.loading());
        QCOMPARE(store.rows().size(), 1);
        QCOMPARE(store.rows().at(0).copyId, quint64(301));
        QVERIFY(submittableIds(store).isEmpty());
        // With nothing submittable, a second submit must leave 301 unused, which reads as task id
        // 0.
        await(store.submit());
        QCOMPARE(copyUse->usedTaskId(301), quint64(0));
    }

    // The services made one by one (as the signed-in window makes them) share
    // what was used; the next ones, once those are gone, start afresh. A
    // refused creation uses nothing.
    void servicesAliveTogetherShareTheUsedCopies()
    {
        auto video = MockVideoService::create(MockVideoService::Options::on(&Clock::system()));
        auto copywriting = MockCopywritingService::create(copyOptions(nullptr));
        // Yields 0 for an unused copy and also for one absent from the returned list.
        auto usedBy = [](const std::shared_ptr<MockCopywritingService> &service, quint64 copyId) {
            for (const HistoryRow &row : await(service->list(0, 1, 100))) {
                if (row.id == copyId)
                    return row.usedTaskId;
            }
            return quint64(0);
        };
        QCOMPARE(usedBy(copywriting, 101), quint64(0));
        const CreateTaskResult made = await(video->createTask(
            QJsonObject{{"oral_text_id", 101}, {"oral_text", QStringLiteral("一二三")}, {"tpa_id", 1}}));
        QVERIFY(!made.insufficient);
        // Apart from the copy id, only tpa_id differs from the accepted request: 99 instead of 1.
        const CreateTaskResult refused = await(video->createTask(
            QJsonObject{{"oral_text_id", 201}, {"oral_text", QStringLiteral("一二三")}, {"tpa_id", 99}}));
        QVERIFY(refused.insufficient);
        QCOMPARE(made.taskId, QStringLiteral("mock-task-1"));
        // The task id "mock-task-1" shows up in the history as the number 1.
        QCOMPARE(usedBy(copywriting, 101), quint64(1));
        QCOMPARE(usedBy(copywriting, 201), quint64(0));
        // value(0) returns a default-constructed row if the list is empty, where at(0) would be
        // out of range.
        FilteredHistory filtered = await(copywriting->listFiltered(1, 1, 100, {}, 0, QString()));
        QCOMPARE(filtered.rows.value(0).id, quint64(101));
        QCOMPARE(filtered.rows.value(0).usedTaskId, quint64(1));
        // Another copy service made while the first lives reads the same.
        QCOMPARE(usedBy(MockCopywritingService::create(copyOptions(nullptr)), 101), quint64(1));

        // Both handles have to go before the last check; the temporary service above already ended
        // with its statement. Copy 101 then reads 0 again instead of 1.
        video.reset();
        copywriting.reset();
        QCOMPARE(usedBy(MockCopywritingService::create(copyOptions(nullptr)), 101), quint64(0));
    }
};

TESSARAN_TEST_MAIN(TestLaunchScripted)
#include "tst_launchscripted.moc"
