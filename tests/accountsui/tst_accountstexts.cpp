/*
 * Checks the wording and small list rules behind the accounts pages by calling free functions with
 * hand-made accounts, preferences and dates, then comparing exact text, chips and ids. Where a
 * slot has a partner ending in _data, QtTest calls the partner first to fill a table and then runs
 * the slot once per row, so the column names must match the QFETCH names. The current time goes in
 * as an argument, mostly noon on 2026-06-15, which keeps the day counts repeatable. The builders
 * at the top fill just the fields a check needs.
 */
#include "accounts/BenchAccount.h"
#include "accounts/SearchedUser.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "accountsui/AccountsTexts.h"
#include "support/TestMain.h"

#include <QTest>

using Phase = PrefsRowPhase;
// Makes the type known to Qt's metatype system, so a test table can store it in a column and
// QFETCH can take it out again.
Q_DECLARE_METATYPE(PrefsRowPhase)

namespace {

// Tests run with TZ=Asia/Shanghai.
QDateTime at(int y, int m, int d, int h = 12, int min = 0)
{
    // Built in local time, so the results depend on the time zone of the run. The default of noon
    // keeps a bare date well away from midnight, where a day count would tip over.
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// An absent mode and a mode of 0 are different inputs: personaChips expects 0 with status 3 to
// read as the account's own persona, and no mode to read as undecided. That is why the parameter
// is optional and defaults to nullopt instead of 0.
TPAccount account(quint64 id, std::optional<qint64> mode = std::nullopt, qint64 status = 0,
                  std::optional<QString> source = std::nullopt)
{
    TPAccount a;
    a.id = id;
    a.nickname = QStringLiteral("号%1").arg(id);
    a.personaMode = mode;
    a.status = status;
    a.personaSourceNickname = source;
    return a;
}

// An avatarId of 0 means that no default is chosen, and an empty refMode that no reference is set;
// the summary and row tests below rely on both.
GenPrefs prefsOf(quint64 avatarId, const QString &refMode, quint64 refAsset = 0, quint64 scene = 0)
{
    GenPrefs p;
    p.avatarId = avatarId;
    p.refMode = refMode;
    p.refAssetId = refAsset;
    p.sceneId = scene;
    return p;
}

// The status stays optional here; commonBenchmarks passes 2 for an analysed entry and 1 for one
// that must not count.
BenchAccount bench(quint64 id, std::optional<qint64> status)
{
    BenchAccount b;
    b.id = id;
    b.nickname = QStringLiteral("标%1").arg(id);
    b.benchStatus = status;
    return b;
}

} // namespace

class TestAccountsTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Between the two limits the columns shrink together. The preferred widths add up to 821 and
    // the smallest to 616, and both limits lie 146 above those sums: 821 + 146 = 967 and 616 + 146
    // = 762. Changing one column's width therefore moves a limit as well.
    void fitColumns_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QList<qreal>>("widths");
        const QList<qreal> preferred{190, 70, 185, 200, 72, 104};
        const QList<qreal> minimum{128, 58, 124, 190, 44, 72};
        QTest::newRow("roomy") << qreal(1400) << preferred;
        QTest::newRow("exactly the need") << qreal(967) << preferred;
        // 864.5 is the midpoint of 762 and 967, so each column lands midway between its two
        // widths: account (190 + 128) / 2 = 159, persona (185 + 124) / 2 = 154.5. The result is
        // not rounded to whole pixels.
        QTest::newRow("half way") << qreal(864.5) << QList<qreal>{159, 64, 154.5, 195, 58, 88};
        QTest::newRow("at the floor") << qreal(762) << minimum;
        // Under the floor the widths stop shrinking, so 300 gives the same columns as 762.
        QTest::newRow("below the floor") << qreal(300) << minimum;
    }

    void fitColumns()
    {
        QFETCH(qreal, width);
        QFETCH(QList<qreal>, widths);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it inside the class. The other slots that share a name with their function do
        // the same.
        const AccountsColW w = ::fitColumns(width);
        // The extra parentheses keep the commas of the braced list from being read as further
        // macro arguments.
        QCOMPARE((QList<qreal>{w.account, w.fans, w.persona, w.prefs, w.sub, w.recent}), widths);
        QCOMPARE(AccountsColW::fit(width), w);
    }

    // The text counts calendar days, not spans of 24 hours. An output at 06-14 23:59 is yesterday
    // at 18:00 on the 15th, and one made fifteen minutes earlier is yesterday too once midnight
    // has passed.
    void recentOutputText_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<std::optional<QString>>("at");
        QTest::addColumn<std::optional<qint64>>("today");
        QTest::addColumn<std::optional<QString>>("expected");
        const QDateTime june = at(2026, 6, 15, 18);
        using S = std::optional<QString>;
        using N = std::optional<qint64>;
        QTest::newRow("absent") << june << S() << N(3) << S();
        QTest::newRow("spaces and tabs") << june << S(" \t ") << N() << S();
        QTest::newRow("today with count") << june << S("06-15 09:30") << N(3) << S("今天 3 条");
        // A count of 0 is left out just like an absent one, so the text never reads as today with
        // 0 items.
        QTest::newRow("today count 0") << june << S("06-15 09:30") << N(0) << S("今天");
        QTest::newRow("today no count") << june << S("\t06-15 09:30 ") << N() << S("今天");
        QTest::newRow("later today") << june << S("06-15 23:59") << N() << S("今天");
        // A time a few days ahead counts as today; it is not moved back to the year before.
        // Compare the December rows, where the same month-and-day form lies almost a year ahead.
        QTest::newRow("in the coming days") << june << S("06-20 08:00") << N() << S("今天");
        // The count of today's items is ignored once the last output falls on an earlier day.
        QTest::newRow("yesterday late") << june << S("06-14 23:59") << N(5) << S("昨天");
        QTest::newRow("three days") << june << S("06-12 00:00") << N() << S("3 天前");
        // Text that is not in the month-day hour:minute form comes back as it is, apart from
        // trimmed ends. This keeps an unexpected value readable instead of dropping it.
        QTest::newRow("with a year") << june << S(" 2026-06-12 10:00 ") << N() << S("2026-06-12 10:00");
        QTest::newRow("unparsable") << june << S("刚刚") << N() << S("刚刚");
        QTest::newRow("no minutes") << june << S("06-12 10") << N() << S("06-12 10");
        // The input carries no year. Read on 3 January 2026, 12-30 would lie far in the future, so
        // it is taken as 30 December 2025: two days to the 1st and two more to the 3rd give 4.
        QTest::newRow("30 Dec read in January") << at(2026, 1, 3, 10) << S("12-30 20:00") << N() << S("4 天前");
        QTest::newRow("31 Dec, new year's morning") << at(2026, 1, 1, 0, 5) << S("12-31 23:50") << N() << S("昨天");
    }

    void recentOutputText()
    {
        QFETCH(QDateTime, now);
        // From here on this local hides the helper function at(), so the current time has to come
        // from the table and cannot be built in this slot.
        QFETCH(std::optional<QString>, at);
        QFETCH(std::optional<qint64>, today);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(::recentOutputText(at, today, now), expected);
    }

    void recentOutputHelp()
    {
        // Both parts are trimmed before they are joined, and the dot appears only when both have
        // text. A title of a single tab counts as missing, and with neither part the result is an
        // empty string, not an absent one.
        QCOMPARE(::recentOutputHelp(QStringLiteral(" 06-12 10:00 "), QStringLiteral(" 标题 ")),
                 QStringLiteral("06-12 10:00 · 标题"));
        QCOMPARE(::recentOutputHelp(std::nullopt, QStringLiteral("标题")), QStringLiteral("标题"));
        QCOMPARE(::recentOutputHelp(QStringLiteral("06-12 10:00"), QStringLiteral("\t")), QStringLiteral("06-12 10:00"));
        QCOMPARE(::recentOutputHelp(std::nullopt, std::nullopt), QString());
    }

    void selectedIdsKeepListOrder()
    {
        const QList<TPAccount> list{account(1), account(2), account(3)};
        // The order comes from the list and not from the selection, which is a set without an
        // order. Id 99 is selected but not in the list, so it drops out.
        QCOMPARE(selectedIdsInListOrder(list, {2, 1, 99}), (QList<quint64>{1, 2}));
        QCOMPARE(selectedIdsInListOrder(list, {}), QList<quint64>());
    }

    // Status 0 wins over any date, 1 is a running subscription, and the other values tried, 2 and
    // 7, are worded as ended. The date then decides between days left, due today and days past.
    void subscriptionStatusText_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<std::optional<QString>>("expiresAt");
        QTest::addColumn<QString>("expected");
        using S = std::optional<QString>;
        // Now: 2026-06-15 12:00.
        QTest::newRow("none") << qint64(0) << S("2026-07-01") << "未订阅";
        // From 15 June to 1 July is 15 days to the end of the month plus 1, which gives 16.
        QTest::newRow("running, 16 days") << qint64(1) << S("2026-07-01") << "剩 16 天 · 7月1日到期";
        QTest::newRow("running, one day") << qint64(1) << S("2026-06-16") << "剩 1 天 · 6月16日到期";
        QTest::newRow("running, today") << qint64(1) << S("2026-06-15") << "今天到期";
        // A running status does not hide a date that has passed: the text is the same as for an
        // ended subscription with that date.
        QTest::newRow("running, day past") << qint64(1) << S("2026-06-12") << "已到期 3 天";
        QTest::newRow("ended 3 days ago") << qint64(2) << S("2026-06-12") << "已到期 3 天";
        QTest::newRow("ended, later day") << qint64(2) << S("2026-08-09") << "已休眠 · 8月9日到期";
        // An ended subscription whose date is today or later names the date instead of counting
        // days. A running one with the same date says that it is due today.
        QTest::newRow("ended today") << qint64(2) << S("2026-06-15") << "已休眠 · 6月15日到期";
        QTest::newRow("running, empty") << qint64(1) << S("") << "订阅中";
        QTest::newRow("running, absent") << qint64(1) << S() << "订阅中";
        // The month and day need two digits. A date that cannot be read is treated like an absent
        // one and the text falls back to the status alone.
        QTest::newRow("running, not a date") << qint64(1) << S("2026-6-1") << "订阅中";
        QTest::newRow("ended, not a date") << qint64(2) << S("soon") << "已休眠";
        QTest::newRow("other status, not a date") << qint64(7) << S() << "已休眠";
        QTest::newRow("other status, past") << qint64(7) << S("2026-06-10") << "已到期 5 天";
    }

    void subscriptionStatusText()
    {
        QFETCH(qint64, status);
        QFETCH(std::optional<QString>, expiresAt);
        QFETCH(QString, expected);
        QCOMPARE(::subscriptionStatusText(status, expiresAt, at(2026, 6, 15)), expected);
    }

    void subscriptionLineAndDetail()
    {
        const QDateTime now = at(2026, 6, 15);
        QHash<quint64, SubscriptionStatus> subs;
        QHash<quint64, QString> errors{{2, QStringLiteral("读不到")}};
        // An id found in neither map is still being read, so the absence of an entry is itself the
        // loading state.
        QCOMPARE(subscriptionLine(subs, errors, 1, now), QStringLiteral("读取中…"));
        QCOMPARE(subscriptionDetailText(subs, errors, 1), QStringLiteral("正在读这个号的订阅状态…"));
        QCOMPARE(subscriptionLine(subs, errors, 2, now), QStringLiteral("读取失败"));
        QCOMPARE(subscriptionDetailText(subs, errors, 2), QStringLiteral("读不到"));
        // The error for account 2 stays in its map, yet the status now decides both texts. A known
        // status outranks an error, so a failed re-read does not hide what was read before.
        subs.insert(2, SubscriptionStatus{2, QStringLiteral("2026-06-12")});
        QCOMPARE(subscriptionLine(subs, errors, 2, now), QStringLiteral("已到期 3 天"));
        QCOMPARE(subscriptionDetailText(subs, errors, 2),
                 QStringLiteral("到期只是暂停生成(不能进批次),人设、数字人、历史全保留,续上立即恢复。"));
        subs.insert(3, SubscriptionStatus{0, std::nullopt});
        QCOMPARE(subscriptionDetailText(subs, errors, 3),
                 QStringLiteral("这个号还没有订阅记录,请在手机小程序端先召唤搭子。"));
        // The long text depends on the status value: 0 and 2 have wording of their own, and 5
        // stands for the remaining values, which share the renewal note.
        subs.insert(4, SubscriptionStatus{5, std::nullopt});
        QCOMPARE(subscriptionDetailText(subs, errors, 4), QStringLiteral("续费按到期日顺延一个月,剩余天数不会作废。"));
    }

    // The title, the spoken value and the alarm are three separate answers about one account. They
    // usually move together, but a status of 0 raises the alarm while the title still offers early
    // renewal.
    void renewButtonTitle_data()
    {
        QTest::addColumn<std::optional<SubscriptionStatus>>("entry");
        QTest::addColumn<bool>("renewing");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("alarm");
        using E = std::optional<SubscriptionStatus>;
        const QString early = QStringLiteral("提前续费 · 580 词元/月");
        const QString now = QStringLiteral("立即续费 · 580 词元");
        QTest::newRow("no entry") << E() << false << early << "可提前续费" << false;
        QTest::newRow("running") << E(SubscriptionStatus{1, QStringLiteral("2026-07-01")}) << false << early
                                 << "可提前续费" << false;
        // The due day itself still counts as running; the switch to immediate renewal comes one
        // day later, as the next row shows with 14 June.
        QTest::newRow("running, due today") << E(SubscriptionStatus{1, QStringLiteral("2026-06-15")}) << false << early
                                            << "可提前续费" << false;
        QTest::newRow("running, day past") << E(SubscriptionStatus{1, QStringLiteral("2026-06-14")}) << false << now
                                           << "可续费" << true;
        QTest::newRow("ended") << E(SubscriptionStatus{2, QStringLiteral("2026-09-01")}) << false << now << "可续费"
                               << true;
        QTest::newRow("none") << E(SubscriptionStatus{0, std::nullopt}) << false << early << "可提前续费" << true;
        // A renewal under way replaces both texts whatever the status says, while the alarm still
        // follows the status alone.
        QTest::newRow("renewing") << E(SubscriptionStatus{2, std::nullopt}) << true << "续费中…" << "续费中" << true;
    }

    void renewButtonTitle()
    {
        QFETCH(std::optional<SubscriptionStatus>, entry);
        QFETCH(bool, renewing);
        QFETCH(QString, title);
        QFETCH(QString, value);
        QFETCH(bool, alarm);
        const QDateTime now = at(2026, 6, 15);
        QHash<quint64, SubscriptionStatus> subs;
        // Without an entry the map stays empty, which is how a status not read yet looks to these
        // functions. The alarm takes a status directly, so it is not compared for that row.
        if (entry)
            subs.insert(9, *entry);
        const QSet<quint64> busy = renewing ? QSet<quint64>{9} : QSet<quint64>{};
        QCOMPARE(::renewButtonTitle(subs, busy, 9, now), title);
        QCOMPARE(renewButtonValue(subs, busy, 9, now), value);
        if (entry)
            QCOMPARE(subscriptionAlarm(*entry, now), alarm);
        QCOMPARE(renewedNotice(), QStringLiteral("已续费 · 扣 580 词元"));
    }

    // Phase::of takes whether the read has ended and what it brought. The first row passes
    // preferences with a false flag and must still show loading; a finished read that brought
    // nothing shows the dash.
    void prefsSummaryText_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<std::optional<int>>("avatarOrdinal");
        QTest::addColumn<std::optional<int>>("voiceOrdinal");
        QTest::addColumn<QString>("expected");
        using O = std::optional<int>;
        QTest::newRow("loading") << Phase::of(false, prefsOf(3, "video", 1)) << O(1) << O(1) << "读取中";
        QTest::newRow("unread") << Phase::of(true, std::nullopt) << O() << O() << "—";
        // With no default avatar the voice is left out too, and just the reference part follows.
        QTest::newRow("no avatar, video") << Phase::of(true, prefsOf(0, "video", 5)) << O() << O()
                                          << "未设默认 · 参考视频";
        QTest::newRow("avatar 2, voice 3, scene") << Phase::of(true, prefsOf(8, "scene", 0, 4)) << O(2) << O(3)
                                                  << "形象2 · 声音3 · 参考场景";
        // Avatar 8 is set but its position is unknown, so it is shown as number 1 and the voice
        // part is dropped.
        QTest::newRow("unknown ordinal, unset") << Phase::of(true, prefsOf(8, "")) << O() << O() << "形象1 · 参考未设";
    }

    void prefsSummaryText()
    {
        QFETCH(Phase, phase);
        QFETCH(std::optional<int>, avatarOrdinal);
        QFETCH(std::optional<int>, voiceOrdinal);
        QFETCH(QString, expected);
        QCOMPARE(::prefsSummaryText(phase, avatarOrdinal, voiceOrdinal), expected);
    }

    // Walks the row's states in the order in which they are decided: not finished, nothing read or
    // no avatar list, no avatar chosen, avatar not in the list, avatar found. Both reads must have
    // brought something before the avatar id is looked at.
    void avatarRows()
    {
        AvatarItem ready;
        ready.id = 7;
        ready.name = QStringLiteral("小林");
        ready.status = 4;
        ready.faceCount = 1234;
        ready.voiceCount = 2;
        const std::optional<QList<AvatarItem>> list = QList<AvatarItem>{ready};
        QCOMPARE(AvatarRowPhase::of(false, std::nullopt, list).kind, AvatarRowPhase::Kind::loading);
        QCOMPARE(AvatarRowPhase::of(true, std::nullopt, list).kind, AvatarRowPhase::Kind::failed);
        QCOMPARE(AvatarRowPhase::of(true, prefsOf(7, "video"), std::nullopt).kind, AvatarRowPhase::Kind::failed);
        QCOMPARE(AvatarRowPhase::of(true, prefsOf(0, "video"), list).kind, AvatarRowPhase::Kind::unset);
        // Avatar 9 is set but the list holds just 7. This state has a chip of its own, checked
        // further down, so it does not look the same as having no default.
        QCOMPARE(AvatarRowPhase::of(true, prefsOf(9, "video"), list).kind, AvatarRowPhase::Kind::unlisted);
        const AvatarRowPhase picked = AvatarRowPhase::of(true, prefsOf(7, "video"), list);
        QCOMPARE(picked.kind, AvatarRowPhase::Kind::picked);
        QCOMPARE(avatarStateChip(picked).text, QStringLiteral("就绪"));
        QCOMPARE(avatarRowDetailText(picked), std::optional<QString>(QStringLiteral("小林 · 形象 1,234 张 + 2 段声音")));
        QCOMPARE(avatarStateChip(AvatarRowPhase::of(true, prefsOf(9, "video"), list)).text, QStringLiteral("准备中"));
        QCOMPARE(avatarRowDetailText(AvatarRowPhase::of(false, std::nullopt, list)), std::optional<QString>());
        // Positions count from 1, and an avatarId of 0 gives no position at all. prefsSummaryText
        // takes its ordinals in this form.
        QCOMPARE(avatarOrdinalIn(prefsOf(7, "video"), list), std::optional<int>(1));
        QCOMPARE(avatarOrdinalIn(prefsOf(0, "video"), list), std::optional<int>());
        // Each part appears only when its number is not zero, so (0, 0) leaves the unit alone.
        QCOMPARE(consumeDetailText(120, 30), QStringLiteral("词元 · 含重抽 120 · 失败退回 30"));
        QCOMPARE(consumeDetailText(0, 0), QStringLiteral("词元"));
    }

    // The mode is looked at before the status: modes 1 and 2 name the source account, and only
    // mode 0 goes on to tell analysing (2) from finished (3). A missing mode and the unknown mode
    // 5 both read as undecided.
    void personaChips()
    {
        QCOMPARE(rowPersonaChip(account(1, 2, 3, QStringLiteral("甲"))).text, QStringLiteral("对标 @甲"));
        // With no source nickname the chip keeps its prefix and the bare @ sign, so the mode stays
        // visible.
        QCOMPARE(rowPersonaChip(account(1, 2, 3)).text, QStringLiteral("对标 @"));
        QCOMPARE(rowPersonaChip(account(1, 1, 0, QStringLiteral("乙"))).text, QStringLiteral("借自 @乙"));
        QCOMPARE(rowPersonaChip(account(1, 0, 2)).text, QStringLiteral("分析中"));
        QCOMPARE(rowPersonaChip(account(1, 0, 3)).text, QStringLiteral("自己的人设"));
        QCOMPARE(rowPersonaChip(account(1, std::nullopt, 1)).text, QStringLiteral("人设未定 · 去设置"));
        QCOMPARE(rowPersonaChip(account(1, 5, 1)).text, QStringLiteral("人设未定 · 去设置"));
        QCOMPARE(overviewPersona(account(1, 0, 1)).chip.text, QStringLiteral("人设未定"));
        TPAccount own = account(1, 0, 3);
        own.videoCount = 1200;
        QCOMPARE(overviewPersona(own).lead, std::optional<QString>(QStringLiteral("1,200 条视频")));
    }

    void rowSubscriptionCell()
    {
        const QDateTime now = at(2026, 6, 15);
        QCOMPARE(rowSubscription(std::nullopt, now).text, QStringLiteral("—"));
        QCOMPARE(rowSubscription(SubscriptionStatus{0, std::nullopt}, now).text, QStringLiteral("未订阅"));
        // The status still says running, but the date was yesterday. The cell shows the short form
        // without a day count and sets the expired flag, so the date is weighed here as well as
        // the status.
        const RowSubscription ended = rowSubscription(SubscriptionStatus{1, QStringLiteral("2026-06-14")}, now);
        QCOMPARE(ended.text, QStringLiteral("已到期"));
        QVERIFY(ended.expired);
        QCOMPARE(rowSubscription(SubscriptionStatus{1, QStringLiteral("2026-06-16")}, now).text, QStringLiteral("剩 1 天"));
    }

    // The price is 580 for each account: 2 give 1160 and 3 give 1740. A count of 0 shows the same
    // title as 1, and submitting replaces the title whatever the count.
    void confirmTitle_data()
    {
        QTest::addColumn<bool>("submitting");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << false << 0 << "添加并开始分析 · 580 词元";
        QTest::newRow("one") << false << 1 << "添加并开始分析 · 580 词元";
        QTest::newRow("two") << false << 2 << "添加 2 个 · 1160 词元 / 月";
        QTest::newRow("three") << false << 3 << "添加 3 个 · 1740 词元 / 月";
        QTest::newRow("submitting") << true << 3 << "添加中…";
    }

    void confirmTitle()
    {
        QFETCH(bool, submitting);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(::confirmTitle(submitting, count), expected);
    }

    // One handle per line: blanks and @ signs are stripped from both ends, and a line with nothing
    // left is dropped. Repeats stay in the result; merging them is a later step, checked in
    // mergeRepeatedUsers.
    void parsePastedHandles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("handles");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("blank and @ lines") << "  \n@@\n\t@ \n" << QStringList();
        QTest::newRow("same handle twice") << "abc\n@abc\n  \n@@" << QStringList{"abc", "abc"};
        QTest::newRow("crlf") << "a1\r\nb2\r\n" << QStringList{"a1", "b2"};
        // The space and the capital letter inside the handle survive, since just the ends are
        // stripped.
        QTest::newRow("inner kept") << "  @Ab c@@ \n" << QStringList{"Ab c"};
        QTest::newRow("ideographic space") << "\u3000x\u3000" << QStringList{"x"};
    }

    void parsePastedHandles()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, handles);
        QCOMPARE(::parsePastedHandles(text), handles);
    }

    // A first argument of 0 leaves the bare hint whatever the other values are. While recognition
    // runs, the found and merged counts are held back, as the last line shows with 2 repeats.
    void batchStatus()
    {
        QCOMPARE(batchStatusText(0, 4, true), QStringLiteral("一行一个抖音号"));
        QCOMPARE(batchStatusText(2, 1, true), QStringLiteral("一行一个抖音号 · 识别中…"));
        QCOMPARE(batchStatusText(2, 1, false), QStringLiteral("一行一个抖音号 · 已识别 1 个"));
        QCOMPARE(batchStatusText(3, 1, false, 2), QStringLiteral("一行一个抖音号 · 已识别 1 个 · 重复 2 个已合并"));
        QCOMPARE(batchStatusText(3, 1, true, 2), QStringLiteral("一行一个抖音号 · 识别中…"));
    }

    void mergeRepeatedUsers()
    {
        const auto found = [](const QString &id, const QString &handle) {
            SearchedUser u;
            u.userId = id;
            u.uniqueId = handle;
            return u;
        };
        // Seven entries with two repeats: the second u1/a and the second entry with handle c and
        // no id. The id decides when there is one, otherwise the handle. A handle u2 without an id
        // must not match the user whose id is u2, and u3 stays although its handle a is already
        // taken.
        QList<SearchedUser> users{found("u1", "a"), found("u2", "b"), found("u1", "a"), found("", "c"),
                                  found("", "c"), found("", "u2"), found("u3", "a")};
        // The list is changed in place and the return value is the number removed. The first of
        // each pair stays where it was, which the order checked below confirms.
        QCOMPARE(::mergeRepeatedUsers(users), 2);
        QStringList shown;
        for (const SearchedUser &u : users)
            shown.append(u.userId + u'/' + u.uniqueId);
        QCOMPARE(shown, (QStringList{"u1/a", "u2/b", "/c", "/u2", "u3/a"}));
        QList<SearchedUser> none;
        QCOMPARE(::mergeRepeatedUsers(none), 0);
    }

    void alreadyAdded()
    {
        TPAccount a = account(1);
        a.secUserId = QStringLiteral("u1");
        TPAccount blank = account(2);
        // An account with an empty id sits in the list so that the later check with an empty user
        // id proves that two blanks do not count as a match.
        blank.secUserId = QString();
        SearchedUser user;
        user.userId = QStringLiteral("u1");
        QVERIFY(isAlreadyAdded(user, {blank, a}));
        user.userId = QString();
        QVERIFY(!isAlreadyAdded(user, {blank, a}));
        user.userId = QStringLiteral("u2");
        QVERIFY(!isAlreadyAdded(user, {blank, a}));
    }

    void commonBenchmarks()
    {
        QHash<quint64, QList<BenchAccount>> benches;
        // An entry must have status 2 under every chosen account. 20 fails under account 2 and 40
        // under account 1, which leaves 30 and 10 in the order of the first account's list.
        benches.insert(1, {bench(30, 2), bench(10, 2), bench(20, 2), bench(40, 1)});
        benches.insert(2, {bench(10, 2), bench(20, 1), bench(30, 2), bench(40, 2)});
        QCOMPARE(commonAnalysedBenchmarks({}, benches).size(), 0);
        QList<quint64> order;
        for (const BenchAccount &b : commonAnalysedBenchmarks({1, 2}, benches))
            order.append(b.id);
        QCOMPARE(order, (QList<quint64>{30, 10}));
        // One chosen account without benchmarks empties the result, because nothing can then be
        // common to all three.
        benches.insert(3, {});
        QCOMPARE(commonAnalysedBenchmarks({1, 2, 3}, benches).size(), 0);
        QCOMPARE(overwriteChipText(account(1, 2, 0, QStringLiteral("甲"))),
                 std::optional<QString>(QStringLiteral("已对标 @甲 · 会被覆盖")));
        // The warning is for mode 2 alone; modes 1 and 3 give none, even when a source nickname is
        // present.
        QCOMPARE(overwriteChipText(account(1, 1, 0, QString())), std::optional<QString>());
        QCOMPARE(overwriteChipText(account(1, 3, 0, QStringLiteral("甲"))), std::optional<QString>());
    }

    void readinessSummary()
    {
        // The last number is derived and not passed in: 12 - 5 = 7.
        QCOMPARE(readinessSummaryText(12, 5), QStringLiteral("12 个 · 齐活 5 · 待处理 7"));
        QCOMPARE(readinessSummaryText(0, 0), QStringLiteral("0 个 · 齐活 0 · 待处理 0"));
    }
};

TESSARAN_TEST_MAIN(TestAccountsTexts)
#include "tst_accountstexts.moc"
