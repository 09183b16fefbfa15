/*
 * Pins the seeded records of the mock video service: board tasks with their segments and prompts,
 * avatars, scenes and the one batch, plus the wall-clock helper mockSampleTime. Sample times are
 * wall-clock times in the process zone, so initTestCase installs a zone with daylight saving
 * before any date is built. A test picks its "now" through serviceAt, which sets the fake clock
 * and builds a service on it; await then runs a call to its result. Expected values are largely
 * literals, so a changed seed has to be changed here as well.
 */
#include "MockVideoSupport.h"

#include "client/Graphemes.h"
#include "scripted/MockAccountsSamples.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QTest>

#include <ctime>

using namespace MockVideoTest;

namespace {

// A zone one hour east of UTC that springs forward at 10:00 on the last
// Sunday of March (10:00-10:59 does not exist) and falls back at 11:00 on
// the last Sunday of October (10:00-10:59 happens twice), so that sample
// times land in the change.
const char kZone[] = "XST-1XDT,M3.5.0/10,M10.5.0/11";

// Reads the process zone, so the result depends on TZ at the time of the call and initTestCase has
// to have run first. On the change days 10:00-10:59 names no instant or two; callers pass hours
// outside it.
QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Expected instants are built in UTC, where a wall time names exactly one instant. Local 10:30 on
// 2024-10-27 could mean 08:30 or 09:30 UTC.
QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// Looks a row up by id, so the field checks do not depend on the order of the list. The reference
// points into items, which must stay alive and unchanged while it is used.
const TaskListItem &item(const QList<TaskListItem> &items, const QString &taskId)
{
    for (const TaskListItem &i : items) {
        if (i.taskId == taskId)
            return i;
    }
    // qFatal ends the whole test program, so a missing sample stops here and no dummy row has to
    // be returned.
    qFatal("no task %s", qPrintable(taskId));
}

// Uses the service's own function, so the tests pin the path of a URL but not what sampleMediaURL
// puts around it.
QString media(const QString &path)
{
    return MockVideoService::sampleMediaURL(path);
}

} // namespace

// The zone is set once for the process, while the clock is new for each test function and each
// data row. Services are built inside the tests because their dates differ.
class TestMockVideoSamples : public QObject
{
    Q_OBJECT

private:
    // Handed to the service by reference, so a service must not be used once its clock has been
    // replaced or reset.
    std::unique_ptr<FakeClock> clock;

    // Sets the clock before building, so whatever the service reads during construction already
    // belongs to the requested day. The samples follow that day: 8801 is dated 2024-01-10 in one
    // test and 2024-03-31 in another.
    std::shared_ptr<MockVideoService> serviceAt(const QDateTime &now)
    {
        clock->setNow(now);
        return make(*clock);
    }

private Q_SLOTS:
    // Qt Test runs this once before the test and data functions, so the local() values in the
    // sampleTime rows already use kZone.
    void initTestCase()
    {
        qputenv("TZ", kZone);
        // qputenv only changes the environment; tzset makes the C library read TZ again. The check
        // below shows that the daylight rule is active: 09:00 UTC has to read 11:00, and would
        // read 10:00 at the plain one-hour offset.
        tzset();
        // The zone is in force: 10:30 on the spring day does not exist.
        QCOMPARE(QDateTime::fromSecsSinceEpoch(utc(2024, 3, 31, 9, 0).toSecsSinceEpoch(), Qt::LocalTime).time(),
                 QTime(11, 0));
    }

    void init() { clock = std::make_unique<FakeClock>(); }

    void cleanup()
    {
        // Queued work may still use the clock, so it runs before the clock is destroyed. The other
        // order could leave a callback with a dangling reference.
        Settle::runPending();
        clock.reset();
    }

