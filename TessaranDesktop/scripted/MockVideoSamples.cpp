/*
 * Builds the data a scripted video back-end starts from: board tasks with their segments, a batch,
 * avatars, scenes, reference videos and benchmark videos. Builders that return by value make fresh
 * state on each call, and those given now place their moments relative to its local day through
 * mockSampleTime. Fixed texts and tables are built once, at first use, and handed out by const
 * reference. A board task starts in baseTask, then gets its money and status fields, then its
 * segments, whose prompts come from makeSegmentPrompt. Ids, durations and costs are tied together
 * across the samples by hand, so a changed number usually has partners elsewhere.
 */
#include "scripted/MockVideoSamples.h"

#include "client/Graphemes.h"
#include "scripted/MockAccountsSamples.h"


namespace {

using MockTaskState = MockVideoService::MockTaskState;
using MockSegState = MockVideoService::MockSegState;
using MockAvatarState = MockVideoService::MockAvatarState;

QString nickname(quint64 id)
{
    return MockAccountsSamples::accountNickname(id);
}

QString url(const QString &path)
{
    return MockVideoSamples::sampleMediaURL(path);
}

// Gives a moment as text; days counts from now's local day, so -1 is yesterday and 7 is a week
// ahead.
QString sampleText(const QDateTime &now, int days, int hour, int minute)
{
    return mockTimestampFormatter().format(mockSampleTime(now, days, hour, minute));
}

// The emotion, action and line of each segment of 8801.
struct ReferenceBeat
{
    // These point at string literals, which live as long as the program; QString::fromUtf16
    // without a length reads up to the terminating zero.
    const char16_t *emotion;
    const char16_t *action;
    const char16_t *line;
};

// Row i supplies the prompt of segment i in referenceSegments, whose loop runs to a fixed 7. This
// table, the shapes there and that bound must change together, or the loop reads past an array.
const ReferenceBeat kReferenceBeats[] = {
    {u"带点怀疑", u"推门进店,环视一圈", u"都说人均25的自助小火锅是预制菜重灾区,我今天抱着挑剔的心态进来的。"},
    {u"意外", u"走到取餐台前俯身看食材", u"结果一看取餐台,肉是现切的,锅底是现熬的,我当场有点懵。"},
    {u"好笑", u"端着盘子比划", u"老板娘看我拿得少,直接往我盘子里堆了小半盘毛肚。"},
    {u"被逗乐", u"笑着摆手", u"她还说:\"来我这挑刺的,最后都成了回头客。\""},
    {u"认真", u"看向镜头点头", u"就这个价格,这个新鲜度,我是真的挑不出毛病。"},
    {u"平静", u"站在收银台前", u"走之前我又看了一眼价目表,确实就是人均25。"},
    {u"肯定", u"竖大拇指收尾", u"这家店我给满分,挑刺失败。"},
};

// Fills what every board task has, whatever its status. Segments, settlement, refund and batch
// fields keep their defaults until the caller sets them.
MockTaskState baseTask(quint64 id, const QString &status, quint64 tpaId, const QDateTime &createdAt,
                       const QString &scriptText, qint64 estimatedSeconds)
{
    MockTaskState t;
    t.id = id;
    t.taskId = QString::number(id);
    t.scriptText = scriptText;
    t.title = MockVideoSamples::makeTaskTitle(scriptText);
    // Runs after makeTaskTitle, so the long title replaces the shortened one and is not cut
    // itself. Of the board tasks it touches 8801, 8804 and 8807, those of account 1.
    if (MockAccountsSamples::longTextsRun() && tpaId == 1)
        t.title = MockAccountsSamples::longSampleTitle();
    t.status = status;
    t.estimatedSeconds = estimatedSeconds;
    // Ten per estimated second: 62 seconds give 620. The refunds and settled costs of the samples
    // are worked out at the same rate.
    t.costPreCharged = estimatedSeconds * 10;
    t.thumbnailURL = url(QStringLiteral("/thumb/") + t.taskId + QStringLiteral(".jpg"));
    t.createdAt = createdAt;
    t.tpaId = tpaId;
    t.nickname = nickname(tpaId);
    return t;
}

// The scene-material prompt of segment index. There is one text per sample
// line, made once: the samples' segments share them (a copied QString shares
// its characters until one is changed).
QString scenePrompt(qsizetype index)
{
    // The lambda runs once, at the first call, and the static list then stays for the rest of the
    // program.
    static const QStringList prompts = [] {
        QStringList texts;
        for (const QString &line : MockVideoSamples::sampleSegmentLines()) {
            QString text = MockVideoSamples::makeSegmentPrompt(
                MockVideoSamples::sceneMaterialPreamble(), QStringLiteral("中景固定机位,人物居中"),
                QStringLiteral("接上一段的站位与景别"), QStringLiteral("轻松分享"),
                QStringLiteral("看向镜头自然讲述"), line);
            // The text grew by repeated appending and may hold spare capacity. It is trimmed
            // before it is stored, because the list keeps it until the program ends.
            text.squeeze();
            texts.append(text);
        }
        return texts;
    }();
    // Wraps round when a task has more segments than there are lines: with seven lines, index 7
    // gets the first text again. The index must not be negative.
    return prompts.at(index % prompts.size());
}

// Reads seg.segIndex for both addresses, so the index must be set before the call. Segment 3 of
// task 8802 gets /seg/8802-3.mp4 and /segthumb/8802-3.jpg.
void giveVideo(MockSegState &seg, const QString &taskId)
{
    seg.outputURL = url(QStringLiteral("/seg/%1-%2.mp4").arg(taskId).arg(seg.segIndex));
    seg.thumbnailURL = url(QStringLiteral("/segthumb/%1-%2.jpg").arg(taskId).arg(seg.segIndex));
}

// Segments that are not succeeded: no video, no cover.
QList<MockSegState> sceneSegments(int count, const QString &status, qint64 durationSec, qint64 retryCount,
                                  const QString &errorMsg)
{
    // The segments differ only in index and prompt; status, duration, retries and error text are
    // the same for the whole task. A count of 0 gives an empty list.
    QList<MockSegState> segs;
    for (int i = 0; i < count; ++i) {
        MockSegState s;
        s.segIndex = i;
        s.status = status;
        s.durationSec = durationSec;
        s.retryCount = retryCount;
        s.errorMsg = errorMsg;
        s.prompt = scenePrompt(i);
        segs.append(s);
    }
    return segs;
}

// The segments of task 8801, stopped midway: four have succeeded, the fifth is retrying and the
// last two are pending. The durations add up to 60 seconds, two less than the 62 estimated for the
// task.
QList<MockSegState> referenceSegments(const QString &taskId)
{
    struct Shape
    {
        const char *status;
        qint64 durationSec;
        qint64 regenCount;
        qint64 retryCount;
    };
    // The regeneration counts feed the task's costRegenerateTotal: one of 8 seconds and five of 9
    // seconds make 53 seconds, which is 530 at ten a second.
    const Shape shapes[] = {
        {"succeeded", 8, 0, 0}, {"succeeded", 8, 1, 0}, {"succeeded", 8, 0, 0}, {"succeeded", 9, 5, 0},
        {"retrying", 9, 0, 1},  {"pending", 9, 0, 0},   {"pending", 9, 0, 0},
    };
    QList<MockSegState> segs;
    for (int i = 0; i < 7; ++i) {
        MockSegState s;
        s.segIndex = i;
        s.status = QString::fromLatin1(shapes[i].status);
        s.durationSec = shapes[i].durationSec;
        s.regenCount = shapes[i].regenCount;
        s.retryCount = shapes[i].retryCount;
        // Segments in another state keep empty video and cover addresses.
        if (s.status == QLatin1String("succeeded"))
            giveVideo(s, taskId);
        const ReferenceBeat &beat = kReferenceBeats[i];
        // The empty shot and link make makeSegmentPrompt leave out those two sections, so the
        // emotion follows straight after the preamble.
        s.prompt = MockVideoSamples::makeSegmentPrompt(MockVideoSamples::referenceVideoPreamble(), QString(), QString(),
                                                       QString::fromUtf16(beat.emotion),
                                                       QString::fromUtf16(beat.action),
                                                       QString::fromUtf16(beat.line));
        segs.append(s);
    }
    return segs;
}

// Derives all the figures of a finished task from the seconds its segments really last. The
// estimate is set two seconds higher, so the pre-charge is 20 above the settled cost: 55 seconds
// give an estimate of 57, a pre-charge of 570 and a settled cost of 550. The task must already
// have its taskId, which goes into the composite address.
void settleSample(MockTaskState &task, qint64 sumSeconds)
{
    task.estimatedSeconds = sumSeconds + 2;
    task.costPreCharged = (sumSeconds + 2) * 10;
    task.costSettled = sumSeconds * 10;
    task.actualSeconds = sumSeconds;
    task.compositeURL = url(QStringLiteral("/composite/") + task.taskId + QStringLiteral(".mp4"));
}

qint64 sumOf(const QList<qint64> &values)
{
    qint64 sum = 0;
    for (qint64 v : values)
        sum += v;
    return sum;
}

} // namespace

