/*
 * Feeds hand-made accounts, bills, tasks, copies, jobs and references to the DashboardBuilder
 * functions and compares the exact texts, counts and row order they return. Small makers fill just
 * the fields a case needs, and build() passes the lists to buildDashboardSnapshot with a fixed
 * moment and a fixed +08 zone, so the machine's clock and zone play no part. An optional list
 * without a value stands for a load that failed, an empty one for a load that found nothing, and
 * the two give different card texts. The tests share no changing state and can run in any order.
 */
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingRecords.h"
#include "credits/PayService.h"
#include "dashboard/DashboardBuilder.h"
#include "support/TestMain.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"

#include <QTest>

using namespace DashboardBuilder;
using Snapshot = DashboardSnapshot;

namespace {

// The offset is 8 × 3600 = 28,800 seconds east of UTC. The same zone stamps the test times and
// goes to the builder, which keeps both on one calendar.
const QTimeZone kZone(8 * 3600);

// Thursday 5 March 2026, 10:00 at +08.
QDateTime nowAt()
{
    return QDateTime(QDate(2026, 3, 5), QTime(10, 0), kZone);
}

// The default moment is one hour before nowAt(), 09:00 of the same day, so a bill is today's
// unless the test gives another time. In these tests type 2 with orderType 1 is spending, type 2
// with 13, 14 or 99 is a refund, and type 1 is left out of both sums.
BillItem bill(int type, qint64 orderType, qint64 tokens, QDateTime at = nowAt().addSecs(-3600))
{
    BillItem b;
    b.type = type;
    b.orderType = orderType;
    b.tokenAmount = tokens;
    b.createdAt = at;
    return b;
}

// The two counts are the finished and the planned segments. Both default to 0, a task with no
// segments, which must add nothing to the progress and must not pass as ready to composite.
TaskListItem task(const QString &status, qint64 done = 0, qint64 total = 0, const QString &batch = QString())
{
    TaskListItem t;
    t.status = status;
    t.doneCount = done;
    t.totalCount = total;
    t.batchName = batch;
    return t;
}

// A settled task counts as an output only when it has a composite address, so one is filled in
// here. The id matters as well: the builder looks it up in the set of downloads. Times are passed
// as text because parsing them is part of what is tested.
TaskListItem output(const QString &id, const QString &finishedAt, const QString &createdAt = QString())
{
    TaskListItem t = task(QStringLiteral("settled"));
    t.taskId = id;
    t.compositeURL = QStringLiteral("https://cdn.example/") + id + QStringLiteral(".mp4");
    t.finishedAt = finishedAt;
    t.createdAt = createdAt;
    return t;
}

// Left out, confirmedAt has no value and the row is unconfirmed. An empty string is a separate
// input that must be read the same way, so the optional lets a test send either.
HistoryRow copy(quint64 tpaId, std::optional<QString> confirmedAt = std::nullopt)
{
    HistoryRow row;
    row.tpaId = tpaId;
    row.confirmedAt = std::move(confirmedAt);
    return row;
}

// The batch figures use only how many texts a job has, so the list is sized with default-made
// items. A job stands for three texts; what a failed job lacks of its three is counted as failed.
GenJob job(quint64 tpaId, GenJob::Status status, int texts, const QString &label = QString(),
           GenRequest request = GenRequest())
{
    GenJob j;
    j.tpaId = tpaId;
    j.status = status;
    j.texts = QList<OralCopy>(texts);
    j.label = label;
    j.request = request;
    return j;
}

// In these tests personaMode 0 together with status 0 makes an account stuck for its persona. An
// absent personaMode with the default status 3 does not.
TPAccount account(quint64 id, const QString &nickname, std::optional<qint64> personaMode = 0, qint64 status = 3)
{
    TPAccount a;
    a.id = id;
    a.nickname = nickname;
    a.personaMode = personaMode;
    a.status = status;
    return a;
}

// The optional lists default to loaded but empty, so a test has to pass std::nullopt to play a
// failed load. Accounts, facts, statuses and jobs are not optional, as they have no failed state
// in the builder.
Snapshot build(const QList<TPAccount> &accounts = {}, const FactsMap &facts = {}, const StatusMap &statuses = {},
               std::optional<QList<HistoryRow>> copies = QList<HistoryRow>(), const QList<GenJob> &jobs = {},
               std::optional<QList<TaskListItem>> tasks = QList<TaskListItem>(),
               std::optional<QList<BillItem>> bills = QList<BillItem>(),
               std::optional<QList<RefItem>> refs = QList<RefItem>(), const QSet<QString> &downloads = {})
{
    return buildDashboardSnapshot(nowAt(), kZone, accounts, facts, statuses, copies, jobs, tasks, bills, refs,
                                  downloads);
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot ending in _data supplies the
// rows for the slot of the same name without the ending, and each QFETCH must repeat the type and
// name given to addColumn.
class TestDashboardBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholderDashesEverywhere()
    {
        // Before the first load the cards and the account count show dashes, but the settlement
        // value and the stuck count already read as zero. No running text exists, which differs
        // from an empty string.
        const Snapshot &p = Snapshot::placeholder();
        for (const Snapshot::CardMetric &card : {p.reviewCard, p.videoCard, p.outputCard}) {
            QCOMPARE(card.number, QStringLiteral("—"));
            QCOMPARE(card.caption, QStringLiteral("—"));
        }
        QCOMPARE(p.accountsText, QStringLiteral("— 个账号"));
        QCOMPARE(p.settle.value, QStringLiteral("0 笔 · 退回 0 词元"));
        QCOMPARE(p.stuckCountText, QStringLiteral("0 个"));
        QVERIFY(!p.runningText);
    }

    void refundAndDeduction()
    {
        // A deduction of 500 and a refund of 200 today; a recharge, a
        // yesterday's deduction and a refund of yesterday never count.
        const QList<BillItem> bills{bill(2, 1, 500), bill(2, 99, 200), bill(1, 99, 10000), bill(1, 1, 7000),
                                    bill(2, 1, 900, nowAt().addDays(-1)), bill(2, 13, 40, nowAt().addDays(-1))};
        // Only the first bill is left for the gross sum: type 2, orderType 1, dated today. The
        // refund is not subtracted here but in the net figure, 500 - 200 = 300.
        QCOMPARE(todayGrossSpent(bills, nowAt(), kZone), 500);
        QCOMPARE(todayRefunds(bills, nowAt(), kZone), std::make_pair(1, qint64(200)));
        QCOMPARE(todayNetSpent(bills, nowAt(), kZone), 300);
        const Snapshot s = build({}, {}, {}, QList<HistoryRow>(), {}, QList<TaskListItem>(), bills);
        QCOMPARE(s.settle.text, QStringLiteral("今日对账:自动退回 1 笔 · 共 200 词元"));
        QCOMPARE(s.settle.accent, QStringLiteral("200 词元"));
        QCOMPARE(s.settle.value, QStringLiteral("1 笔 · 退回 200 词元"));
        // The arguments are balance, net, refunded, gross, in that order; all are optional
        // integers, so a swap would still compile. A positive net of 300 is shown as spending with
        // the U+2212 minus sign, not an ASCII hyphen, and the accent must be a piece of the
        // caption.
        const Snapshot::CardMetric token = makeTokenCardMetric(5000, 300, 200, 500);
        QCOMPARE(token.number, QStringLiteral("5,000"));
        QCOMPARE(token.caption, QStringLiteral("今日 \u2212300 · 失败已退 +200"));
        QCOMPARE(token.captionAccent, QStringLiteral("+200"));
        QCOMPARE(token.help, QStringLiteral("已扣 500 \u2212 退回 200"));
    }

    void todayIsTheZonesDay()
    {
        // 23:59:59 belongs to today, midnight to tomorrow.
        const QDateTime end = QDateTime(QDate(2026, 3, 6), QTime(0, 0), kZone);
        // The day is half open: its first midnight is in and the next one is out. So 5 at 23:59:59
        // and 11 at 00:00:00 make 16, and the 7 at the following midnight is left for the next
        // day.
        const QList<BillItem> bills{bill(2, 1, 5, end.addSecs(-1)), bill(2, 1, 7, end),
                                    bill(2, 1, 11, QDateTime(QDate(2026, 3, 5), QTime(0, 0), kZone))};
        QCOMPARE(todayGrossSpent(bills, nowAt(), kZone), 16);
    }

    void refundOfAnEarlierDay()
    {
        // A refund may arrive today for spending of an earlier day. With no spending today the net
        // is 0 - 300 = -300, and the function must return it as it is instead of stopping at zero.
        const QList<BillItem> bills{bill(2, 14, 300)};
        QCOMPARE(todayNetSpent(bills, nowAt(), kZone), -300);
        const Snapshot::CardMetric token = makeTokenCardMetric(1000, -300, 300, 0);
        // A negative net turns into a gain in the caption, so -300 is written as +300. The same
        // sign makes the help text add its note on refunds of earlier days.
        QVERIFY(token.caption.startsWith(QStringLiteral("今日 +300")));
        QVERIFY(token.help->endsWith(QStringLiteral(" · 含往日退回")));
    }

    void spendBreakdown_data()
    {
        QTest::addColumn<std::optional<qint64>>("gross");
        QTest::addColumn<std::optional<qint64>>("refunded");
        QTest::addColumn<std::optional<qint64>>("net");
        QTest::addColumn<std::optional<QString>>("text");
        // Without a gross figure there is no text at all, even though the refund and the net are
        // known. A missing refund in the next row only drops the subtraction.
        QTest::newRow("no gross") << std::optional<qint64>() << std::optional<qint64>(5) << std::optional<qint64>(5)
                                  << std::optional<QString>();
        QTest::newRow("no refund") << std::optional<qint64>(1200) << std::optional<qint64>()
                                   << std::optional<qint64>(1200) << std::optional<QString>(u"已扣 1,200"_qs);
        // The three figures are taken as given: 800 - 300 is 500, yet the net passed in is -100.
        // The note on earlier days follows from that negative net alone and not from the other
        // two.
        QTest::newRow("with refund, earlier day") << std::optional<qint64>(800) << std::optional<qint64>(300)
                                                  << std::optional<qint64>(-100)
                                                  << std::optional<QString>(u"已扣 800 \u2212 退回 300 · 含往日退回"_qs);
    }

    void spendBreakdown()
    {
        QFETCH(std::optional<qint64>, gross);
        QFETCH(std::optional<qint64>, refunded);
        QFETCH(std::optional<qint64>, net);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(spendBreakdownText(gross, refunded, net), text);
    }

    void tokenCardWithoutFigures()
    {
        // Missing figures become dashes, while the help and the accent stay without a value so
        // that nothing empty is shown for them.
        const Snapshot::CardMetric card = makeTokenCardMetric(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(card.number, QStringLiteral("—"));
        QCOMPARE(card.caption, QStringLiteral("今日 —"));
        QVERIFY(!card.help);
        QVERIFY(!card.captionAccent);
    }

    void failedLoadsShowFailureTexts()
    {
        // One unfinished job and one account without a persona are local data. They give the
        // failed loads something that must survive beside them.
        const QList<GenJob> jobs{job(1, GenJob::Status::generating, 0)};
        // The four values of std::nullopt are the copies, tasks, bills and references. The facts
        // map is empty too, so the one stuck row can only come from the account's own fields.
        const Snapshot s = build({account(1, QStringLiteral("甲"), 0, 0)}, {}, {}, std::nullopt, jobs, std::nullopt,
                                 std::nullopt, std::nullopt);
        for (const Snapshot::CardMetric &card : {s.reviewCard, s.videoCard, s.outputCard}) {
            QCOMPARE(card.number, QStringLiteral("—"));
            QCOMPARE(card.caption, QStringLiteral("拉取失败,请重试"));
        }
        QCOMPARE(s.settle.text, QStringLiteral("今日对账:拉取失败,请重试"));
        // The short value falls back to zeros even when the bills failed; the failure is told by
        // the longer text checked before it.
        QCOMPARE(s.settle.value, QStringLiteral("0 笔 · 退回 0 词元"));
        // The copy row (local jobs) and the stuck list (local accounts) stay.
        QCOMPARE(s.batches.size(), 1);
        QCOMPARE(s.batches.first().id, QStringLiteral("batch.copy"));
        QCOMPARE(s.stuck.size(), 1);
    }

    void reviewCard_data()
    {
        QTest::addColumn<QList<HistoryRow>>("copies");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("caption");
        // One confirmed row takes its whole account out of the count. Account 1 therefore adds
        // nothing for its second, unconfirmed row. The text "x" also confirms account 2, so
        // confirmedAt is tested for being non-empty and is not parsed as a date.
        QTest::newRow("every account confirmed once")
            << QList<HistoryRow>{copy(1, u"2026-03-01"_qs), copy(1), copy(2, u"x"_qs)} << u"0"_qs
            << u"暂无待审文案"_qs;
        // Account 1 gives two rows, one empty and one without a value, and account 2 gives one,
        // which makes 3 from 2 accounts. Account 3 has a confirmed row and drops out with both of
        // its rows.
        QTest::newRow("an empty confirmedAt is unconfirmed")
            << QList<HistoryRow>{copy(1, u""_qs), copy(1), copy(2), copy(3, u"y"_qs), copy(3)} << u"3"_qs
            << u"来自 2 个账号 · 卡住后面全流程"_qs;
    }

    void reviewCard()
    {
        QFETCH(QList<HistoryRow>, copies);
        QFETCH(QString, number);
        QFETCH(QString, caption);
        const Snapshot s = build({}, {}, {}, copies);
        QCOMPARE(s.reviewCard.number, number);
        QCOMPARE(s.reviewCard.caption, caption);
        int grouped = 0;
        // The groups must hold exactly the rows the card counts. If the two applied different
        // rules, the card would promise a number that the grouped list does not contain.
        for (const QList<HistoryRow> &group : pendingReviewGroups(copies))
            grouped += int(group.size());
        QCOMPARE(QString::number(grouped), number);
    }

    void videoCardAndRow()
    {
        // Five of the seven tasks are active: settled and cancelled are out, and the unknown
        // status stays in. Segments add up to 2+0+4+0+1 = 7 of 4+4+4+0+2 = 14. The 0/0 task is not
        // ready to composite, so only the 4/4 one is.
        const QList<TaskListItem> tasks{task(u"generating"_qs, 2, 4, u" 春季 "_qs), task(u"pending"_qs, 0, 4, u"春季"_qs),
                                        task(u"awaiting_composite"_qs, 4, 4), task(u"awaiting_composite"_qs, 0, 0),
                                        task(u"mystery"_qs, 1, 2, u"夏季\n"_qs), task(u"settled"_qs, 9, 9, u"旧"_qs),
                                        task(u"cancelled"_qs, 0, 3)};
        const Snapshot s = build({}, {}, {}, QList<HistoryRow>(), {}, tasks);
        QCOMPARE(s.videoCard.number, u"5"_qs);
        // The parts need not add up to the number on the card. The task with the unknown status is
        // among the 5 but has no part of its own, and neither has the 0/0 one.
        QCOMPARE(s.videoCard.caption, u"在跑 1 · 排队 1 · 可合成 1"_qs);
        QCOMPARE(s.videoCard.captionAccent, u"可合成 1"_qs);
        QCOMPARE(s.batches.size(), 1);
        const Snapshot::BatchRow &row = s.batches.first();
        // Names are trimmed before they are compared, so the two spellings of the first name are
        // one batch. The unnamed tasks add no batch, and the settled task's name is not looked at,
        // which leaves 2.
        QCOMPARE(row.title, u"视频批次 · 春季 等 2 个批次"_qs);
        QCOMPARE(row.chip, u"5 条"_qs);
        QCOMPARE(row.stateText, u"共 5 个任务 · 7/14 段已完成 · 可合成 1 个"_qs);
        QCOMPARE(*row.progress, 0.5);
        QCOMPARE(row.actionTitle, u"去工作台"_qs);
        // The running text counts rows in the batch list, not tasks or batch names: five tasks
        // under two names still make one row.
        QCOMPARE(s.runningText, u"1 个批次进行中"_qs);
    }

    void videoCardWithoutActive()
    {
        const Snapshot s = build({}, {}, {}, QList<HistoryRow>(), {}, QList<TaskListItem>{task(u"settled"_qs)});
        QCOMPARE(s.videoCard.number, u"0"_qs);
        QCOMPARE(s.videoCard.caption, u"暂无进行中的视频"_qs);
        QVERIFY(!s.videoCard.captionAccent);
        QVERIFY(s.batches.isEmpty());
        QVERIFY(!s.runningText);
    }

    void batchTitles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("title");
        // Blank names are dropped after trimming, and with none left the title is the bare prefix
        // without a separator.
        QTest::newRow("none") << QStringList{u""_qs, u"  "_qs} << u"视频批次"_qs;
        QTest::newRow("one, spaced") << QStringList{u" A "_qs, u"A"_qs, u"A\n"_qs} << u"视频批次 · A"_qs;
        // Eight names hold seven different ones because the first returns at the end. The title
        // shows the name met first and the number of different names, not the length of the list.
        QTest::newRow("seven") << QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"f"_qs, u"g"_qs, u"a"_qs}
                               << u"视频批次 · a 等 7 个批次"_qs;
    }