    // Each row asks for a wall time some days away from now and gives the instant in UTC. The
    // offset is one hour in winter and two in summer: 10:30 is 09:30 UTC on 10 January but 08:30
    // UTC on 1 July.
    void sampleTime_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("ordinary day") << local(2024, 1, 10, 12, 0) << 0 << 10 << 30 << utc(2024, 1, 10, 9, 30);
        // A sample may lie ahead of now: asked at 09:00, the answer is still 10:30 of the same
        // day.
        QTest::newRow("later than now") << local(2024, 1, 10, 9, 0) << 0 << 10 << 30 << utc(2024, 1, 10, 9, 30);
        // The day offset applies to the local date, here across the year end: 1 January minus one
        // day is 31 December 2023.
        QTest::newRow("yesterday") << local(2024, 1, 1, 0, 5) << -1 << 8 << 31 << utc(2023, 12, 31, 7, 31);
        // Crosses the end of a leap February: 26 + 7 = 33, less 29 days, gives 4 March.
        QTest::newRow("seven days ahead") << local(2024, 2, 26, 12, 0) << 7 << 9 << 40 << utc(2024, 3, 4, 8, 40);
        // 10:30 is not pushed on by an hour to 11:30; it lands on the first instant after the gap,
        // 11:00 summer time or 09:00 UTC. The rows for 10:00, 10:10 and 11:00 give the same
        // instant.
        QTest::newRow("in the gap: moves to its end")
            << local(2024, 3, 31, 12, 0) << 0 << 10 << 30 << utc(2024, 3, 31, 9, 0);
        QTest::newRow("start of the gap") << local(2024, 3, 31, 12, 0) << 0 << 10 << 0 << utc(2024, 3, 31, 9, 0);
        QTest::newRow("gap reached from the next day")
            << local(2024, 4, 1, 12, 0) << -1 << 10 << 10 << utc(2024, 3, 31, 9, 0);
        QTest::newRow("before the gap") << local(2024, 3, 31, 12, 0) << 0 << 9 << 55 << utc(2024, 3, 31, 8, 55);
        QTest::newRow("after the gap") << local(2024, 3, 31, 12, 0) << 0 << 11 << 0 << utc(2024, 3, 31, 9, 0);
        // 10:30 comes at 08:30 UTC in summer time and again at 09:30 UTC in winter time; the
        // earlier one is expected.
        QTest::newRow("repeated: the first") << local(2024, 10, 27, 12, 0) << 0 << 10 << 30 << utc(2024, 10, 27, 8, 30);
        QTest::newRow("repeated from the day before")
            << local(2024, 10, 26, 12, 0) << 1 << 10 << 0 << utc(2024, 10, 27, 8, 0);
        // When summer time would reach 11:00 the wall goes back to 10:00, so 11:00 comes up once,
        // in winter time: 10:00 UTC and not 09:00.
        QTest::newRow("after the repeat") << local(2024, 10, 27, 12, 0) << 0 << 11 << 0 << utc(2024, 10, 27, 10, 0);
        QTest::newRow("summer") << local(2024, 7, 1, 12, 0) << 0 << 10 << 30 << utc(2024, 7, 1, 8, 30);
    }

    void sampleTime()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, days);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QDateTime, expected);
        QCOMPARE(mockSampleTime(now, days, hour, minute).toUTC(), expected);
    }

    // Noon is later than the sample times of that day. Ids rise as creation times fall, from 8801
    // at 10:30 to 8809 at 07:55 the day before.
    void boardSamples()
    {
        const auto s = serviceAt(local(2024, 1, 10, 12, 0));
        const QList<TaskListItem> items = await(s->listTasks(1, 50));
        QStringList ids;
        for (const TaskListItem &i : items)
            ids.append(i.taskId);
        // Newest first is id order.
        QCOMPARE(ids, QStringList({"8801", "8802", "8803", "8804", "8805", "8806", "8807", "8808", "8809"}));

        // createdAt is the local wall time as the service prints it. In these rows the pre-charge
        // is ten per estimated second (62 gives 620), and the failed ones carry the whole
        // pre-charge as refunded.
        struct Expect
        {
            const char *id;
            const char *status;
            quint64 tpaId;
            const char *createdAt;
            qint64 estimated, preCharged, refunded;
            qint64 total, done;
        };
        const Expect expected[] = {
            {"8801", "generating", 1, "2024-01-10 10:30:00", 62, 620, 0, 7, 4},
            {"8802", "awaiting_composite", 2, "2024-01-10 10:10:00", 50, 500, 0, 6, 6},
            {"8803", "generating", 3, "2024-01-10 09:55:00", 70, 700, 0, 5, 0},
            {"8804", "settle_pending", 1, "2024-01-10 09:40:00", 40, 400, 0, 5, 5},
            {"8805", "settled", 2, "2024-01-10 09:12:00", 51, 510, 0, 6, 6},
            {"8806", "settled", 3, "2024-01-10 08:47:00", 49, 490, 0, 6, 6},
            {"8807", "settled", 1, "2024-01-09 08:31:00", 57, 570, 0, 7, 7},
            {"8808", "failed", 3, "2024-01-09 08:10:00", 48, 480, 480, 3, 0},
            {"8809", "failed", 3, "2024-01-09 07:55:00", 60, 600, 600, 5, 0},
        };
        for (const Expect &e : expected) {
            const TaskListItem &i = item(items, QString::fromLatin1(e.id));
            // The numeric id and the text taskId are separate fields that must name the same
            // number.
            QCOMPARE(i.id, QString::fromLatin1(e.id).toULongLong());
            QCOMPARE(i.status, QString::fromLatin1(e.status));
            QCOMPARE(i.tpaId, e.tpaId);
            QCOMPARE(i.nickname, MockAccountsSamples::accountNickname(e.tpaId));
            QCOMPARE(i.createdAt, QString::fromLatin1(e.createdAt));
            QCOMPARE(i.estimatedSeconds, e.estimated);
            QCOMPARE(i.costPreCharged, e.preCharged);
            QCOMPARE(i.refundedTokens, e.refunded);
            QCOMPARE(i.totalCount, e.total);
            QCOMPARE(i.doneCount, e.done);
            QCOMPARE(i.thumbnailURL, media(QStringLiteral("/thumb/") + i.taskId + QStringLiteral(".jpg")));
            // 8801 to 8803 belong to the seeded batch; the other tasks carry 0.
            QCOMPARE(i.batchId, i.id <= 8803 ? 9001u : 0u);
        }
        // Both values equal two minutes per segment still open: 8803 has 5 of 5 left and gives 10,
        // 8801 has 7 - 4 = 3 left and gives 6.
        QCOMPARE(item(items, "8803").etaMin, 10);
        QCOMPARE(item(items, "8801").etaMin, 6);
    }

    // Compares the list titles with the scripts behind them, then goes through the task details. A
    // title is the script cut to 30 graphemes plus three dots if the script is longer; shorter
    // scripts appear whole.
    void boardSampleTexts()
    {
        const auto s = serviceAt(local(2024, 1, 10, 12, 0));
        const QList<TaskListItem> items = await(s->listTasks(1, 50));
        const QString text8801 = QStringLiteral("人均25自助小火锅，我抱着挑刺的心态进去了，结果被老板娘教育了一顿。");
        QCOMPARE(item(items, "8801").title, leftGraphemes(text8801, 30) + QStringLiteral("..."));
        QCOMPARE(item(items, "8802").title, QStringLiteral("现切毛肚配现熬锅底，这家店我服了。"));
        QCOMPARE(item(items, "8803").title, QStringLiteral("凌晨四点的面点铺，头锅包子出笼了。"));
        QCOMPARE(item(items, "8804").title, QStringLiteral("夜市收摊前一小时，半价好货实录。"));
        const QString text8807 = QStringLiteral("连着三天中午都来这家店报到，老板已经记住我要的是不要香菜多加辣。");
        // 32 is just over the limit, so the title loses two characters and gains three dots. This
        // text has one UTF-16 unit per grapheme, which is why plain left(30) agrees with a cut by
        // graphemes.
        QCOMPARE(graphemeCount(text8807), 32);
        QCOMPARE(item(items, "8807").title, text8807.left(30) + QStringLiteral("..."));
        QCOMPARE(item(items, "8809").title, item(items, "8807").title);
        // 30 graphemes kept plus three dots make 33.
        for (const char *id : {"8805", "8806", "8808"}) {
            QVERIFY(item(items, id).title.endsWith(QStringLiteral("...")));
            QCOMPARE(graphemeCount(item(items, id).title), 33);
        }

        const TaskStatus t8801 = await(s->fetchTaskStatus(QStringLiteral("8801")));
        QCOMPARE(t8801.scriptText, text8801);
        QCOMPARE(t8801.costRegenerateTotal, 530);
        QCOMPARE(t8801.oralTextId, 7801u);
        QStringList segStates;
        qint64 seconds = 0;
        for (const SegStatus &seg : t8801.segments) {
            segStates.append(seg.status);
            seconds += seg.durationSec;
        }
        // Four succeeded out of seven has to agree with doneCount 4 and totalCount 7 on the board.
        QCOMPARE(segStates, QStringList({"succeeded", "succeeded", "succeeded", "succeeded", "retrying", "pending", "pending"}));
        // The durations add up to 60 while the board estimates 62 seconds, so neither number can
        // be derived from the other.
        QCOMPARE(seconds, 60);
        QCOMPARE(t8801.segments.at(3).regenCount, 5);
        QCOMPARE(t8801.segments.at(4).retryCount, 1);
        QCOMPARE(t8801.segments.at(0).outputURL, media(QStringLiteral("/seg/8801-0.mp4")));
        QCOMPARE(t8801.segments.at(0).thumbnailURL, media(QStringLiteral("/segthumb/8801-0.jpg")));
        // A segment that is still being retried has no output. A null and an empty QString compare
        // equal, so either passes.
        QCOMPARE(t8801.segments.at(4).outputURL, QString());
        const QString prompt0 = t8801.segments.at(0).prompt;
        // In this kind of prompt the emotion section follows the fixed preamble directly, and the
        // spoken line in ASCII quotes comes last.
        QVERIFY(prompt0.startsWith(MockVideoService::referenceVideoPreamble() + QStringLiteral("【本段情绪】带点怀疑。")));
        QVERIFY(prompt0.endsWith(QStringLiteral(
            "【本段动作】推门进店,环视一圈。完整台词(自然口语化过来人分享风+语速较快+有气口):\""
            "都说人均25的自助小火锅是预制菜重灾区,我今天抱着挑剔的心态进来的。\"")));
        // The shot section appears in scene prompts, such as that of 8803 below, and must be
        // absent here.
        QVERIFY(!prompt0.contains(QStringLiteral("【本段镜头】")));
        // Line 3 carries ASCII quotes inside the quoted line, unescaped.
        const QString prompt3 = t8801.segments.at(3).prompt;
        // The pair around the spoken line counts two, and one pair inside it makes the four.
        const qsizetype quotes = prompt3.count(u'"');
        QVERIFY(quotes >= 4);
        QVERIFY(!prompt3.contains(u'\\'));
        QVERIFY(MockVideoService::referenceVideoPreamble().startsWith(QStringLiteral(
            "将[视频1]中的人物更替为[图1]三视图中的人物，让更替后的人物在[视频1]的场景空间里，完成下方分镜指定的口播表演。\n\n人物形象：")));
        // Five blank lines give six paragraphs, so a lost or added one changes the count.
        QCOMPARE(MockVideoService::referenceVideoPreamble().split(QStringLiteral("\n\n")).size(), 6);

        const TaskStatus t8803 = await(s->fetchTaskStatus(QStringLiteral("8803")));
        const QStringList sceneLines = MockVideoService::sceneMaterialPreamble().split(u'\n');
        // Ten entries with a full last one also mean that there is no trailing newline, since
        // split would then add an empty eleventh. The first section tag therefore follows the last
        // sentence on the same line.
        QCOMPARE(sceneLines.size(), 10);
        QCOMPARE(sceneLines.first(), QStringLiteral("整个视频无字幕。"));
        QCOMPARE(sceneLines.last(), QStringLiteral("全程正脸出镜、视线与镜头平齐。"));
        QCOMPARE(t8803.segments.at(0).prompt,
                 MockVideoService::sceneMaterialPreamble()
                     + QStringLiteral("【本段镜头】中景固定机位,人物居中。【段间衔接】接上一段的站位与景别。"
                                      "【本段情绪】轻松分享。【本段动作】看向镜头自然讲述。"
                                      "完整台词(自然口语化过来人分享风+语速较快+有气口):\"这家店我路过三次了,今天终于进来试试。\""));
        QCOMPARE(t8803.segments.at(4).durationSec, 14);
        QVERIFY(t8803.cancellable);

        // 8807 speaks each of the seven lines once, in order.
        const TaskStatus t8807 = await(s->fetchTaskStatus(QStringLiteral("8807")));
        const QStringList &lines = MockVideoService::sampleSegmentLines();
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.last(), QStringLiteral("反正我是要再来的,你们自己看着办。"));
        // Prompt i has to end in line i with its quotes, so a line that is swapped, shortened or
        // followed by more text fails.
        for (int i = 0; i < 7; ++i)
            QVERIFY(t8807.segments.at(i).prompt.endsWith(u'"' + lines.at(i) + u'"'));
        // Settlement goes by actual seconds at ten each: 55 gives 550, against 57 estimated and
        // 570 pre-charged. The board still shows refunded 0, so that field does not hold the
        // difference.
        QCOMPARE(t8807.actualSeconds, 55);
        QCOMPARE(t8807.costSettled, 550);
        QCOMPARE(t8807.compositeURL, media(QStringLiteral("/composite/8807.mp4")));

        const TaskStatus t8804 = await(s->fetchTaskStatus(QStringLiteral("8804")));
        // This result ran longer than estimated: 45 seconds cost 450 while 400 was pre-charged.
        QCOMPARE(t8804.costSettled, 450);
        QCOMPARE(t8804.actualSeconds, 45);
        // Seven days after the creation time, 2024-01-10 09:40.
        QCOMPARE(t8804.settlePendingUntil, QStringLiteral("2024-01-17 09:40:00"));
        QCOMPARE(t8804.compositeURL, media(QStringLiteral("/composite/8804.mp4")));

        const TaskStatus t8805 = await(s->fetchTaskStatus(QStringLiteral("8805")));
        QCOMPARE(t8805.actualSeconds, 49);
        QCOMPARE(t8805.costSettled, 490);
        const TaskStatus t8806 = await(s->fetchTaskStatus(QStringLiteral("8806")));
        QCOMPARE(t8806.actualSeconds, 47);

        const TaskStatus t8808 = await(s->fetchTaskStatus(QStringLiteral("8808")));
        // The task message adds the full refund, in line with 480 of 480 on the board; the segment
        // message names the failure alone.
        QCOMPARE(t8808.errorMsg, QStringLiteral("平台原因生成失败,已全额退回"));
        QCOMPARE(t8808.segments.at(2).errorMsg, QStringLiteral("平台原因生成失败"));
        QCOMPARE(t8808.segments.at(2).retryCount, 5);
        QCOMPARE(t8808.segments.at(2).status, QStringLiteral("failed"));
        const TaskStatus t8809 = await(s->fetchTaskStatus(QStringLiteral("8809")));
        QCOMPARE(t8809.errorMsg, QStringLiteral("分镜失败:llmclient scene-split biz code=1 msg=分镜生成失败: 响应中未找到 "
                                                "```json ... ``` code block 或 JSON 数组"));
        QCOMPARE(t8809.scriptText, text8807);
        QCOMPARE(t8809.segments.size(), 5);
        QCOMPARE(t8809.segments.at(0).errorMsg,
                 QStringLiteral("InternalServiceError: the upstream provider rejected this request, please retry later"));
    }

    // Builds a service on each change day to see that the rules checked in sampleTime also reach
    // the board, the batch and the settle deadline.
    void samplesAroundADaylightSavingChange()
    {
        // The spring day: 10:10 and 10:30 do not exist and move to 11:00.
        auto s = serviceAt(local(2024, 3, 31, 12, 0));
        QList<TaskListItem> items = await(s->listTasks(1, 50));
        // 8801 and 8802 now share one instant, so creation time cannot order them; the checks on
        // items 0 and 1 hold them in id order.
        QCOMPARE(item(items, "8801").createdAt, QStringLiteral("2024-03-31 11:00:00"));
        QCOMPARE(item(items, "8802").createdAt, QStringLiteral("2024-03-31 11:00:00"));
        QCOMPARE(item(items, "8803").createdAt, QStringLiteral("2024-03-31 09:55:00"));
        QCOMPARE(items.at(0).taskId, QStringLiteral("8801"));
        QCOMPARE(items.at(1).taskId, QStringLiteral("8802"));
        QCOMPARE(await(s->listBatches(1, 10)).at(0).createdAt, QStringLiteral("2024-03-31 11:00:00"));
        // The deadline is seven calendar days on and keeps the wall time. Adding 7 * 24 hours to
        // 09:40 winter time would give 10:40 summer time.
        QCOMPARE(await(s->fetchTaskStatus(QStringLiteral("8804"))).settlePendingUntil, QStringLiteral("2024-04-07 09:40:00"));

        // The autumn day: 10:10 and 10:30 happen twice; the first is taken,
        // so a task created at 10:45 the first time round is newer than both.
        clock = std::make_unique<FakeClock>();
        // Built from the UTC instant, because local 10:45 would not say which pass is meant; 08:45
        // UTC is the first.
        s = serviceAt(QDateTime::fromSecsSinceEpoch(utc(2024, 10, 27, 8, 45).toSecsSinceEpoch(), Qt::LocalTime));
        // Checked as an instant, since the text 10:30:00 has no offset and reads the same for both
        // passes.
        QCOMPARE(s->boardTasks().at(0).createdAt.toUTC(), utc(2024, 10, 27, 8, 30));
        await(s->cancelTask(QStringLiteral("8803")));
        // The rerun dates from 08:45 UTC. Had 8801 taken the second pass, 09:30 UTC, it would sort
        // above the rerun.
        const RerunResult rerun = await(s->rerunTask(QStringLiteral("8803")));
        items = await(s->listTasks(1, 3));
        QCOMPARE(items.at(0).taskId, rerun.create.taskId);
        QCOMPARE(items.at(1).taskId, QStringLiteral("8801"));
        QCOMPARE(items.at(1).createdAt, QStringLiteral("2024-10-27 10:30:00"));
    }

    // The avatars differ in what they have: 14 has neither face nor voice, and 15 has a triview
    // asset but no voice. Absent values must be nullopt, which is not the same as present but
    // empty.
    void avatarSamples()
    {
        const auto s = serviceAt(local(2024, 1, 10, 12, 0));
        const QList<AvatarItem> avatars = await(s->listAvatars());
        QCOMPARE(avatars.size(), 5);
        const quint64 ids[] = {11, 12, 13, 14, 15};
        const qint64 statuses[] = {4, 4, 4, 3, 2};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(avatars.at(i).id, ids[i]);
            QCOMPARE(avatars.at(i).status, statuses[i]);
            // std::optional(false) is a present value, so a missing flag fails for avatars 12 to
            // 15.
            QCOMPARE(avatars.at(i).isDefault, std::optional(i == 0));
            // faceCount and faceURL stay empty even where defaultFaceURL is set, as for avatar 12
            // below.
            QCOMPARE(avatars.at(i).faceCount, 0);
            QCOMPARE(avatars.at(i).faceURL, QString());
        }
        QCOMPARE(avatars.at(0).name, QStringLiteral("形象·") + leftGraphemes(MockAccountsSamples::accountNickname(1), 2));
        QCOMPARE(avatars.at(1).name, QStringLiteral("形象·") + leftGraphemes(MockAccountsSamples::accountNickname(2), 3));
        QCOMPARE(avatars.at(2).name, QStringLiteral("形象·") + leftGraphemes(MockAccountsSamples::accountNickname(3), 2));
        QCOMPARE(avatars.at(3).name, QStringLiteral("形象·审核中"));
        QCOMPARE(avatars.at(4).name, QStringLiteral("形象·待录音"));
        // Dates follow now: 20 days before 2024-01-10 is 2023-12-21, and the last two avatars are
        // two days and one day old.
        QCOMPARE(avatars.at(0).createdAt, QStringLiteral("2023-12-21 10:00:00"));
        QCOMPARE(avatars.at(3).createdAt, QStringLiteral("2024-01-08 16:20:00"));
        QCOMPARE(avatars.at(4).createdAt, QStringLiteral("2024-01-09 11:40:00"));
        QCOMPARE(avatars.at(1).defaultFaceURL, std::optional(media(QStringLiteral("/face/12.jpg"))));
        QCOMPARE(avatars.at(1).voiceURL, std::optional(media(QStringLiteral("/voice/12.mp3"))));
        QCOMPARE(avatars.at(1).triviewURL, media(QStringLiteral("/triview/12-default.jpg")));
        QCOMPARE(avatars.at(1).triviewAssetId, QStringLiteral("mock-volc-asset-12"));
        QCOMPARE(avatars.at(1).voiceCount, 1);
        QCOMPARE(avatars.at(3).defaultFaceURL, std::nullopt);
        QCOMPARE(avatars.at(3).voiceURL, std::nullopt);
        QCOMPARE(avatars.at(4).voiceURL, std::nullopt);
        QCOMPARE(avatars.at(4).triviewAssetId, QStringLiteral("mock-volc-asset-15"));
        QCOMPARE(avatars.at(4).voiceCount, 0);

        const AvatarDetail detail = await(s->fetchAvatarDetail(13));
        QCOMPARE(detail.voices.size(), 1);
        // These ids match the avatar id times ten, plus one for the triview: 130 and 131 for
        // avatar 13, 151 for avatar 15.
        QCOMPARE(detail.voices.at(0).id, 130u);
        QCOMPARE(detail.voices.at(0).durationSec, 14);
        QVERIFY(detail.voices.at(0).isDefault);
        QCOMPARE(detail.triviews.size(), 1);
        QCOMPARE(detail.triviews.at(0).id, 131u);
        QCOMPARE(detail.triviews.at(0).createdAt, QStringLiteral("2023-12-26 10:05:00"));
        // Present but empty; nullopt would fail.
        QCOMPARE(detail.avatar.fullbodyURL, std::optional(QString()));
        const AvatarDetail d15 = await(s->fetchAvatarDetail(15));
        QCOMPARE(d15.triviews.at(0).id, 151u);
        QCOMPARE(d15.triviews.at(0).createdAt, QStringLiteral("2024-01-09 11:45:00"));
        for (const auto &a : s->mockAvatars())
            QCOMPARE(a.volcGroupId, QStringLiteral("mock-volc-group-") + QString::number(a.id));
    }

    // listScenes(0) returns scenes of accounts 1, 2 and 3 together, so 0 does not narrow the
    // result to one account.
    void sceneAndBatchSamples()
    {
        const auto s = serviceAt(local(2024, 1, 10, 9, 0));
        const ScenePage page = await(s->listScenes(0));
        // n numbers the image files 1 to 4 independently of the scene id.
        struct Expect
        {
            quint64 id;
            const char16_t *name;
            int n;
            qint64 isDefault, standardized;
            quint64 tpaId;
        };
        const Expect expected[] = {{6001, u"小店门口", 1, 1, 2, 2},
                                   {6002, u"火锅店卡座", 2, 0, 2, 2},
                                   {6003, u"档口后厨", 3, 0, 2, 3},
                                   {6004, u"夜市摊位", 4, 0, 1, 1}};
        QCOMPARE(page.user.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const SceneItem &scene = page.user.at(i);
            QCOMPARE(scene.id, expected[i].id);
            QCOMPARE(scene.name, std::optional(QString::fromUtf16(expected[i].name)));
            QCOMPARE(scene.url, std::optional(media(QStringLiteral("/scene/user-%1.jpg").arg(expected[i].n))));
            QCOMPARE(scene.originalURL, std::optional(media(QStringLiteral("/scene/user-%1-origin.jpg").arg(expected[i].n))));
            QCOMPARE(scene.isDefault, std::optional(expected[i].isDefault));
            QCOMPARE(scene.standardizeStatus, std::optional(expected[i].standardized));
            QCOMPARE(scene.tpaId, std::optional(expected[i].tpaId));
            QCOMPARE(scene.thumbURL, std::nullopt);
        }

        // Made before 10:30, the batch is "later" than now; nothing moves it.
        const QList<BatchItem> batches = await(s->listBatches(1, 10));
        QCOMPARE(batches.size(), 1);
        const BatchItem &batch = batches.at(0);
        QCOMPARE(batch.id, 9001u);
        QCOMPARE(batch.kind, QStringLiteral("video"));
        // The date in this name is fixed text: it stays 7·29 although the clock says 10 January.
        QCOMPARE(batch.name, QStringLiteral("7·29 ") + MockAccountsSamples::accountNickname(1) + QStringLiteral(" 等3个号"));
        QCOMPARE(batch.sourceLabel, QString());
        QCOMPARE(batch.plannedCount, 3);
        QCOMPARE(batch.createdAt, QStringLiteral("2024-01-10 10:30:00"));
        QCOMPARE(batch.taskCount, 3);
        QCOMPARE(batch.doneCount, 0);
        // 8802 has all its segments done but still awaits compositing, and so counts as running.
        QCOMPARE(batch.runningCount, 3);
        QCOMPARE(batch.failedCount, 0);
    }
};

// Q_OBJECT is used in a .cpp here, so the generated moc source has to be included at the end for
// the class to link.
TESSARAN_TEST_MAIN(TestMockVideoSamples)
#include "tst_mockvideosamples.moc"
