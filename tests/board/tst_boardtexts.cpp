#include "board/BoardConfirm.h"
#include "board/BoardTexts.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

SegStatus seg(qint64 index, const QString &status, qint64 retry = 0, const QString &error = {})
{
    SegStatus segment;
    segment.segIndex = index;
    segment.status = status;
    segment.retryCount = retry;
    segment.errorMsg = error;
    return segment;
}

BatchItem batch(quint64 id, const QString &name)
{
    BatchItem item;
    item.id = id;
    item.name = name;
    return item;
}

} // namespace

class TestBoardTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titles()
    {
        const QList<BatchItem> batches{batch(3, "  六月口播 "), batch(4, "   ")};
        QCOMPARE(batchTitle(0, batches), QStringLiteral("全部任务"));
        QCOMPARE(batchTitle(3, batches), QStringLiteral("六月口播"));
        QCOMPARE(batchTitle(4, batches), QStringLiteral("全部任务"));
        QCOMPARE(batchTitle(9, batches), QStringLiteral("全部任务"));
        TaskListItem row;
        row.batchName = " \n";
        QCOMPARE(batchLabel(row), QStringLiteral("未分批"));
        row.batchName = " A批 ";
        QCOMPARE(batchLabel(row), QStringLiteral("A批"));
        QCOMPARE(joinedTitle(" 头 ", " 尾 ", true), QStringLiteral("头 · 「尾」"));
        QCOMPARE(joinedTitle(" 头 ", " 尾 ", false), QStringLiteral("头 · 尾"));
        QCOMPARE(joinedTitle("", "尾", true), QStringLiteral("「尾」"));
        QCOMPARE(joinedTitle("头", "  ", true), QStringLiteral("头"));
        QCOMPARE(failedTitle(" 头 ", " 尾 "), QStringLiteral("这条没成功 · 头「尾」"));
        QCOMPARE(failedTitle("", "尾"), QStringLiteral("这条没成功 · 「尾」"));
        QCOMPARE(failedTitle("头", ""), QStringLiteral("这条没成功 · 头"));
        QCOMPARE(failedTitle("", ""), QStringLiteral("这条没成功"));
    }

    void queue_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("wait");
        QTest::addColumn<QString>("text");
        QTest::newRow("61 s") << qint64(3) << qint64(61) << "排队第 3 位 · 约 2 分钟后开跑";
        QTest::newRow("60 s") << qint64(3) << qint64(60) << "排队第 3 位 · 约 1 分钟后开跑";
        QTest::newRow("no wait") << qint64(3) << qint64(0) << "排队第 3 位 · 等前面的跑完自动开始";
        QTest::newRow("no position") << qint64(0) << qint64(100) << "";
    }

    void queue()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, wait);
        QFETCH(QString, text);
        QCOMPARE(queueText(position, wait), text);
    }

    void progress()
    {
        QCOMPARE(segProgressText(QString("composing"), 4, 6), std::optional<QString>("4/6 段好了 · 合成中"));
        QCOMPARE(segProgressText(std::nullopt, 0, 0), std::nullopt);
        QCOMPARE(segProgressText(std::nullopt, 1, 3), std::optional<QString>("1/3 段好了"));
        QCOMPARE(segProgressText(QString("settled"), 3, 3), std::optional<QString>("已合成"));
        QCOMPARE(remainingSegmentsText("generating", 2, 0), std::optional<QString>("还差 2 段"));
        QCOMPARE(remainingSegmentsText("generating", 2, 7), std::optional<QString>("还差 2 段 · 约 7 分钟"));
        QCOMPARE(remainingSegmentsText("generating", 0, 7), std::nullopt);
        QCOMPARE(remainingSegmentsText("composing", 2, 7), std::nullopt);
        QCOMPARE(compositeFailedText("generating", "boom"), std::nullopt);
        QCOMPARE(compositeFailedText("awaiting_composite", "  "), std::nullopt);
        QCOMPARE(compositeFailedText("awaiting_composite", "ffmpeg exit code 1 at /x"),
                 std::optional<QString>("上次合成没成(平台原因)· 段都还在,可以再点一次合成"));
    }

    void storeTexts()
    {
        const QList<TaskListItem> rows;
        const std::optional<QString> selected = QStringLiteral("1");
        TaskStatus live;
        live.status = "generating";
        live.etaMin = 3;
        live.segments = {seg(0, "succeeded"), seg(1, "generating"), seg(2, "failed"), seg(3, "succeeded")};
        live.segments[2].discarded = true;
        const std::optional<TaskStatus> detail = live;
        const BoardFacts facts{rows, selected, detail};
        QCOMPARE(boardProgressText(facts), std::optional<QString>("2/3 段好了"));
        QCOMPARE(boardRemainingText(facts), std::optional<QString>("还差 1 段 · 约 3 分钟"));
        const std::optional<TaskStatus> none;
        const BoardFacts empty{rows, selected, none};
        QCOMPARE(boardProgressText(empty), std::nullopt);
        QCOMPARE(boardRemainingText(empty), std::nullopt);
    }

    void composite()
    {
        QCOMPARE(compositeFooterNote(CompositeSummary::waiting(2)), QStringLiteral("整批还差 2 条生成完 · 全好后这颗按钮才亮"));
        QCOMPARE(compositeFooterNote(CompositeSummary::ready(3, 1)), QStringLiteral("本批 3 条可合成 · 另 1 条已失败退回，不占这批"));
        QCOMPARE(compositeFooterNote(CompositeSummary::ready(3, 0)), QStringLiteral("本批 3 条全部生成完毕 · 可以一键合成"));
        QCOMPARE(compositeFooterNote(CompositeSummary::composing()), QStringLiteral("本批合成中 · 通常 2 分钟内"));
        QCOMPARE(compositeFooterNote(CompositeSummary::allComposed()), QStringLiteral("本批已全部合成 · 去成片下载拿片"));
        QCOMPARE(compositeFooterNote(CompositeSummary::nothing()), QStringLiteral("本批没有可合成的任务"));
        QCOMPARE(compositeAllTitle(CompositeSummary::waiting(2)), QStringLiteral("本批次全部合成 · 还差 2 条"));
        QCOMPARE(compositeAllTitle(CompositeSummary::ready(3, 1)), QStringLiteral("本批次全部合成(3 条)"));
        QCOMPARE(compositeAllTitle(CompositeSummary::composing()), QString::fromUtf8("合成中\u2026"));
        QCOMPARE(compositeAllTitle(CompositeSummary::allComposed()), QStringLiteral("去成片下载 ›"));
        QCOMPARE(compositeAllTitle(CompositeSummary::nothing()), QStringLiteral("本批次全部合成"));
        QCOMPARE(compositeAllConfirmBody(3, 1250),
                 QStringLiteral("把这批 3 条一起合成？各自按实际秒数 × 10 词元结算，多退少补 · 预计共 ≈ 1,250 词元 · 合成完自动下载并弹通知"));
        QVERIFY(compositeAllConfirmBody(1, 0).contains(QStringLiteral("≈ 0 词元")));
    }

    void failedReason()
    {
        // Index 5 retried 3 times is worse than index 2 retried once.
        const QList<SegStatus> two{seg(0, "succeeded"), seg(2, "failed", 1), seg(5, "failed", 3)};
        QCOMPARE(failedReasonText(two, ""), QStringLiteral("第 3 段免费重试 3 次仍未生成"));
        const QList<SegStatus> equal{seg(5, "failed", 2), seg(2, "failed", 2)};
        QCOMPARE(failedReasonText(equal, ""), QStringLiteral("第 1 段免费重试 2 次仍未生成"));
        QCOMPARE(failedReasonText({seg(0, "failed")}, "x9 error stack"), QStringLiteral("第 1 段没能生成(平台原因)"));
        QCOMPARE(failedReasonText({seg(0, "failed", 0, "素材不合规")}, ""), QStringLiteral("第 1 段没能生成(素材不合规)"));
        QCOMPARE(failedReasonText({}, ""), QStringLiteral("这条任务没能生成完"));
        QCOMPARE(failedReasonText({}, "Internal Server Error"), QStringLiteral("平台原因"));
        QCOMPARE(failedReasonText({}, " 余额不足 "), QStringLiteral("余额不足"));
    }

    void money()
    {
        QCOMPARE(refundText(300, 300), QStringLiteral("300 词元已全额退回"));
        QCOMPARE(refundText(120, 300), QStringLiteral("已退回 120 词元"));
        QCOMPARE(refundText(0, 0), QStringLiteral("这条没有产生扣费"));
        QCOMPARE(refundText(0, 300), QStringLiteral("预扣的词元正在退回"));
        QCOMPARE(refundText(50, 0), QStringLiteral("已退回 50 词元"));
        QCOMPARE(ledgerText(300, 0, 0, 0), QStringLiteral("这条账本:预扣 300 词元 · 合成时按实际秒数结算,多退少补"));
        QCOMPARE(ledgerText(300, 2, 160, 280),
                 QStringLiteral("这条账本:预扣 300 词元 · 已重抽 2 次 +160 词元 · 实扣 280 词元(已按实际秒数结算,多退少补)"));
        QCOMPARE(rerunShortageText(0), QStringLiteral("词元不够,充值后再重跑(这次一分没扣)。"));
        QCOMPARE(rerunShortageText(40), QStringLiteral("词元不够,还差 40 词元,充值后再重跑(这次一分没扣)。"));
    }

    void segmentTexts()
    {
        SegStatus s = seg(0, "succeeded");
        s.regenCount = 5;
        QCOMPARE(segmentStatusText(s), QStringLiteral("已到重抽上限 5/5"));
        s.regenCount = 4;
        QCOMPARE(segmentStatusText(s), QStringLiteral("已完成"));
        s.discarded = true;
        QCOMPARE(segmentStatusText(s), QStringLiteral("已舍弃 · 不进成片"));
        QCOMPARE(segmentStatusText(seg(0, "generating")), QStringLiteral("生成中 · 还需几分钟"));
        QCOMPARE(segmentStatusText(seg(0, "retrying", 2)), QStringLiteral("免费重试中 2/5"));
        QCOMPARE(segmentStatusText(seg(0, "failed")), QStringLiteral("这段没成"));
        QCOMPARE(segmentStatusText(seg(0, "pending")), QStringLiteral("排队中"));

        SegStatus line = seg(0, "x");
        line.line = "  原样 ";
        QCOMPARE(segmentLineText(line), QStringLiteral("  原样 "));
        line.line.clear();
        line.prompt = QStringLiteral("镜头… 完整台词(自然口语化过来人分享风+语速较快+有气口):\" 说的是\"这句\" \"\n");
        QCOMPARE(segmentLineText(line), QStringLiteral("说的是\"这句\""));
        line.prompt = QStringLiteral("完整台词(自然口语化过来人分享风+语速较快+有气口):\"没有收尾");
        QCOMPARE(segmentLineText(line), QStringLiteral("(这段还没有分镜文字)"));
        line.prompt = QStringLiteral("完整台词(自然口语化过来人分享风+语速较快+有气口):\"   \"");
        QCOMPARE(segmentLineText(line), QStringLiteral("(这段还没有分镜文字)"));

        SegStatus d = seg(0, "succeeded");
        d.durationSec = 3;
        QCOMPARE(regenConfirmText(d), QStringLiteral("重抽这段将扣 50 词元,扣了不退。确定重抽?"));
        d.durationSec = 12;
        QCOMPARE(regenPrice(d), 120);
        d.durationSec = 40;
        QCOMPARE(regenPrice(d), 150);
    }

    void compositeOneCaption_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("status");   // "-": no detail
        QTest::addColumn<qint64>("succeeded");
        QTest::addColumn<qint64>("active");
        QTest::addColumn<QString>("caption");
        QTest::newRow("ready") << true << "awaiting_composite" << qint64(4) << qint64(4) << "只合成这一条";
        QTest::newRow("no detail") << false << "-" << qint64(0) << qint64(0) << "只合成这一条(先在左边选一条任务)";
        QTest::newRow("settled") << false << "settled" << qint64(4) << qint64(4) << "只合成这一条(这条已经合成过了)";
        QTest::newRow("composing") << false << "composing" << qint64(4) << qint64(4) << "只合成这一条(合成中 · 拼接中)";
        QTest::newRow("settle_pending") << false << "settle_pending" << qint64(4) << qint64(4) << "只合成这一条(已合成 · 等补扣)";
        QTest::newRow("failed") << false << "failed" << qint64(0) << qint64(4) << "只合成这一条(这条整条失败了)";
        QTest::newRow("cancelled") << false << "cancelled" << qint64(0) << qint64(4) << "只合成这一条(这条已取消)";
        QTest::newRow("analyzing") << false << "analyzing" << qint64(0) << qint64(0) << "只合成这一条(还在拆分中)";
        QTest::newRow("all discarded") << false << "generating" << qint64(0) << qint64(0) << "只合成这一条(这条没有能合成的段)";
        QTest::newRow("one left") << false << "generating" << qint64(3) << qint64(4) << "只合成这一条(还差 1 段)";
        QTest::newRow("not wrapped up") << false << "generating" << qint64(4) << qint64(4) << "只合成这一条(生成还没收尾)";
    }

    void compositeOneCaption()
    {
        QFETCH(bool, ready);
        QFETCH(QString, status);
        QFETCH(qint64, succeeded);
        QFETCH(qint64, active);
        QFETCH(QString, caption);
        const std::optional<QString> s = status == "-" ? std::nullopt : std::optional<QString>(status);
        QCOMPARE(compositeOneTitle(ready, s, succeeded, active), caption);
    }

    void confirmFields()
    {
        const BoardConfirm one = BoardConfirm::compositeOne();
        QCOMPARE(one, (BoardConfirm{"composite-one", "只合成这一条",
                                    "把这条已好的段拼成一条成片,按实际秒数 × 10 词元结算,多退少补;舍弃的段不进成片。",
                                    "开始合成", false, true, 0, true}));
        const BoardConfirm all = BoardConfirm::compositeAll(3, 1250);
        QCOMPARE(all, (BoardConfirm{"composite-all", "本批次全部合成", compositeAllConfirmBody(3, 1250), "确认合成",
                                    false, true, 0, true}));
    }

    void rerun()
    {
        const QString same = QStringLiteral(
            "会用「原来那套参数」(同一篇文案、同一个数字人、同一套场景与服化道)直接重新发起,你不用再选一遍。");
        const QString stageTail = QStringLiteral("\n⚠️ 这条上次是在分镜阶段就失败的,重跑会重新分一次镜,画面风格可能与上次不同。");
        QCOMPARE(rerunConfirmText(QString(28, QChar(0x4F60)), 0, true),
                 QStringLiteral("这条文案只有 4 秒,不足 5 秒,重跑会被服务端直接拒。请回文案审核台把稿子加长,再走「批量发起」重新提交。"));
        QCOMPARE(rerunConfirmText(QString(29, QChar(0x4F60)), 0, true),
                 same + QStringLiteral("\n现在就预扣 50 词元(5 秒 × 10 词元);再失败仍然全额退回。"));
        QCOMPARE(rerunConfirmText(QString(29, QChar(0x4F60)), 0, false),
                 same + QStringLiteral("\n现在就预扣 50 词元(5 秒 × 10 词元);再失败仍然全额退回。") + stageTail);
        QCOMPARE(rerunConfirmText("", 0, true),
                 same + QStringLiteral("\n预扣词元数要等服务端按现价算;再失败仍然全额退回。"));
        QCOMPARE(rerunConfirmText(" ,。 ", 300, false),
                 same + QStringLiteral("\n上次预扣 300 词元,这次按同样口径再预扣一次;再失败仍然全额退回。") + stageTail);
    }
};

TESSARAN_TEST_MAIN(TestBoardTexts)
#include "tst_boardtexts.moc"