    void batchTitles()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, title);
        QCOMPARE(batchTitle(u"视频批次"_qs, names, u"个批次"_qs), title);
    }

    void outputCard_data()
    {
        QTest::addColumn<QList<TaskListItem>>("tasks");
        QTest::addColumn<QSet<QString>>("downloads");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("caption");
        // The time has no offset in its text, so the builder has to read it as wall time of the
        // zone it is given.
        const QString today = u"2026-03-05 09:00:00"_qs;
        QTest::newRow("none") << QList<TaskListItem>{output(u"a"_qs, u"2026-03-04 09:00:00"_qs)} << QSet<QString>()
                              << u"0"_qs << u"今天还没有成片"_qs;
        // The card's number counts all of today's outputs. Those whose task id is in the downloads
        // set are still queued, so landed is 3 - 3 = 0.
        QTest::newRow("all three queued")
            << QList<TaskListItem>{output(u"a"_qs, today), output(u"b"_qs, today), output(u"c"_qs, today)}
            << QSet<QString>{u"a"_qs, u"b"_qs, u"c"_qs} << u"3"_qs << u"自动下载已落盘 0 · 3 条在队"_qs;
        // An id in the downloads set that matches none of today's outputs must not lower the
        // landed count, so 2 stays 2.
        QTest::newRow("landed") << QList<TaskListItem>{output(u"a"_qs, today), output(u"b"_qs, today)}
                                << QSet<QString>{u"x"_qs} << u"2"_qs << u"自动下载已落盘 2"_qs;
        QTest::newRow("empty finish, created today")
            << QList<TaskListItem>{output(u"a"_qs, u""_qs, today)} << QSet<QString>() << u"1"_qs
            << u"自动下载已落盘 1"_qs;
        // A readable finish time decides alone. The creation time is a fallback and must not pull
        // yesterday's output into today.
        QTest::newRow("finished yesterday, created today")
            << QList<TaskListItem>{output(u"a"_qs, u"2026-03-04 23:00:00"_qs, today)} << QSet<QString>() << u"0"_qs
            << u"今天还没有成片"_qs;
        // Month 13 cannot be parsed, so the first task is dated by its creation and counts. The
        // second has a "T" between date and time, a form the parser does not accept, and its
        // creation time is unreadable too, so it has no day and is left out.
        QTest::newRow("bad finish falls back to creation")
            << QList<TaskListItem>{output(u"a"_qs, u"2025-13-40 00:00:00"_qs, today),
                                   output(u"b"_qs, u"2026-03-05T09:00:00"_qs, u"junk"_qs)}
            << QSet<QString>() << u"1"_qs << u"自动下载已落盘 1"_qs;
        // Settled and finished today is not enough: with the address cleared there is no video to
        // show, and the task is not an output.
        TaskListItem noVideo = output(u"n"_qs, today);
        noVideo.compositeURL.clear();
        QTest::newRow("no video address") << QList<TaskListItem>{noVideo} << QSet<QString>() << u"0"_qs
                                          << u"今天还没有成片"_qs;
    }

    void outputCard()
    {
        QFETCH(QList<TaskListItem>, tasks);
        QFETCH(QSet<QString>, downloads);
        QFETCH(QString, number);
        QFETCH(QString, caption);
        const Snapshot s = build({}, {}, {}, QList<HistoryRow>(), {}, tasks, QList<BillItem>(), QList<RefItem>(),
                                 downloads);
        QCOMPARE(s.outputCard.number, number);
        QCOMPARE(s.outputCard.caption, caption);
    }

    void copyRow()
    {
        GenRequest replicate;
        replicate.genType = 3;
        replicate.itemId = u"777"_qs;
        // Four jobs of three texts make 12, and over 2 accounts that is 6 each. The done job gave
        // 3 texts and the failed one 1, so 4 are written and 3 - 1 = 2 failed. The labels differ
        // only in spaces around them and must count as one.
        const QList<GenJob> jobs{job(1, GenJob::Status::done, 3, u" 爆款A "_qs, replicate),
                                 job(2, GenJob::Status::failed, 1, u"爆款A"_qs, replicate),
                                 job(1, GenJob::Status::generating, 0, u"爆款A\n"_qs, replicate),
                                 job(2, GenJob::Status::pending, 0, u"爆款A"_qs, replicate)};
        const std::optional<Snapshot::BatchRow> row = copyBatchRow(jobs);
        QVERIFY(row);
        QCOMPARE(row->title, u"文案批次 · 复刻「爆款A」"_qs);
        QCOMPARE(row->chip, u"2 号 × 6 条"_qs);
        // Failed work counts as finished for the progress: (4 + 2) / 12 is one half. Otherwise a
        // batch with failures would never reach its end.
        QCOMPARE(*row->progress, 0.5);
        QCOMPARE(row->stateText, u"已生成 4/12 条 · 失败 2 条"_qs);
        QCOMPARE(row->actionTitle, u"查看"_qs);
    }

    void copyLabels_data()
    {
        QTest::addColumn<int>("genType");
        QTest::addColumn<QString>("idea");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<std::optional<QString>>("label");
        // The kinds are tried in order. An idea comes first and wins over genType, random writing
        // ignores the label, and what remains shows the label alone in brackets.
        QTest::newRow("idea") << 3 << u"想"_qs << QStringList{u"春"_qs} << std::optional<QString>(u"想法「春」"_qs);
        QTest::newRow("random hides the label") << 1 << QString() << QStringList{u"x"_qs}
                                                << std::optional<QString>(u"随机写"_qs);
        QTest::newRow("other kind") << 3 << QString() << QStringList{u"y"_qs} << std::optional<QString>(u"「y」"_qs);
        // Jobs with different labels have no common name, so the result has no value. A blank
        // label gives the same result, which lets the caller leave the name out of the title.
        QTest::newRow("two labels") << 3 << QString() << QStringList{u"a"_qs, u"b"_qs} << std::optional<QString>();
        QTest::newRow("empty label") << 3 << QString() << QStringList{u" "_qs} << std::optional<QString>();
    }

    void copyLabels()
    {
        QFETCH(int, genType);
        QFETCH(QString, idea);
        QFETCH(QStringList, labels);
        QFETCH(std::optional<QString>, label);
        GenRequest request;
        request.genType = genType;
        request.myIdea = idea;
        QList<GenJob> jobs;
        for (const QString &text : labels)
            jobs.append(job(1, GenJob::Status::pending, 0, text, request));
        QCOMPARE(copyBatchLabel(jobs), label);
    }

    void copyRowAbsentWhenAllFinished()
    {
        QVERIFY(!copyBatchRow({}));
        // The row exists only while some job is pending or generating. A failed job counts as
        // finished, so it cannot keep the row on the dashboard.
        QVERIFY(!copyBatchRow({job(1, GenJob::Status::done, 3), job(2, GenJob::Status::failed, 0)}));
        // Three jobs over two accounts do not divide: the plain total.
        QCOMPARE(copyBatchChip({job(1, GenJob::Status::done, 3), job(2, GenJob::Status::pending, 0),
                                job(2, GenJob::Status::pending, 0)}),
                 u"9 条"_qs);
    }

    void referenceRow()
    {
        // Status 0 is still processing and 1 is ready. The 7 stands for a status the builder does
        // not know.
        RefItem processing;
        processing.status = 0;
        RefItem ready;
        ready.status = 1;
        RefItem other;
        other.status = 7;
        QVERIFY(!referenceBatchRow({ready, other}));
        // The unknown status is left out of the total: 1 ready and 2 processing make 3 of the four
        // items. At least one processing item is needed for the row to appear.
        const std::optional<Snapshot::BatchRow> row = referenceBatchRow({processing, ready, processing, other});
        QVERIFY(row);
        QCOMPARE(row->chip, u"3 条"_qs);
        QCOMPARE(row->stateText, u"1 条已就绪 · 2 条处理中 · 就绪后回到「视频 · 批量发起」即可勾选提交"_qs);
        QVERIFY(!row->progress);
        QVERIFY(!row->actionTitle);
    }

    void batchOrder()
    {
        RefItem processing;
        processing.status = 0;
        // One active item of each kind is enough for all three rows. The fixed order is video,
        // copy, reference, whatever the size of each.
        const Snapshot s = build({}, {}, {}, QList<HistoryRow>(), {job(1, GenJob::Status::pending, 0)},
                                 QList<TaskListItem>{task(u"pending"_qs)}, QList<BillItem>(), QList<RefItem>{processing});
        QCOMPARE(s.batches.size(), 3);
        QCOMPARE(s.batches.at(0).id, u"batch.video"_qs);
        QCOMPARE(s.batches.at(1).id, u"batch.copy"_qs);
        QCOMPARE(s.batches.at(2).id, u"batch.reference"_qs);
        QCOMPARE(s.runningText, u"3 个批次进行中"_qs);
    }

    void stuckRuleOrder()
    {
        // Expired well before nowAt(). It is given to accounts 1, 3 and 4 to show that the
        // subscription rule comes last and only surfaces when no other rule applies.
        SubscriptionStatus ended;
        ended.status = 2;
        ended.expiresAt = u"2026-01-01"_qs;
        // The fields are the avatar id, its status and the reference mode. Status 4 counts as
        // ready and any set mode passes, so this account trips no rule of its own.
        const DashboardAccountFacts ready{9, 4, u"video"_qs};
        const QList<TPAccount> accounts{
            account(1, u"无人设"_qs, 0, 0),          // persona first, whatever else
            account(2, u"<b>x</b>"_qs, std::nullopt, 3), // own persona analysed: not stuck for it
            account(3, u"无参考"_qs, 1),
            account(4, u"过期"_qs, 2),
            account(5, u""_qs, 1),                   // no facts, no status: no row
            account(6, u"未就绪"_qs, 1),
            account(7, u"就绪"_qs, 1),
        };
        // Each account shows at most one reason, taken in the order persona, avatar, preferences,
        // subscription. Account 1 would also match the later rules, and account 3 has both an
        // empty reference mode and an ended subscription. Account 5 is missing here: unknown facts
        // must not be read as a missing avatar.
        FactsMap facts{{1, DashboardAccountFacts{0, std::nullopt, QString()}},
                       {2, DashboardAccountFacts{0, std::nullopt, u"video"_qs}},
                       {3, DashboardAccountFacts{9, 4, QString()}},
                       {4, ready},
                       {6, DashboardAccountFacts{9, 3, u"scene"_qs}},
                       {7, ready}};
        const StatusMap statuses{{1, ended}, {3, ended}, {4, ended}};
        const QList<Snapshot::StuckRow> rows = stuckRows(accounts, facts, statuses, nowAt());
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0), (Snapshot::StuckRow{1, Snapshot::StuckKind::persona, u"无人设"_qs,
                                                 u"还没定人设 · 不能生成文案"_qs, u"去借人设"_qs}));
        // The nickname is handed on exactly as it came, markup characters included. Whoever
        // displays the row has to treat it as plain text.
        QCOMPARE(rows.at(1), (Snapshot::StuckRow{2, Snapshot::StuckKind::avatar, u"<b>x</b>"_qs,
                                                 u"数字人未就绪 · 不能出片"_qs, u"去资产站"_qs}));
        QCOMPARE(rows.at(2), (Snapshot::StuckRow{3, Snapshot::StuckKind::prefs, u"无参考"_qs,
                                                 u"没设默认参考 · 批量会漏它"_qs, u"设偏好"_qs}));
        QCOMPARE(rows.at(3), (Snapshot::StuckRow{4, Snapshot::StuckKind::subscription, u"过期"_qs, u"订阅已到期"_qs,
                                                 u"续费"_qs}));
        // Avatar 9 exists but has status 3, so it is not ready. Naming an avatar is not enough to
        // pass the rule.
        QCOMPARE(rows.at(4).id, quint64(6));
        // Accounts 5 and 7 give no stuck row but still count as accounts, hence 5 stuck of 7.
        const Snapshot s = build(accounts, facts, statuses);
        QCOMPARE(s.stuckCountText, u"5 个"_qs);
        QCOMPARE(s.accountsText, u"7 个账号"_qs);
    }

    void dateText_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("text");
        // Month and day are written without leading zeros, so March 5 is not padded to two digits.
        // Sunday is tested apart because Qt numbers it 7, the last day of the week.
        QTest::newRow("Thursday") << QDate(2026, 3, 5) << u"3月5日 周四"_qs;
        QTest::newRow("Sunday") << QDate(2026, 3, 8) << u"3月8日 周日"_qs;
        QTest::newRow("Monday") << QDate(2026, 3, 9) << u"3月9日 周一"_qs;
        QTest::newRow("Saturday") << QDate(2026, 12, 12) << u"12月12日 周六"_qs;
    }

    void dateText()
    {
        QFETCH(QDate, day);
        QFETCH(QString, text);
        QCOMPARE(dashboardDateText(QDateTime(day, QTime(23, 30), kZone), kZone), text);
        // The zone's day, not UTC's: 23:30 at +08 is still the same day.
        QCOMPARE(dashboardDateText(QDateTime(day, QTime(23, 30), kZone).toUTC(), kZone), text);
    }
};

// The test class is declared in a .cpp, so its moc output has to be included after it; without
// that the meta-object of the class would not be linked.
TESSARAN_TEST_MAIN(TestDashboardBuilder)
#include "tst_dashboardbuilder.moc"