// One shared formatter, so that the sample time texts have the same pattern.
const DateFormatter &mockTimestampFormatter()
{
    static const DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return formatter;
}

// Finds the moment at which local clocks show hour:minute on the day that lies days away from now.
// It tries the zone's offsets itself, so the result is defined around a clock change: a time that
// occurs twice gives the earlier moment, and a skipped time gives the first moment after the gap.
// The hour must be 0 to 23 and the minute 0 to 59, since QTime is invalid otherwise.
QDateTime mockSampleTime(const QDateTime &now, int days, int hour, int minute)
{
    const QDate today = now.toLocalTime().date();
    // A day outside QDate's range comes back invalid; the sample then falls on today.
    QDate day = today.addDays(days);
    if (!day.isValid())
        day = today;
    const QTime clock(hour, minute, 0);
    // The wall time read as if it were UTC; every moment showing it lies
    // within a day of this, one per offset the zone uses around it.
    const qint64 wall = QDateTime(day, clock, Qt::UTC).toSecsSinceEpoch();
    // Zone offsets are well under 24 hours, so a day to either side lies beyond every moment that
    // could show this wall time. With no clock change nearby both offsets are equal and both
    // candidates are the same moment.
    const qint64 offsetBefore = QDateTime::fromSecsSinceEpoch(wall - 86400, Qt::LocalTime).offsetFromUtc();
    const qint64 offsetAfter = QDateTime::fromSecsSinceEpoch(wall + 86400, Qt::LocalTime).offsetFromUtc();
    std::optional<qint64> first;
    for (qint64 offset : {offsetBefore, offsetAfter}) {
        // Local time is UTC plus offset, so subtracting the offset gives the moment, provided that
        // offset is in force then.
        const qint64 candidate = wall - offset;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(candidate, Qt::LocalTime);
        // Reading the candidate back proves its offset applies. When clocks go back from +2 to +1
        // hours, 02:30 passes with both offsets; the +2 candidate is an hour earlier and is kept.
        if (local.date() == day && local.time() == clock && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return QDateTime::fromSecsSinceEpoch(*first, Qt::LocalTime);
    // A gap: the first moment after it, the instant of the change.
    qint64 lo = wall - std::max(offsetBefore, offsetAfter);
    // For 02:30 skipped by a change from +1 to +2 hours, lo is 00:30 UTC and hi is 01:30 UTC, with
    // the change at 01:00 UTC between them.
    qint64 hi = wall - std::min(offsetBefore, offsetAfter);
    // The search below needs the later offset to be missing at lo and in force at hi. Equal
    // offsets make lo and hi the same moment, which fails this test too.
    if (QDateTime::fromSecsSinceEpoch(lo, Qt::LocalTime).offsetFromUtc() == offsetAfter
        || QDateTime::fromSecsSinceEpoch(hi, Qt::LocalTime).offsetFromUtc() != offsetAfter) {
        // Not a plain two-offset change: keep the wall time as Qt reads it.
        return QDateTime(day, clock, Qt::LocalTime);
    }
    // Halves the range while lo stays before the change and hi stays at or after it. An hour's
    // gap, 3600 seconds, takes about twelve steps.
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (QDateTime::fromSecsSinceEpoch(mid, Qt::LocalTime).offsetFromUtc() == offsetAfter)
            hi = mid;
        else
            lo = mid;
    }
    // lo and hi are now one second apart, so hi is the first second with the new offset: 01:00 UTC
    // in the example, shown locally as 03:00.
    return QDateTime::fromSecsSinceEpoch(hi, Qt::LocalTime);
}

// The base has no trailing slash, so path must begin with one.
QString MockVideoSamples::sampleMediaURL(const QString &path)
{
    return QStringLiteral("https://media.tessaran.example") + path;
}

// Up to 30 graphemes the text is its own title; with 31 it becomes the first 30 and three dots.
// Count and cut use the same unit, so the limit holds whatever the QString length is.
QString MockVideoSamples::makeTaskTitle(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("我的视频");
    if (graphemeCount(text) <= 30)
        return text;
    return leftGraphemes(text, 30) + QStringLiteral("...");
}

// scenePrompt makes one prompt per line, in this order, so line i is what segment i says in tasks
// that use scene prompts.
const QStringList &MockVideoSamples::sampleSegmentLines()
{
    static const QStringList lines = {
        QStringLiteral("这家店我路过三次了,今天终于进来试试。"),
        QStringLiteral("先说结论,这个价格在附近真的找不到第二家。"),
        QStringLiteral("锅底是老板每天早上现熬的,喝一口汤就知道不是料包。"),
        QStringLiteral("肉都是现切的,端上来还带着冰碴,一看就新鲜。"),
        QStringLiteral("调料台有十八种酱料,我最推荐麻酱加一勺蒜泥。"),
        QStringLiteral("两个人吃到扶墙出,结账人均不到三十。"),
        QStringLiteral("反正我是要再来的,你们自己看着办。"),
    };
    return lines;
}

// Ends without a line break, so the first section makeSegmentPrompt adds continues the last line.
const QString &MockVideoSamples::sceneMaterialPreamble()
{
    static const QString text = QStringList{
        QStringLiteral("整个视频无字幕。"),
        QStringLiteral("使用[图1]作为人物身份参考,严格保持人物的脸型、五官、比例、肤色和发型不变;"),
        QStringLiteral("使用[图2]作为场景参考(火锅小店的卡座,暖黄灯光,身后是取餐台),场景全程保持不变;"),
        QStringLiteral("使用[图3]作为服装与道具参考(米色针织上衣外搭浅色牛仔外套),不做任何改动,全程保持一致;"),
        QStringLiteral("使用[音频1]作为人物的声音,人物用这个声音说出下方的台词。"),
        QStringLiteral("【画质】自然色彩的4K HDR画面,真实摄影质感,不要任何人工痕迹。"),
        QStringLiteral("【打光】柔和、温暖、有层次的面部光线。"),
        QStringLiteral("【神态】眼神灵动,自然眨眼(约每两到三秒一次),微表情跟随台词变化。"),
        QStringLiteral("【硬锁定】绝不出现完整的手机机身,绝不出现字幕、文字或水印,不低头,不驼背。"),
        QStringLiteral("全程正脸出镜、视线与镜头平齐。"),
    }.join(u'\n');
    return text;
}

// Used for task 8801 alone. Its paragraphs are separated by blank lines, unlike the scene-material
// text with its single breaks.
const QString &MockVideoSamples::referenceVideoPreamble()
{
    static const QString text = QStringList{
        QStringLiteral("将[视频1]中的人物更替为[图1]三视图中的人物，让更替后的人物在[视频1]的场景空间里，完成下方分镜指定的口播表演。"),
        QStringLiteral("人物形象：人物的样貌、发型、身材和服装完全以[图1]三视图为准。"),
        QStringLiteral("场景与空间感：保留[视频1]的场景、光线、机位角度、景别、人物站位与景深，人物是空间的一部分，不是贴上去的。"),
        QStringLiteral("声音：[音频1]是唯一的声音参考。"),
        QStringLiteral("表演：正脸自然口播，真实眨眼，口型与台词同步；情绪、动作和台词按下方分镜的要求。"),
        QStringLiteral("画面必须纯净：不要字幕、文字、水印、标志、贴纸或任何界面元素。"),
    }.join(QStringLiteral("\n\n"));
    return text;
}

// Appends the sections in a fixed order: shot, link, emotion, action, spoken line. An empty
// argument drops its whole section, heading included, except for the emotion, which is written in
// any case.
QString MockVideoSamples::makeSegmentPrompt(const QString &preamble, const QString &shot, const QString &link,
                                            const QString &emotion, const QString &action, const QString &line)
{
    QString prompt = preamble;
    if (!shot.isEmpty())
        prompt += QStringLiteral("【本段镜头】") + shot + QStringLiteral("。");
    if (!link.isEmpty())
        prompt += QStringLiteral("【段间衔接】") + link + QStringLiteral("。");
    prompt += QStringLiteral("【本段情绪】") + emotion + QStringLiteral("。");
    if (!action.isEmpty())
        prompt += QStringLiteral("【本段动作】") + action + QStringLiteral("。");
    if (!line.isEmpty())
        prompt += QStringLiteral("完整台词(自然口语化过来人分享风+语速较快+有气口):\"") + line + u'"';
    return prompt;
}

// Makes one succeeded segment per duration, numbered by position; an empty list gives no segments.
// Callers pass the same durations they base the task's seconds on.
QList<MockVideoService::MockSegState> MockVideoSamples::makeSampleSegments(const QString &taskId,
                                                                           const QList<qint64> &durations)
{
    QList<MockSegState> segs;
    for (qsizetype i = 0; i < durations.size(); ++i) {
        MockSegState s;
        s.segIndex = i;
        s.status = QStringLiteral("succeeded");
        s.durationSec = durations.at(i);
        // Comes after segIndex is set, because the addresses contain it.
        giveVideo(s, taskId);
        s.prompt = scenePrompt(i);
        segs.append(s);
    }
    return segs;
}

// The tasks run from newest to oldest, from 10:30 today back to 07:55 yesterday. Between them they
// show generating, awaiting composite, settle pending, settled and failed.
QList<MockVideoService::MockTaskState> MockVideoSamples::makeSampleBoardTasks(const QDateTime &now)
{
    // Shared by settled task 8807 and failed task 8809, which therefore have the same script.
    const QString text8807 = QStringLiteral("连着三天中午都来这家店报到，老板已经记住我要的是不要香菜多加辣。");
    QList<MockTaskState> tasks;

    MockTaskState t8801 = baseTask(8801, QStringLiteral("generating"), 1, mockSampleTime(now, 0, 10, 30),
                                   QStringLiteral("人均25自助小火锅，我抱着挑刺的心态进去了，结果被老板娘教育了一顿。"), 62);
    // Equals the regenerated seconds in referenceSegments times ten, so it must follow any change
    // to the counts or durations there.
    t8801.costRegenerateTotal = 530;
    t8801.batchId = 9001;
    t8801.oralTextId = 7801;
    t8801.segs = referenceSegments(t8801.taskId);
    tasks.append(t8801);

    // All six segments have succeeded but there is no composite address yet. They last 48 seconds,
    // and the estimate is again two seconds more.
    MockTaskState t8802 = baseTask(8802, QStringLiteral("awaiting_composite"), 2, mockSampleTime(now, 0, 10, 10),
                                   QStringLiteral("现切毛肚配现熬锅底，这家店我服了。"), 50);
    t8802.avatar = url(QStringLiteral("/avatar/tpa2.jpg"));
    t8802.batchId = 9001;
    t8802.oralTextId = 7802;
    t8802.segs = makeSampleSegments(t8802.taskId, {8, 8, 8, 8, 8, 8});
    tasks.append(t8802);

    // Still queued: five pending segments of 14 seconds make up the 70 estimated.
    MockTaskState t8803 = baseTask(8803, QStringLiteral("generating"), 3, mockSampleTime(now, 0, 9, 55),
                                   QStringLiteral("凌晨四点的面点铺，头锅包子出笼了。"), 70);
    t8803.queuePos = 1;
    t8803.queueETASeconds = 480;
    t8803.batchId = 9001;
    t8803.oralTextId = 7803;
    t8803.segs = sceneSegments(5, QStringLiteral("pending"), 14, 0, QString());
    tasks.append(t8803);

    MockTaskState t8804 = baseTask(8804, QStringLiteral("settle_pending"), 1, mockSampleTime(now, 0, 9, 40),
                                   QStringLiteral("夜市收摊前一小时，半价好货实录。"), 40);
    // The deadline is the same clock time as the task's creation, seven days later.
    t8804.settlePendingUntil = sampleText(now, 7, 9, 40);
    // Five segments of 9 seconds make 45 actual seconds and a cost of 450, which is 50 more than
    // the 400 pre-charged for the estimated 40.
    t8804.costSettled = 450;
    t8804.actualSeconds = 45;
    t8804.compositeURL = url(QStringLiteral("/composite/8804.mp4"));
    t8804.segs = makeSampleSegments(t8804.taskId, {9, 9, 9, 9, 9});
    tasks.append(t8804);

    struct Settled
    {
        quint64 id;
        quint64 tpaId;
        int days, hour, minute;
        QString text;
        QList<qint64> durations;
    };
    // Only the durations are given; settleSample works out the seconds and costs from them.
    const Settled settled[] = {
        {8805, 2, 0, 9, 12,
         QStringLiteral("巷子口那家凉糕摊我盯了半个月，今天终于赶在收摊前买到了最后两碗，红糖是自己熬的。"),
         {8, 8, 8, 8, 8, 9}},
        {8806, 3, 0, 8, 47,
         QStringLiteral("同事说这家店人均三十吃不饱，我带着他去了一趟，结果他一个人干掉了四盘肥牛。"),
         {8, 8, 8, 8, 8, 7}},
        {8807, 1, -1, 8, 31, text8807, {8, 8, 8, 8, 8, 8, 7}},
    };
    for (const Settled &s : settled) {
        MockTaskState t = baseTask(s.id, QStringLiteral("settled"), s.tpaId, mockSampleTime(now, s.days, s.hour, s.minute),
                                   s.text, 0);
        // Replaces the zero estimate and pre-charge that baseTask was given. The sums are 49, 47
        // and 55 seconds for 8805, 8806 and 8807.
        settleSample(t, sumOf(s.durations));
        t.segs = makeSampleSegments(t.taskId, s.durations);
        tasks.append(t);
    }

    MockTaskState t8808 = baseTask(8808, QStringLiteral("failed"), 3, mockSampleTime(now, -1, 8, 10),
                                   QStringLiteral("凌晨四点半的面点铺，头锅包子刚出笼，老板说这一锅是留给早班司机的，我排了二十分钟。"), 48);
    t8808.errorMsg = QStringLiteral("平台原因生成失败,已全额退回");
    // The full pre-charge: 48 estimated seconds, from three segments of 16, at ten each.
    t8808.refundedTokens = 480;
    t8808.segs = sceneSegments(3, QStringLiteral("failed"), 16, 5, QStringLiteral("平台原因生成失败"));
    tasks.append(t8808);

    MockTaskState t8809 = baseTask(8809, QStringLiteral("failed"), 3, mockSampleTime(now, -1, 7, 55), text8807, 60);
    t8809.errorMsg = QStringLiteral("分镜失败:llmclient scene-split biz code=1 msg=分镜生成失败: 响应中未找到 ")
                     + QStringLiteral("```json ... ```") + QStringLiteral(" code block 或 JSON 数组");
    // Again the whole pre-charge, for five segments of 12 seconds.
    t8809.refundedTokens = 600;
    t8809.segs = sceneSegments(5, QStringLiteral("failed"), 12, 5,
                               QStringLiteral("InternalServiceError: the upstream provider rejected this request, please retry later"));
    tasks.append(t8809);

    return tasks;
}

// The batch that tasks 8801, 8802 and 8803 name in batchId. Its counts are written by hand and
// must agree with those tasks: two generate and one awaits its composite, and all three count as
// running.
QList<BatchItem> MockVideoSamples::makeSampleBatches(const QDateTime &now)
{
    BatchItem batch;
    batch.id = 9001;
    batch.kind = QStringLiteral("video");
    batch.name = QStringLiteral("7·29 ") + nickname(1) + QStringLiteral(" 等3个号");
    batch.sourceLabel = QString();
    batch.plannedCount = 3;
    // The same moment as the creation of 8801, the newest task of the batch.
    batch.createdAt = sampleText(now, 0, 10, 30);
    batch.taskCount = 3;
    batch.doneCount = 0;
    batch.runningCount = 3;
    batch.failedCount = 0;
    return {batch};
}

// Makes an avatar that has everything: a face, one default voice and one default triview set. The
// avatar's own voice and triview fields repeat those of the default entries, so they are copied
// from it rather than written twice.
MockVideoService::MockAvatarState MockVideoSamples::makeSampleAvatar(quint64 id, const QString &name, bool isDefault,
                                                                     int daysAgo, const QDateTime &now)
{
    const QString idText = QString::number(id);
    MockAvatarState a;
    a.id = id;
    a.name = name;
    a.status = 4;
    a.isDefault = isDefault;
    a.defaultFaceURL = url(QStringLiteral("/face/") + idText + QStringLiteral(".jpg"));
    a.voiceURL = url(QStringLiteral("/voice/") + idText + QStringLiteral(".mp3"));
    a.triviewURL = url(QStringLiteral("/triview/") + idText + QStringLiteral("-default.jpg"));
    a.triviewAssetId = QStringLiteral("mock-volc-asset-") + idText;
    a.createdAt = sampleText(now, -daysAgo, 10, 0);

    AvatarVoiceAsset voice;
    // Ids derive from the avatar's: avatar 11 has voice 110 and triview set 111. They stay far
    // below 7100 and 7200, where MockVideoMaterials starts its counters for new sets and voices.
    voice.id = id * 10;
    voice.ossURL = a.voiceURL;
    voice.durationSec = 14;
    voice.refText = QStringLiteral("大家好,今天带你们探一家人均25的自助小火锅。");
    voice.isDefault = true;
    a.voices = {voice};

    TriviewSet set;
    set.id = id * 10 + 1;
    set.triviewURL = a.triviewURL;
    set.volcAssetId = a.triviewAssetId;
    set.isDefault = true;
    set.createdAt = sampleText(now, -daysAgo, 10, 5);
    a.triviews = {set};

    a.volcGroupId = QStringLiteral("mock-volc-group-") + idText;
    return a;
}

// Three complete avatars, of which only 11 is the default, then two unfinished ones, ordered from
// oldest to newest.
QList<MockVideoService::MockAvatarState> MockVideoSamples::makeSampleAvatars(const QDateTime &now)
{
    const QString prefix = QStringLiteral("形象·");
    QList<MockAvatarState> avatars;
    avatars.append(makeSampleAvatar(11, prefix + leftGraphemes(nickname(1), 2), true, 20, now));
    avatars.append(makeSampleAvatar(12, prefix + leftGraphemes(nickname(2), 3), false, 18, now));
    avatars.append(makeSampleAvatar(13, prefix + leftGraphemes(nickname(3), 2), false, 15, now));

    // Status 3 goes with a group id but no face, voice or triview set.
    MockAvatarState reviewing;
    reviewing.id = 14;
    reviewing.name = QStringLiteral("形象·审核中");
    reviewing.status = 3;
    reviewing.createdAt = sampleText(now, -2, 16, 20);
    reviewing.volcGroupId = QStringLiteral("mock-volc-group-14");
    avatars.append(reviewing);

    // Status 2 goes with a default triview set but no voice, the reverse of nothing at all in
    // avatar 14.
    MockAvatarState noVoice;
    noVoice.id = 15;
    noVoice.name = QStringLiteral("形象·待录音");
    noVoice.status = 2;
    noVoice.triviewURL = url(QStringLiteral("/triview/15-default.jpg"));
    noVoice.triviewAssetId = QStringLiteral("mock-volc-asset-15");
    noVoice.createdAt = sampleText(now, -1, 11, 40);
    TriviewSet set;
    // Follows the rule of makeSampleAvatar, id times ten plus one, and so cannot clash with its
    // sets.
    set.id = 151;
    set.triviewURL = noVoice.triviewURL;
    set.volcAssetId = noVoice.triviewAssetId;
    set.isDefault = true;
    set.createdAt = sampleText(now, -1, 11, 45);
    noVoice.triviews = {set};
    noVoice.volcGroupId = QStringLiteral("mock-volc-group-15");
    avatars.append(noVoice);
    return avatars;
}

// The ids stay below 6100, where MockVideoMaterials starts counting new scenes. Only 6001 is a
// default, and only 6004 has a standardizeStatus other than 2.
QList<SceneItem> MockVideoSamples::makeSampleScenes()
{
    struct Row
    {
        quint64 id;
        const char16_t *name;
        int n;
        qint64 isDefault;
        qint64 standardizeStatus;
        quint64 tpaId;
    };
    const Row rows[] = {
        {6001, u"小店门口", 1, 1, 2, 2},
        {6002, u"火锅店卡座", 2, 0, 2, 2},
        {6003, u"档口后厨", 3, 0, 2, 3},
        {6004, u"夜市摊位", 4, 0, 1, 1},
    };
    QList<SceneItem> scenes;
    for (const Row &row : rows) {
        SceneItem s;
        s.id = row.id;
        s.name = QString::fromUtf16(row.name);
        s.url = url(QStringLiteral("/scene/user-%1.jpg").arg(row.n));
        s.isDefault = row.isDefault;
        s.standardizeStatus = row.standardizeStatus;
        // Every sample has an original address beside its current one, 6004 included.
        s.originalURL = url(QStringLiteral("/scene/user-%1-origin.jpg").arg(row.n));
        s.tpaId = row.tpaId;
        scenes.append(s);
    }
    return scenes;
}

// The id 9001 is also that of the sample batch; the two are different kinds of record and are not
// linked.
const QList<RefItem> &MockVideoSamples::sampleReferenceHistory()
{
    static const QList<RefItem> rows = [] {
        QList<RefItem> list;
        RefItem a;
        a.id = 9001;
        a.title = QStringLiteral("对标·30秒探店口播");
        a.status = 1;
        a.orientation = QStringLiteral("portrait");
        list.append(a);
        RefItem b;
        b.id = 9002;
        b.title = QStringLiteral("我的爆款·毛肚自由");
        b.status = 1;
        b.orientation = QStringLiteral("portrait");
        list.append(b);
        return list;
    }();
    return rows;
}

// Sets only id, name and address; the other scene fields keep their defaults.
const QList<SceneItem> &MockVideoSamples::presetScenes()
{
    static const QList<SceneItem> rows = [] {
        QList<SceneItem> list;
        const std::pair<quint64, const char16_t *> presets[] = {
            {5001, u"极简白墙"}, {5002, u"暖光餐厅"}, {5003, u"街边夜市"}};
        int n = 1;
        for (const auto &[id, name] : presets) {
            SceneItem s;
            s.id = id;
            s.name = QString::fromUtf16(name);
            // The number comes from the row's position, not its id, so reordering the table
            // changes which address a preset gets.
            s.url = url(QStringLiteral("/scene/preset-%1.jpg").arg(n++));
            list.append(s);
        }
        return list;
    }();
    return rows;
}

// Groups the rows by account id: 901 has three videos and 902 has two. Other accounts have no
// entry.
const QHash<quint64, QList<BenchVideoItem>> &MockVideoSamples::sampleBenchVideos()
{
    static const QHash<quint64, QList<BenchVideoItem>> table = [] {
        struct Row
        {
            quint64 account;
            const char *awemeId;
            const char16_t *desc;
            qint64 digg, comment, play;
            const char *cover;
        };
        const Row rows[] = {
            {901, "7412300001", u"3 分钟干完一桌毛肚,老板脸都绿了", 128000, 3420, 2100000, "/bench/901-1.jpg"},
            {901, "7412300002", u"人均 39 的火锅到底能吃成什么样", 86400, 1900, 1240000, "/bench/901-2.jpg"},
            {901, "7412300003", u"开业第一天就排了两百桌", 41200, 880, 630000, "/bench/901-3.jpg"},
            {902, "7412300101", u"巷子深处这家店只做熟客", 52300, 1120, 780000, "/bench/902-1.jpg"},
            {902, "7412300102", u"老板娘一句话把我说沉默了", 33900, 640, 410000, "/bench/902-2.jpg"},
        };
        QHash<quint64, QList<BenchVideoItem>> built;
        for (const Row &row : rows) {
            BenchVideoItem item;
            item.awemeId = QString::fromLatin1(row.awemeId);
            item.desc = QString::fromUtf16(row.desc);
            item.digg = row.digg;
            item.comment = row.comment;
            item.play = row.play;
            item.coverURL = url(QString::fromLatin1(row.cover));
            // The index operator creates an empty list at an account's first row, and appending
            // keeps the table's order within each account.
            built[row.account].append(item);
        }
        return built;
    }();
    return table;
}
