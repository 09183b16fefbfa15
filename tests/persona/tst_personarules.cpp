/*
 * Checks the pure rules that turn a bench or account record into prices, labels and choices; no
 * widget, service or event loop takes part. Most cases are tables: a _data slot fills typed
 * columns, and the slot of the same name fetches one row and compares the rule's answer with it.
 * Records come from one helper, which sets just the fields these rules are tested on. Optional
 * fields matter throughout, because an absent status, refund flag or fan count has its own
 * expected result. The tests share no state, so they can run in any order.
 */
#include "persona/PersonaRules.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

// The nickname is derived from the id, so id 1 gives "对标1", which the picker texts below rely on.
// Leaving status out means an account without a state, which is a different input from status 1.
BenchAccount bench(quint64 id, std::optional<qint64> status, std::optional<bool> refunded = std::nullopt,
                   std::optional<qint64> fans = std::nullopt)
{
    BenchAccount b;
    b.id = id;
    b.nickname = QStringLiteral("对标") + QString::number(id);
    b.benchStatus = status;
    b.benchRefunded = refunded;
    b.fansCount = fans;
    return b;
}

using Segments = QList<BenchSubtitleSegment>;
using Tone = BenchSubtitleTone;

} // namespace

class TestPersonaRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Of the states listed here, only status 3 yields a render; analysed and absent states give an
    // empty optional. The refund flag then picks the wording, and the free switch changes only the
    // refunded case: its price goes from "200 词元" to "免费" and its last flag from true to false.
    void failureRender_data()
    {
        QTest::addColumn<BenchAccount>("bench");
        QTest::addColumn<bool>("free");
        QTest::addColumn<std::optional<BenchFailureRender>>("expected");
        QTest::newRow("analysed") << bench(1, 2) << false << std::optional<BenchFailureRender>();
        QTest::newRow("no state") << bench(1, std::nullopt) << false << std::optional<BenchFailureRender>();
        QTest::newRow("refunded priced") << bench(1, 3, true) << false
                                         << std::optional(BenchFailureRender{QStringLiteral(" · 已退回 200 词元"), std::nullopt,
                                                                             QStringLiteral("重新分析"), QStringLiteral("200 词元"), true});
        QTest::newRow("refunded free") << bench(1, 3, true) << true
                                       << std::optional(BenchFailureRender{QStringLiteral(" · 已退回 200 词元"), std::nullopt,
                                                                           QStringLiteral("重新分析"), QStringLiteral("免费"), false});
        // An unset refund flag counts as not refunded. This row runs with free on and still
        // expects "不重复扣费", so the unrefunded wording wins over "免费".
        QTest::newRow("not refunded") << bench(1, 3) << true
                                      << std::optional(BenchFailureRender{std::nullopt, QStringLiteral("失败,可免费重试"),
                                                                          QStringLiteral("重试"), QStringLiteral("不重复扣费"), false});
    }

    void failureRender()
    {
        QFETCH(BenchAccount, bench);
        QFETCH(bool, free);
        QFETCH(std::optional<BenchFailureRender>, expected);
        QCOMPARE(benchFailureRender(bench, free), expected);
    }

    void subtitleAndStatus_data()
    {
        QTest::addColumn<BenchAccount>("bench");
        QTest::addColumn<Segments>("segments");
        QTest::addColumn<QString>("status");
        // Fan counts from ten thousand are shortened: 12000 becomes "1.2万粉". The analysed case is
        // one muted segment, while the other states split off a coloured one.
        QTest::newRow("analysed") << bench(1, 2, std::nullopt, 12000) << Segments{{QStringLiteral("1.2万粉 · 已分析"), Tone::muted}}
                                  << QStringLiteral("已分析");
        // Both optionals are absent: the missing fan count is shown as 0 and the missing status
        // reads as still running, not as failed.
        QTest::newRow("no state, no fans")
            << bench(1, std::nullopt)
            << Segments{{QStringLiteral("0粉 · "), Tone::muted}, {QStringLiteral("分析中 通常 5 分钟内"), Tone::warning}}
            << QStringLiteral("分析中");
        QTest::newRow("failed") << bench(1, 3, false, 5)
                                << Segments{{QStringLiteral("5粉 · "), Tone::muted}, {QStringLiteral("分析失败"), Tone::danger}}
                                << QStringLiteral("分析失败·可免费重试");
        // The refund adds a third segment to the subtitle and swaps the status suffix from "可免费重试"
        // to "已退款", so the two functions must agree on the flag.
        QTest::newRow("failed refunded") << bench(1, 3, true, 5)
                                         << Segments{{QStringLiteral("5粉 · "), Tone::muted},
                                                     {QStringLiteral("分析失败"), Tone::danger},
                                                     {QStringLiteral(" · 已退回 200 词元"), Tone::muted}}
                                         << QStringLiteral("分析失败·已退款");
    }

    void subtitleAndStatus()
    {
        QFETCH(BenchAccount, bench);
        QFETCH(Segments, segments);
        QFETCH(QString, status);
        QCOMPARE(benchSubtitleSegments(bench), segments);
        QCOMPARE(benchStatusText(bench), status);
    }

    void selectability_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<std::optional<qint64>>("state");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<std::optional<QString>>("caption");
        // The caption promises that the row becomes selectable once analysis ends, so it belongs
        // to absent and running states only. A failed bench in mode 2 is blocked as well but
        // expects no caption.
        const auto analysing = std::optional<QString>(QStringLiteral("分析中,完成后可选"));
        QTest::newRow("own, analysed") << 0 << std::optional<qint64>(2) << false << false << std::optional<QString>();
        QTest::newRow("borrow, analysing") << 1 << std::optional<qint64>() << true << false << std::optional<QString>();
        QTest::newRow("borrow, failed") << 1 << std::optional<qint64>(3) << true << false << std::optional<QString>();
        QTest::newRow("bench, analysed") << 2 << std::optional<qint64>(2) << true << false << std::optional<QString>();
        QTest::newRow("bench, no state") << 2 << std::optional<qint64>() << false << true << analysing;
        QTest::newRow("bench, running") << 2 << std::optional<qint64>(1) << false << true << analysing;
        QTest::newRow("bench, failed") << 2 << std::optional<qint64>(3) << false << true << std::optional<QString>();
    }

    void selectability()
    {
        QFETCH(int, mode);
        QFETCH(std::optional<qint64>, state);
        QFETCH(bool, selectable);
        QFETCH(bool, blocked);
        QFETCH(std::optional<QString>, caption);
        // Blocked is not the negation of selectable: in mode 0 an analysed bench is neither, and
        // in mode 1 a failed bench is selectable and not blocked. Both have to be checked for each
        // row.
        const auto b = bench(1, state);
        QCOMPARE(isBenchSelectable(mode, b), selectable);
        QCOMPARE(isBenchBlocked(mode, b), blocked);
        QCOMPARE(benchBlockedCaption(mode, b), caption);
    }

    void currentSource()
    {
        // Id 2 appears twice with different states, which shows that the lookup takes the first
        // match and that pending rows are counted by state, not by id.
        const QList<BenchAccount> benches{bench(1, 1), bench(2, 2), bench(2, 1)};
        QCOMPARE(currentSourceBench(1, std::nullopt, benches), std::optional<BenchAccount>());
        QCOMPARE(currentSourceBench(1, 1, benches)->id, quint64(1));
        // The same running bench is found in mode 1 but not in mode 2, where a source must be
        // analysed first.
        QCOMPARE(currentSourceBench(2, 1, benches), std::optional<BenchAccount>());
        QCOMPARE(currentSourceBench(2, 2, benches)->benchStatus, std::optional<qint64>(2)); // first match
        QCOMPARE(currentSourceBench(1, 9, benches), std::optional<BenchAccount>());
        QCOMPARE(sourcePickerText(1, benches.first()), QStringLiteral("借自 @对标1"));
        QCOMPARE(sourcePickerText(2, benches.at(1)), QStringLiteral("对标2"));
        QCOMPARE(sourcePickerText(1, std::nullopt), QString());
        QCOMPARE(sourcePickerText(2, std::nullopt), QStringLiteral("选一个已加且分析完成的对标(分析中的暂不可选)"));
        // The rows with status 1 are the first and the third; the analysed one is left out, which
        // makes 2.
        QCOMPARE(pendingBenches(benches).size(), 2);
    }

    void addPrice()
    {
        SearchedUser user;
        user.userId = QStringLiteral("sec-1");
        auto failed = bench(1, 3);
        failed.secUserId = QStringLiteral("sec-1");
        // The add is free because a failed, unrefunded bench has the same secUserId as the
        // searched user. A refund ends that, since the retry is then charged, unless the last
        // argument makes adding free for everyone.
        QVERIFY(benchAddIsFree(user, {failed}, false));
        failed.benchRefunded = true;
        QVERIFY(!benchAddIsFree(user, {failed}, false));
        QVERIFY(benchAddIsFree(user, {failed}, true));
        // The refund is taken back so that the differing secUserId is the sole reason for the
        // price to return.
        failed.benchRefunded = false;
        failed.secUserId = QStringLiteral("sec-2");
        QVERIFY(!benchAddIsFree(user, {failed}, false));
        QCOMPARE(benchAddTitle(false, false), QStringLiteral("加为对标 · 200 词元"));
        QCOMPARE(benchAddTitle(true, false), QStringLiteral("加为对标 · 免费"));
        QCOMPARE(benchAddTitle(true, true), QStringLiteral("添加中…"));
    }

    void options()
    {
        TPAccount account;
        // Account states are numbered differently from bench states: here 3 means ready, whereas a
        // bench with 3 has failed.
        account.status = 3;
        account.videoCount = 12;
        auto options = personaOptions(account);
        QCOMPARE(options.size(), 3);
        QVERIFY(options.at(0).selectable);
        QCOMPARE(options.at(0).chip, std::optional<QString>(QStringLiteral("已就绪")));
        QCOMPARE(options.at(0).description, QStringLiteral("从本账号 12 条视频分析得出"));
        account.status = 1;
        // The options are built from the account's values at the time of the call, so they must be
        // rebuilt after the status changes.
        options = personaOptions(account);
        QVERIFY(!options.at(0).selectable);
        QCOMPARE(options.at(0).chip, std::optional<QString>());
        QCOMPARE(options.at(0).description, QStringLiteral("本账号还没完成分析,暂不可选自己的人设"));
        QCOMPARE(options.at(2).chip, std::optional<QString>(QStringLiteral("对标模式")));
    }
};

TESSARAN_TEST_MAIN(TestPersonaRules)
#include "tst_personarules.moc"
