/*
 * Checks the plain functions that turn a copy's text into a cost and the ones that build the
 * page's wording. Text is reduced to a count of spoken characters, the count to seconds, and the
 * seconds to segments and credits; `affordablePrefix` then tells how many leading rows a balance
 * covers. The remaining tests cover account names, reference labels and notices, mainly where a
 * name or message is empty, blank or absent. No server or store is involved, so the tests are
 * independent of each other and of their order.
 */
#include "accounts/TPAccount.h"
#include "support/TestMain.h"
#include "videolaunch/LaunchArithmetic.h"
#include "videolaunch/LaunchTexts.h"

#include <QTest>

// A slot ending in `_data` fills the table for the slot without the suffix, which Qt Test then
// runs once per row. QFETCH finds columns by name and type, so the two slots must agree on both.
class TestLaunchTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spokenCharCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");

        QTest::newRow("stage direction in full-width brackets") << QStringLiteral("（笑）大家好") << 3;
        // A closing bracket with nothing open must not push the depth below 0, or the characters
        // after it would be miscounted. Here all 3 + 2 characters count.
        QTest::newRow("unmatched closing bracket is ignored") << QStringLiteral("大家好）你好") << 5;
        QTest::newRow("ASCII angle brackets are brackets") << QStringLiteral("<a>b") << 1;
        QTest::newRow("unclosed bracket skips the rest") << QStringLiteral("大家好（未闭合") << 3;
        QTest::newRow("punctuation only") << QStringLiteral("，。！？、；：…—～·") << 0;
        QTest::newRow("ASCII punctuation and spaces") << QStringLiteral(" ,.!?;:'\"-_ \t\n") << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("whitespace only, ideographic space too") << QStringLiteral(" \u3000\u00A0\n") << 0;
        QTest::newRow("bracketed text only") << QStringLiteral("【旁白】《书名》「引」『号』[x]{y}｛z｝") << 0;
        // Only the depth matters, not the kind: `(` and `【` raise it to 2, `)` lowers it to 1, so
        // d is still inside, and `】` brings it back to 0. That leaves a and e.
        QTest::newRow("nested brackets of mixed kinds") << QStringLiteral("a(b【c)d】e") << 2;
        // Symbols such as + and $ count, unlike punctuation; only the three spaces drop out, which
        // leaves 10.
        QTest::newRow("letters, digits and symbols count") << QStringLiteral("AI 2024 +1 $5") << 10;
        QTest::newRow("spoken-text marks") << QStringLiteral("好〜好＿好﹏") << 3;
        // Counts Unicode scalars, not QChars: 1 for the character, 1 for the emoji and 2 for the
        // flag's pair of regional indicators. The string's `size()` would be 7.
        QTest::newRow("an emoji is one scalar, a flag two") << QStringLiteral("好😀🇨🇳") << 4;
        QTest::newRow("a closing bracket at depth 0 then a bracket span") << QStringLiteral("）（旁白）你") << 1;
    }

    void spokenCharCount()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        // The `::` is needed because the slot of the same name hides the free function inside the
        // class.
        QCOMPARE(::spokenCharCount(text), expected);
    }

    void secondsFromChars_data()
    {
        QTest::addColumn<int>("chars");
        QTest::addColumn<int>("seconds");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("7") << 7 << 1;
        // Seven characters make a second and any rest is rounded up, so 7 gives 1 and 8 gives 2.
        // The table sits on both sides of such a step, also at 28 and 29.
        QTest::newRow("8") << 8 << 2;
        QTest::newRow("28") << 28 << 4;
        QTest::newRow("29") << 29 << 5;
    }

    void secondsFromChars()
    {
        QFETCH(int, chars);
        QFETCH(int, seconds);
        QCOMPARE(spokenSeconds(chars), seconds);
    }

    void segmentsAndCredits_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("segments");
        QTest::addColumn<int>("credits");
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("1") << 1 << 1 << 10;
        QTest::newRow("14") << 14 << 1 << 140;
        // A segment holds up to 14 seconds, so 15 needs a second one. Credits follow the seconds
        // at 10 each, not the segments: 15 seconds cost 150, not two full segments' 280.
        QTest::newRow("15") << 15 << 2 << 150;
        QTest::newRow("28") << 28 << 2 << 280;
        QTest::newRow("29") << 29 << 3 << 290;
    }

    void segmentsAndCredits()
    {
        QFETCH(int, seconds);
        QFETCH(int, segments);
        QFETCH(int, credits);
        QCOMPARE(segmentCount(seconds), segments);
        QCOMPARE(preChargeCredits(seconds), credits);
    }

    void estimateOfATextWithoutSpokenCharactersIsZero()
    {
        // Bracketed text, full stops and spaces all count as nothing, so the result equals a
        // default estimate, with no minimum charge.
        QCOMPARE(spokenEstimate(QStringLiteral("（只有舞台说明）。。 ")), SpokenEstimate{});
        const SpokenEstimate e = spokenEstimate(QString(29, QChar(0x4E00)));
        // 29 characters last 5 seconds, which fit in 1 segment and cost 50 credits.
        QCOMPARE(e, (SpokenEstimate{29, 5, 1, 50}));
    }

    void affordablePrefix_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<QList<int>>("preCharges");
        QTest::addColumn<int>("expected");
        // 60 leaves 40, too little for 50. The third row's 10 would fit but is not tried, as rows
        // are taken strictly in order.
        QTest::newRow("stops at the first row that does not fit") << qint64(100) << QList<int>{60, 50, 10} << 1;
        QTest::newRow("exactly the balance") << qint64(110) << QList<int>{60, 50, 10} << 2;
        QTest::newRow("all fit") << qint64(1000) << QList<int>{60, 50, 10} << 3;
        QTest::newRow("balance unknown") << qint64(-1) << QList<int>{10} << 0;
        // A balance of 0 affords nothing, even a row that costs 0.
        QTest::newRow("balance 0") << qint64(0) << QList<int>{0} << 0;
        // The negative cost is taken as 0, so the 50 after it uses up the balance exactly.
        QTest::newRow("negative pre-charge counts as 0") << qint64(50) << QList<int>{-20, 50} << 2;
        QTest::newRow("no rows") << qint64(50) << QList<int>{} << 0;
    }

    void affordablePrefix()
    {
        QFETCH(qint64, balance);
        QFETCH(QList<int>, preCharges);
        QFETCH(int, expected);
        QCOMPARE(::affordablePrefix(balance, preCharges), expected);
    }

    void accountNames_data()
    {
        QTest::addColumn<bool>("inRoster");
        QTest::addColumn<QString>("rosterName");
        QTest::addColumn<std::optional<QString>>("historyName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("roster nickname wins") << true << QStringLiteral("花花") << std::optional<QString>(QStringLiteral("旧名"))
                                              << QStringLiteral("花花");
        QTest::newRow("empty roster nickname falls back to history")
            << true << QString() << std::optional<QString>(QStringLiteral("旧名")) << QStringLiteral("旧名");
        // The account is passed as a null pointer here, so the name can only come from the
        // history.
        QTest::newRow("not in roster") << false << QString() << std::optional<QString>(QStringLiteral("旧名"))
                                       << QStringLiteral("旧名");
        QTest::newRow("no name anywhere") << false << QString() << std::optional<QString>() << QStringLiteral("账号 42");
        // An empty history name is treated like a missing one, so the label made from the id is
        // used in both cases.
        QTest::newRow("empty history name") << true << QString() << std::optional<QString>(QString())
                                            << QStringLiteral("账号 42");
    }

    void accountNames()
    {
        QFETCH(bool, inRoster);
        QFETCH(QString, rosterName);
        QFETCH(std::optional<QString>, historyName);
        QFETCH(QString, expected);
        TPAccount account;
        account.id = 42;
        account.nickname = rosterName;
        QCOMPARE(accountDisplayName(42, inRoster ? &account : nullptr, historyName), expected);
    }

    void referenceLabels()
    {
        QCOMPARE(referenceVideoLabel(QStringLiteral("开箱")), QStringLiteral("参考视频 · 开箱"));
        // An empty name and an absent one give the same bare label, without a dangling separator.
        QCOMPARE(referenceVideoLabel(QString()), QStringLiteral("参考视频"));
        QCOMPARE(referenceVideoLabel(std::nullopt), QStringLiteral("参考视频"));
        QCOMPARE(referenceSceneLabel(QStringLiteral("客厅")), QStringLiteral("参考场景 · 客厅"));
        QCOMPARE(referenceSceneLabel(QString()), QStringLiteral("参考场景"));
        QCOMPARE(referenceSceneLabel(std::nullopt), QStringLiteral("参考场景"));
    }

    void noAvatarNoticeText()
    {
        QCOMPARE(noAvatarNotice(2, 5),
                 QStringLiteral("2 个账号还没设默认数字人,这 5 条已跳过不提交(提交上去也会被退回,不扣词元) · "
                                "点该行「形象 · 声音」格就能现设"));
        // Large counts are written as plain digits, with no grouping separator.
        QVERIFY(noAvatarNotice(1200, 3400).startsWith(QStringLiteral("1200 个账号")));
        QVERIFY(noAvatarNotice(1200, 3400).contains(QStringLiteral("这 3400 条")));
    }

    void refFailureTitleText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The name is trimmed before it is joined on; one that is blank after trimming drops the
        // separator as well.
        QTest::newRow("name") << QStringLiteral("  花花\n") << QStringLiteral("参考素材处理失败 · 花花");
        QTest::newRow("blank") << QStringLiteral(" \n\t") << QStringLiteral("参考素材处理失败");
        QTest::newRow("empty") << QString() << QStringLiteral("参考素材处理失败");
    }

    void refFailureTitleText()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(refFailureTitle(name), expected);
    }

    void refFailureBodyText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("others");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty message, no other rows")
            << QString() << 0 << QStringLiteral("链接视频拉取失败(可能已删除或限流)。这条先没提交。");
        QTest::newRow("message and three other rows")
            << QStringLiteral(" 视频已删除 ") << 3 << QStringLiteral("视频已删除。这条先没提交,其余 3 条不受影响。");
        QTest::newRow("a message ending in 。 gets another")
            << QStringLiteral("失败了。") << 1 << QStringLiteral("失败了。。这条先没提交,其余 1 条不受影响。");
        // A blank message falls back to the default reason just as an empty one does, and a count
        // below 0 leaves out the clause about the other rows, as 0 does.
        QTest::newRow("blank message, negative count")
            << QStringLiteral("\n ") << -2 << QStringLiteral("链接视频拉取失败(可能已删除或限流)。这条先没提交。");
    }

    void refFailureBodyText()
    {
        QFETCH(QString, message);
        QFETCH(int, others);
        QFETCH(QString, expected);
        QCOMPARE(refFailureBody(message, others), expected);
    }
};

TESSARAN_TEST_MAIN(TestLaunchTexts)
#include "tst_launchtexts.moc"
