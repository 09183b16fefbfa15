/*
 * Checks the rule functions behind the launch table and its footer directly, with no view, store
 * or back-end: column widths for a given space, a row's status and estimate texts, when its
 * include check can be used, and the footer's counts, balance line and recharge button. makeRow()
 * builds the input rows. The _data functions fill QTest tables whose columns the matching test
 * reads by name with QFETCH, so a column's name and type must agree on both sides.
 */
#include "support/TestMain.h"
#include "video/LaunchFooterRules.h"
#include "video/LaunchRowRules.h"

#include <QTest>

using Row = VideoLaunchStore::Row;
using SubmitState = VideoLaunchStore::SubmitState;

// Declared so that these types can be columns of a QTest data table, as addColumn<RefState>() and
// its like need.
Q_DECLARE_METATYPE(LaunchColumnWidths)
Q_DECLARE_METATYPE(RefState)
Q_DECLARE_METATYPE(VideoLaunchStore::SubmitState)

namespace {

// Leaves check at its default; columnWidths() compares that one with a fixed 22.
LaunchColumnWidths widths(qreal account, qreal avatar, qreal ref, qreal est, qreal copyMin)
{
    LaunchColumnWidths w;
    w.account = account;
    w.avatar = avatar;
    w.ref = ref;
    w.est = est;
    w.copyMin = copyMin;
    return w;
}

// The defaults give a six-second row with a digital human, unticked. The pre-charge is derived at
// 10 a second, so 8 seconds cost 80 and no case can pass an amount that disagrees with its length.
Row makeRow(RefState ref, SubmitState submit, int seconds = 6, quint64 avatarId = 11, bool included = false)
{
    Row row;
    row.copyId = 1;
    row.refState = ref;
    row.submit = submit;
    row.seconds = seconds;
    row.preCharge = seconds * 10;
    row.prefs.avatarId = avatarId;
    row.included = included;
    return row;
}

} // namespace

class TestLaunchRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnWidths_data()
    {
        QTest::addColumn<qreal>("available");
        QTest::addColumn<LaunchColumnWidths>("expected");
        // At full width these five columns and the 22 of the check add up to 934, at the narrowest
        // to 689. Both leave 50 of the available 984 and 739, a part that does not shrink.
        const LaunchColumnWidths full = widths(190, 175, 235, 112, 200);
        const LaunchColumnWidths narrow = widths(140, 135, 180, 92, 120);
        QTest::newRow("wide") << qreal(1400) << full;
        QTest::newRow("exactly full") << qreal(984) << full;
        // 861.5 lies midway between 739 and 984, so the columns are midway too: account is (140 +
        // 190) / 2 = 165.
        QTest::newRow("half way") << qreal(861.5) << widths(165, 155, 207.5, 102, 160);
        QTest::newRow("narrowest point") << qreal(739) << narrow;
        // Below 739 the widths stop shrinking, also for a zero or negative space.
        QTest::newRow("below") << qreal(500) << narrow;
        QTest::newRow("zero") << qreal(0) << narrow;
        QTest::newRow("negative") << qreal(-80) << narrow;
    }

    void columnWidths()
    {
        QFETCH(qreal, available);
        QFETCH(LaunchColumnWidths, expected);
        const LaunchColumnWidths got = fitColumnWidths(available);
        QCOMPARE(got.check, qreal(22));
        QCOMPARE(got.account, expected.account);
        QCOMPARE(got.avatar, expected.avatar);
        QCOMPARE(got.ref, expected.ref);
        QCOMPARE(got.est, expected.est);
        QCOMPARE(got.copyMin, expected.copyMin);
    }

    void statusText_data()
    {
        QTest::addColumn<RefState>("ref");
        QTest::addColumn<SubmitState>("submit");
        QTest::addColumn<quint64>("avatarId");
        QTest::addColumn<bool>("included");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        const RefState ready = RefState::ready(QStringLiteral("参考视频 · 开箱"));
        // A submitted row says so even with no reference and no digital human: the submit state is
        // looked at before what the row lacks.
        QTest::newRow("done") << RefState::missing() << SubmitState::done("t1") << quint64(0) << false << 6 << "已提交";
        QTest::newRow("insufficient, plain digits")
            << ready << SubmitState::insufficient(12345) << quint64(11) << true << 6 << "词元不足,还差 12345";
        // The message is trimmed at both ends before it is joined on. In the next case nothing is
        // left of it, and the separator goes as well.
        QTest::newRow("failed with message")
            << ready << SubmitState::failed(" 账号异常\n") << quint64(11) << true << 6 << "提交失败 · 账号异常";
        QTest::newRow("failed with blanks") << ready << SubmitState::failed(" \n\t ") << quint64(11) << true << 6
                                            << "提交失败";
        QTest::newRow("submitting") << ready << SubmitState::submitting() << quint64(11) << true << 6 << "提交中";
        // The stored message is not shown here; a fixed text tells the user that the row is not
        // sent again for now.
        QTest::newRow("lost answer being checked") << ready << SubmitState::checking("网络异常,请重试") << quint64(11) << true
                                                   << 6 << "结果核对中 · 回执丢失,查清前不重复提交";
        QTest::newRow("ticked") << ready << SubmitState() << quint64(11) << true << 6 << "已勾选";
        QTest::newRow("tickable") << ready << SubmitState() << quint64(11) << false << 6 << "可勾选";
        // Four seconds are too short to tick, yet this text does not say so: includeRule() covers
        // the check and estimateLines() the explanation.
        QTest::newRow("short copy still tickable text") << ready << SubmitState() << quint64(11) << false << 4
                                                        << "可勾选";
        QTest::newRow("no digital human") << ready << SubmitState() << quint64(0) << false << 6 << "未设默认数字人";
        QTest::newRow("reference failed") << RefState::failed("坏链接") << SubmitState() << quint64(11) << false << 6
                                          << "参考素材处理失败";
        QTest::newRow("preparing") << RefState::preparing() << SubmitState() << quint64(11) << false << 6
                                   << "素材准备中";
        // Both the reference and the digital human are lacking here, and the reference is the one
        // named.
        QTest::newRow("missing") << RefState::missing() << SubmitState() << quint64(0) << false << 6 << "缺参考";
    }

    void statusText()
    {
        QFETCH(RefState, ref);
        QFETCH(SubmitState, submit);
        QFETCH(quint64, avatarId);
        QFETCH(bool, included);
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(rowStatusText(makeRow(ref, submit, seconds, avatarId, included)), text);
    }

    void includeRule_data()
    {
        QTest::addColumn<RefState>("ref");
        QTest::addColumn<SubmitState>("submit");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<quint64>("avatarId");
        QTest::addColumn<bool>("submitting");
        QTest::addColumn<bool>("enabled");
        const RefState ready = RefState::ready(QStringLiteral("参考视频"));
        // Five seconds is the shortest length accepted; the 4 seconds case below shows the other
        // side of the limit.
        QTest::newRow("eligible idle") << ready << SubmitState() << 5 << quint64(11) << false << true;
        QTest::newRow("store submitting") << ready << SubmitState() << 5 << quint64(11) << true << false;
        QTest::newRow("done") << ready << SubmitState::done("t") << 6 << quint64(11) << false << false;
        // The check of a short or failed row is off, although footerCountsOfRows() still counts
        // such a row as submittable when it is ticked.
        QTest::newRow("insufficient") << ready << SubmitState::insufficient(3) << 6 << quint64(11) << false << false;
        QTest::newRow("failed") << ready << SubmitState::failed("x") << 6 << quint64(11) << false << false;
        QTest::newRow("being checked") << ready << SubmitState::checking("x") << 6 << quint64(11) << false << false;
        QTest::newRow("4 seconds") << ready << SubmitState() << 4 << quint64(11) << false << false;
        QTest::newRow("no digital human") << ready << SubmitState() << 6 << quint64(0) << false << false;
        QTest::newRow("preparing") << RefState::preparing() << SubmitState() << 6 << quint64(11) << false << false;
    }

    void includeRule()
    {
        QFETCH(RefState, ref);
        QFETCH(SubmitState, submit);
        QFETCH(int, seconds);
        QFETCH(quint64, avatarId);
        QFETCH(bool, submitting);
        QFETCH(bool, enabled);
        QCOMPARE(rowIncludeEnabled(makeRow(ref, submit, seconds, avatarId), submitting), enabled);
    }

    void estimateLines_data()
    {
        QTest::addColumn<SubmitState>("submit");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("5 seconds") << SubmitState() << 5 << "≈ 50" << "5秒 × 10 词元";
        // 1234 seconds at 10 give 12340. The amount is grouped by thousands, the seconds are not.
        QTest::newRow("grouped amount") << SubmitState() << 1234 << "≈ 12,340" << "1234秒 × 10 词元";
        QTest::newRow("4 seconds") << SubmitState() << 4 << "文案不足 5 秒" << "回审核台编辑加长后可用";
        QTest::newRow("submitting") << SubmitState::submitting() << 6 << "" << "提交中";
        QTest::newRow("done") << SubmitState::done("t") << 200 << "已提交" << "预扣 2,000 词元";
        QTest::newRow("insufficient") << SubmitState::insufficient(12345) << 6 << "词元不足" << "还差 12,345";
        // The message comes out as it went in, blanks included, whereas rowStatusText() trims it.
        QTest::newRow("failed keeps blanks") << SubmitState::failed("   ") << 6 << "提交失败" << "   ";
        QTest::newRow("being checked") << SubmitState::checking("网络异常,请重试") << 6 << "结果核对中" << "查清前不重复提交";
    }

    void estimateLines()
    {
        QFETCH(SubmitState, submit);
        QFETCH(int, seconds);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const LaunchEstimateLines lines = rowEstimateLines(makeRow(RefState::ready("r"), submit, seconds));
        QCOMPARE(lines.first, first);
        QCOMPARE(lines.second, second);
    }

    void footerTexts()
    {
        QCOMPARE(footerCountsText(0, 0, 0, 0), QStringLiteral("0 条可提交 · 0 条素材准备中 · 0 条缺参考待补"));
        // The fourth part appears once a reference has failed; with a count of 0, as above, it is
        // left out. Counts are not grouped, while amounts are.
        QCOMPARE(footerCountsText(1234, 1, 2, 2),
                 QStringLiteral("1234 条可提交 · 1 条素材准备中 · 2 条缺参考待补 · 2 条素材处理失败"));
        QCOMPARE(footerTotalText(0), QStringLiteral("≈ 0 词元"));
        QCOMPARE(footerTotalText(12340), QStringLiteral("≈ 12,340 词元"));
        QCOMPARE(submitButtonText(false, false), QStringLiteral("提交批次 · 开始生成"));
        QCOMPARE(submitButtonText(false, true), QStringLiteral("正在核对实时余额…"));
        // With both flags set, the running submit wins over the balance check.
        QCOMPARE(submitButtonText(true, true), QStringLiteral("提交中…"));
    }

    // The footer counts what can go (ticked, neither done nor on its way
    // nor being checked) with its pre-charge, and the rows' reference and
    // credit troubles, ticked or not.
    void footerCountsOfRows()
    {
        QCOMPARE(footerCounts({}), LaunchFooterCounts());
        const QList<Row> rows{
            makeRow(RefState::ready("r"), SubmitState::idle(), 6, 11, true),
            makeRow(RefState::ready("r"), SubmitState::failed("x"), 8, 11, true),
            makeRow(RefState::ready("r"), SubmitState::insufficient(30), 10, 11, true),
            makeRow(RefState::ready("r"), SubmitState::done("t"), 6, 11, true),
            makeRow(RefState::ready("r"), SubmitState::submitting(), 6, 11, true),
            makeRow(RefState::ready("r"), SubmitState::checking("lost"), 6, 11, true),
            makeRow(RefState::ready("r"), SubmitState::unverified("lost"), 6, 11, true),
            makeRow(RefState::ready("r"), SubmitState::idle(), 6, 11, false),
            makeRow(RefState::preparing(), SubmitState::idle()),
            makeRow(RefState::missing(), SubmitState::insufficient(0)),
            makeRow(RefState::failed("坏了"), SubmitState::idle()),
        };
        // Three ticked rows can go: idle at 6 seconds, failed at 8 and short at 10, which makes 60
        // + 80 + 100 = 240. The unticked idle row differs from the first in its tick alone and
        // adds nothing.
        LaunchFooterCounts expected;
        expected.submittable = 3;
        expected.total = 60 + 80 + 100;
        expected.preparing = 1;
        expected.missing = 1;
        expected.failed = 1;
        // Counts the ticked short row and the unticked one without a reference, whose shortage of
        // 0 still makes it insufficient. That second row is counted under missing too.
        expected.insufficient = 2;
        QCOMPARE(footerCounts(rows), expected);
    }

    void balanceLine_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << qint64(1200) << qint64(1500) << false << "余额 1,200 · 还差 300";
        QTest::newRow("enough") << qint64(2000) << qint64(1500) << false << "余额 2,000 · 足够";
        QTest::newRow("equal is enough") << qint64(1500) << qint64(1500) << false << "余额 1,500 · 足够";
        // The amounts are those of the first case, but while the live balance is being read no
        // shortage is named.
        QTest::newRow("checking") << qint64(1200) << qint64(1500) << true << "正在核对实时余额…";
    }

    void balanceLine()
    {
        QFETCH(qint64, balance);
        QFETCH(qint64, total);
        QFETCH(bool, checking);
        QFETCH(QString, text);
        QCOMPARE(balanceLineText(balance, total, checking), text);
    }

    void rechargeRule_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("insufficient");
        QTest::addColumn<bool>("shows");
        QTest::newRow("short") << qint64(1200) << qint64(1500) << 0 << true;
        QTest::newRow("enough") << qint64(2000) << qint64(1500) << 0 << false;
        QTest::newRow("equal") << qint64(1500) << qint64(1500) << 0 << false;
        QTest::newRow("total 0, balance 0") << qint64(0) << qint64(0) << 0 << false;
        QTest::newRow("total 1, balance 0") << qint64(0) << qint64(1) << 0 << true;
        // -1 stands for an unknown balance and is not compared with the total, or it would look
        // short of 1500. A row already found short shows the button all the same, as the last case
        // has it.
        QTest::newRow("unknown balance") << qint64(-1) << qint64(1500) << 0 << false;
        QTest::newRow("a row was short") << qint64(-1) << qint64(0) << 1 << true;
    }

    void rechargeRule()
    {
        QFETCH(qint64, balance);
        QFETCH(qint64, total);
        QFETCH(int, insufficient);
        QFETCH(bool, shows);
        QCOMPARE(footerShowsRecharge(balance, total, insufficient), shows);
    }
};

TESSARAN_TEST_MAIN(TestLaunchRules)
#include "tst_launchrules.moc"
