/*
 * Pins the rules and wording of the assets library that need little or no server: row captions and
 * actions, filters, labels, upload limits, and error texts. Most tests are tables in which a _data
 * function feeds rows to the function of the same name, and the texts are compared literally, so
 * changing a wording means changing it here too. The later tests cover the placeholder uploader
 * and follow its errors through a store into the flow's phase. File checks use empty files resized
 * to an exact length, since the size is all that those checks read.
 */
#include "assets/AssetTexts.h"
#include "assets/AssetUploadChecks.h"
#include "assets/AssetsRecords.h"
#include "assets/AssetsStore.h"
#include "assets/UnimplementedAssetsUploader.h"
#include "client/APIError.h"
#include "client/Texts.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "AssetsBackend.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Records, filters, labels, counts and the row texts of the assets library,
// the upload checks and the placeholder uploader.
class TestAssetTexts final : public QObject
{
    Q_OBJECT

private:
    // A row with the given status and a task id, all else at its defaults. The tests then set just
    // the fields the caption depends on.
    static VideoHistoryRow row(const QString &status)
    {
        VideoHistoryRow r;
        r.taskId = QStringLiteral("1");
        r.status = status;
        return r;
    }

    // Sets the length without writing data, so a 50 MB file costs little time. The name ends in
    // .png, but the content is no image. A failure only warns and shows up later in the size
    // checks.
    QString makeFile(qint64 size)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.png").arg(++m_files));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qWarning("cannot make %s", qPrintable(path));
        return path;
    }

    QTemporaryDir m_dir;
    int m_files = 0;

private Q_SLOTS:
    // Statuses 1 to 3 have captions of their own. Any other number and a missing status share the
    // neutral one, so an unfamiliar value from the server reads as a plain portrait scene.
    void standardizeCaption_data()
    {
        // Rows must supply exactly the column's type, which is why each value is wrapped in the
        // optional and not given as a bare number.
        QTest::addColumn<std::optional<qint64>>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("processing") << std::optional<qint64>(1) << QStringLiteral("标准化处理中 · 通常 1 分钟内");
        QTest::newRow("done") << std::optional<qint64>(2) << QStringLiteral("竖版 · 已标准化");
        QTest::newRow("failed") << std::optional<qint64>(3) << QStringLiteral("标准化失败 · 用原图");
        QTest::newRow("0") << std::optional<qint64>(0) << QStringLiteral("竖版");
        QTest::newRow("4") << std::optional<qint64>(4) << QStringLiteral("竖版");
        QTest::newRow("absent") << std::optional<qint64>() << QStringLiteral("竖版");
    }
    void standardizeCaption()
    {
        QFETCH(std::optional<qint64>, status);
        QFETCH(QString, text);
        QCOMPARE(standardizeStatusText(status), text);
    }

    // Each row gives a status with its numbers and the caption and button text expected for them.
    // Done and total matter while generating, the shortage while a settlement is pending, and the
    // refund after a failure.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<std::optional<qint64>>("shortage");
        QTest::addColumn<qint64>("refunded");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("action");
        const std::optional<qint64> none;
        // QTest compares the type of each value with its column, and a plain 2 would be an int.
        // The LL suffix makes the literals match qint64.
        QTest::newRow("generating") << "generating" << 2LL << 5LL << none << 0LL << "生成中 2/5" << "进工作台";
        QTest::newRow("generating 0/0") << "generating" << 0LL << 0LL << none << 0LL << "生成中 0/0" << "进工作台";
        QTest::newRow("composable") << "awaiting_composite" << 0LL << 0LL << none << 0LL << "可合成" << "去合成";
        QTest::newRow("composing") << "composing" << 0LL << 0LL << none << 0LL << "合成中" << "进工作台";
        // A shortage that is not known yet reads as "being checked", instead of showing a
        // misleading zero.
        QTest::newRow("pending checking") << "settle_pending" << 0LL << 0LL << none << 0LL
                                          << "待充值 · 差额核对中" << "进工作台";
        QTest::newRow("pending 120") << "settle_pending" << 0LL << 0LL << std::optional<qint64>(120) << 0LL
                                     << "待充值 · 差 120 词元" << "进工作台";
        // The number is printed without a thousands separator: 1200, not 1,200.
        QTest::newRow("pending 1200") << "settle_pending" << 0LL << 0LL << std::optional<qint64>(1200) << 0LL
                                      << "待充值 · 差 1200 词元" << "进工作台";
        QTest::newRow("settled") << "settled" << 0LL << 0LL << none << 0LL << "已完成" << "打开文件夹";
        QTest::newRow("succeeded") << "succeeded" << 0LL << 0LL << none << 0LL << "已完成" << "打开文件夹";
        QTest::newRow("failed") << "failed" << 0LL << 0LL << none << 0LL << "失败" << "重新发起";
        // The refund is added when there is one, here 35; the row above with 0 shows the bare
        // failure text.
        QTest::newRow("failed refunded") << "failed" << 0LL << 0LL << none << 35LL << "失败 · 已退 35" << "重新发起";
        QTest::newRow("cancelled") << "cancelled" << 0LL << 0LL << none << 0LL << "已取消" << "重新发起";
        QTest::newRow("pending") << "pending" << 0LL << 0LL << none << 0LL << "排队中" << "进工作台";
        QTest::newRow("analyzing") << "analyzing" << 0LL << 0LL << none << 0LL << "排队中" << "进工作台";
        // An unknown status falls back to the queued caption and the workbench action, the same as
        // pending and analyzing.
        QTest::newRow("unknown") << "weird_state" << 0LL << 0LL << none << 0LL << "排队中" << "进工作台";
    }
    void rowTexts()
    {
        QFETCH(QString, status);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(std::optional<qint64>, shortage);
        QFETCH(qint64, refunded);
        QFETCH(QString, caption);
        QFETCH(QString, action);
        VideoHistoryRow r = row(status);
        r.doneCount = done;
        r.totalCount = total;
        r.shortageTokens = shortage;
        r.refundedTokens = refunded;
        QCOMPARE(r.statusText(), caption);
        QCOMPARE(r.actionTitle(), action);
    }

    // Remaining time is rounded up to whole days and does not go below zero. Thus 90 s and 86400 s
    // both give 1, 86401 s gives 2, and a deadline 500 s ago gives 0. Without a deadline there is
    // no number at all.
    void daysLeft_data()
    {
        QTest::addColumn<std::optional<qint64>>("aheadSeconds");
        QTest::addColumn<std::optional<qint64>>("days");
        QTest::newRow("none") << std::optional<qint64>() << std::optional<qint64>();
        QTest::newRow("90 s") << std::optional<qint64>(90) << std::optional<qint64>(1);
        QTest::newRow("one day") << std::optional<qint64>(86400) << std::optional<qint64>(1);
        QTest::newRow("a day and a second") << std::optional<qint64>(86401) << std::optional<qint64>(2);
        QTest::newRow("now") << std::optional<qint64>(0) << std::optional<qint64>(0);
        QTest::newRow("past") << std::optional<qint64>(-500) << std::optional<qint64>(0);
    }
    void daysLeft()
    {
        QFETCH(std::optional<qint64>, aheadSeconds);
        QFETCH(std::optional<qint64>, days);
        // A fixed moment handed to the function, so the result does not depend on when the test
        // runs.
        const QDateTime now(QDate(2024, 3, 1), QTime(10, 0));
        std::optional<QDateTime> until;
        if (aheadSeconds)
            until = now.addSecs(*aheadSeconds);
        QCOMPARE(settleDaysLeft(until, now), days);
    }

    // A cost of 0 is shown like a missing one, as dashes, so the row does not claim that nothing
    // was charged.
    void settledCost_data()
    {
        QTest::addColumn<std::optional<qint64>>("cost");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << std::optional<qint64>() << QStringLiteral("实扣 --");
        QTest::newRow("0") << std::optional<qint64>(0) << QStringLiteral("实扣 --");
        QTest::newRow("1200") << std::optional<qint64>(1200) << QStringLiteral("实扣 1200 词元");
    }
    void settledCost()
    {
        QFETCH(std::optional<qint64>, cost);
        QFETCH(QString, text);
        QCOMPARE(settledCostText(cost), text);
    }

    // The server's own text is used for a business error that carries a message. An empty message
    // and the other kinds of error give the general network text, so codes and exception texts do
    // not reach the user.
    void errorText()
    {
        const QString fallback = QStringLiteral("网络异常,请重试");
        const QString message = QStringLiteral("场景不存在");
        // The expected value goes through friendlyServerMessage as well. The test thus fixes that
        // the mapping is applied and leaves the mapped wording to that function.
        QCOMPARE(assetsErrorMessage(APIError::business(7, message)), friendlyServerMessage(message));
        QCOMPARE(assetsErrorMessage(APIError::business(7, QStringLiteral("ERR_1: 名字重复"))),
                 friendlyServerMessage(QStringLiteral("ERR_1: 名字重复")));
        QCOMPARE(assetsErrorMessage(APIError::business(7, QString())), fallback);
        QCOMPARE(assetsErrorMessage(APIError::http(500)), fallback);
        QCOMPARE(assetsErrorMessage(APIError::decode()), fallback);
        QCOMPARE(assetsErrorMessage(APIError::network(QStringLiteral("x"))), fallback);
        QCOMPARE(assetsErrorMessage(std::runtime_error("boom")), fallback);
        // A thrown int does not derive from std::exception, so this covers the branch for
        // exceptions about which nothing is known.
        QCOMPARE(assetsErrorMessage(std::make_exception_ptr(42)), fallback);
    }

    // Each named status belongs to one of the narrower filters. "odd" stands for a status the
    // program does not know: it is admitted by "all" alone, so such a row stays reachable.
    void statusFilters_data()
    {
        QTest::addColumn<VideoStatusFilter>("filter");
        QTest::addColumn<QStringList>("admitted");
        const QStringList every{"pending",        "analyzing", "generating", "composing", "awaiting_composite",
                                "settle_pending", "settled",   "succeeded",  "failed",    "cancelled", "odd"};
        QTest::newRow("all") << VideoStatusFilter::all << every;
        QTest::newRow("running") << VideoStatusFilter::running
                                 << QStringList{"pending", "analyzing", "generating", "composing"};
        QTest::newRow("composable") << VideoStatusFilter::composable << QStringList{"awaiting_composite"};
        QTest::newRow("settlePending") << VideoStatusFilter::settlePending << QStringList{"settle_pending"};
        QTest::newRow("done") << VideoStatusFilter::done << QStringList{"settled", "succeeded"};
        QTest::newRow("failed") << VideoStatusFilter::failed << QStringList{"failed", "cancelled"};
    }
    void statusFilters()
    {
        QFETCH(VideoStatusFilter, filter);
        QFETCH(QStringList, admitted);
        const QStringList every{"pending",        "analyzing", "generating", "composing", "awaiting_composite",
                                "settle_pending", "settled",   "succeeded",  "failed",    "cancelled", "odd"};
        // Goes through the full list and not just the admitted part, so a filter that lets too
        // much through fails as well.
        for (const QString &status : every)
            QCOMPARE(videoStatusFilterAdmits(filter, status), admitted.contains(status));
    }

    void enumerations()
    {
        // The position is part of the check: video has to stay third, and the filter names below
        // are compared in order too.
        QCOMPARE(allAssetsTabs().size(), 4);
        QCOMPARE(assetsTabName(allAssetsTabs().at(2)), QStringLiteral("video"));
        QStringList names;
        for (const VideoStatusFilter filter : allVideoStatusFilters())
            names.append(videoStatusFilterName(filter));
        QCOMPARE(names, (QStringList{"all", "running", "composable", "settlePending", "done", "failed"}));
        QCOMPARE(UploadFlow::idle(), UploadFlow());
        QVERIFY(!UploadFlow::idle().kind);
    }

    // The limit of 32 applies after trimming and counts Unicode scalars, neither UTF-16 units nor
    // visible characters.
    void sceneNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("error");
        const std::optional<QString> ok;
        QTest::newRow("plain") << QStringLiteral("海边") << ok;
        QTest::newRow("spaces") << QStringLiteral("   ") << std::optional<QString>(QStringLiteral("场景名不能为空"));
        QTest::newRow("32") << QString(32, u'景') << ok;
        // 35 characters as typed, but 32 once the two spaces and the line break are trimmed, so
        // the name is accepted.
        QTest::newRow("32 padded") << (QStringLiteral("  ") + QString(32, u'a') + QStringLiteral("\n")) << ok;
        QTest::newRow("33") << QString(33, u'景') << std::optional<QString>(QStringLiteral("场景名不能超过 32 个字"));
        // Eleven thumbs with a skin tone: 11 characters, 22 scalars; 17 of
        // them 34 scalars.
        const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
        // Each thumb is 2 scalars and 4 UTF-16 units. Sixteen make 32 scalars and pass, though
        // QString::size() would say 64; seventeen make 34 and fail, though just 17 symbols are
        // seen.
        QTest::newRow("16 emoji") << thumb.repeated(16) << ok;
        QTest::newRow("17 emoji") << thumb.repeated(17)
                                  << std::optional<QString>(QStringLiteral("场景名不能超过 32 个字"));
    }
    void sceneNames()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, error);
        QCOMPARE(validateSceneName(name), error);
    }

    // The number of files is checked first, then the size of each in the order front, left, right.
    // The first one that is too large decides the message.
    void photoChecks()
    {
        const QString small = makeFile(10);
        const QString edge = makeFile(52428800);
        const QString big = makeFile(52428801);
        const QString twoPhotos = QStringLiteral("要一次选齐上半身正面 / 左斜 / 右斜三张");
        // Four files get the same message as two: the set has to be exactly three.
        QCOMPARE(validateTriviewFiles({small, small}), std::optional<QString>(twoPhotos));
        QCOMPARE(validateTriviewFiles({small, small, small, small}), std::optional<QString>(twoPhotos));
        QCOMPARE(validateTriviewFiles({small, edge, small}), std::nullopt);
        // The first two photos are both too large, and the front one is reported because it comes
        // first.
        QCOMPARE(validateTriviewFiles({big, big, small}),
                 std::optional<QString>(QStringLiteral("上半身正面照超过 50MB,换一张再传")));
        QCOMPARE(validateTriviewFiles({small, big, small}),
                 std::optional<QString>(QStringLiteral("上半身左斜照超过 50MB,换一张再传")));
        QCOMPARE(validateTriviewFiles({small, small, big}),
                 std::optional<QString>(QStringLiteral("上半身右斜照超过 50MB,换一张再传")));
        // An unreadable size passes.
        QCOMPARE(validateTriviewFiles({m_dir.filePath("missing.png"), small, small}), std::nullopt);
        // A missing file has no size, which is kept apart from a size of 0. The size checks let it
        // pass and leave the failure to the upload.
        QCOMPARE(fileSize(m_dir.filePath("missing.png")), std::nullopt);
        QCOMPARE(fileSize(edge), std::optional<qint64>(52428800));
    }

    // The duration has to lie between 5 and 15 seconds, both included, and is checked before the
    // size. A recording that breaks both rules therefore gets the duration message.
    void voiceChecks()
    {
        const QString edge = makeFile(5242880);
        const QString big = makeFile(5242881);
        const QString duration = QStringLiteral("录音要 5 到 15 秒");
        QCOMPARE(validateVoiceFile(edge, 5), std::nullopt);
        QCOMPARE(validateVoiceFile(edge, 15), std::nullopt);
        QCOMPARE(validateVoiceFile(edge, 4), std::optional<QString>(duration));
        QCOMPARE(validateVoiceFile(big, 16), std::optional<QString>(duration));
        QCOMPARE(validateVoiceFile(edge, -1), std::optional<QString>(duration));
        QCOMPARE(validateVoiceFile(big, 12), std::optional<QString>(QStringLiteral("音频超过 5MB,重录一段短的")));
        // As with photos, a file whose size cannot be read is not refused here.
        QCOMPARE(validateVoiceFile(m_dir.filePath("gone.m4a"), 12), std::nullopt);
    }

    void sceneChecks()
    {
        const QString edge = makeFile(52428800);
        const QString big = makeFile(52428801);
        const QString full = QStringLiteral("场景已达 50 个上限,请先删除");
        // The second argument is the number of scenes that already exist: 49 leaves room for one
        // more, 50 does not.
        QCOMPARE(validateSceneFile(edge, 49), std::nullopt);
        QCOMPARE(validateSceneFile(edge, 50), std::optional<QString>(full));
        // The scene limit comes before the size, so the user is told to delete a scene first even
        // if the picture is too large as well.
        QCOMPARE(validateSceneFile(big, 50), std::optional<QString>(full));
        QCOMPARE(validateSceneFile(big, 0), std::optional<QString>(QStringLiteral("场景图超过 50MB,换一张再传")));
    }

    void placeholderUploader()
    {
        UnimplementedAssetsUploader uploader;
        // QVERIFY and QCOMPARE return from this lambda, not from the test. A wrong error is still
        // recorded as a failure, and the remaining operations are checked all the same.
        const auto expect = [](std::optional<APIError> error, const QString &msg) {
            QVERIFY(error);
            QVERIFY(error->isBusiness());
            // The placeholder throws a business error, the kind whose message reaches the user, so
            // the text shown names the operation that is not available.
            QCOMPARE(error->code(), 5000);
            QCOMPARE(error->msg(), msg);
        };
        expect(expectThrowsAPIError(uploader.uploadTriview(1, "a", "b", "c")), QStringLiteral("人脸三张上传未实装"));
        expect(expectThrowsAPIError(uploader.uploadVoice(1, "a", 5, "record")), QStringLiteral("音色上传未实装"));
        expect(expectThrowsAPIError(uploader.uploadScene(0, "n", "a")), QStringLiteral("场景上传未实装"));
        expect(expectThrowsAPIError(uploader.deleteScene(1)), QStringLiteral("场景删除未实装"));
        expect(expectThrowsAPIError(uploader.renameScene(1, "n")), QStringLiteral("场景改名未实装"));
    }

    // Without an uploader the store uploads through a video service that
    // uploads; otherwise every upload fails with the placeholder's text.
    void storeWithoutUploader()
    {
        AssetsTest::Fixture f;
        QVERIFY(std::dynamic_pointer_cast<HTTPVideoService>(f.store->uploader()));
        const std::shared_ptr<AssetsUploading> given = std::make_shared<UnimplementedAssetsUploader>();
        // An uploader that is passed in wins over the video service; with neither, the placeholder
        // is used.
        QCOMPARE(resolveAssetsUploader(f.video, given), given);
        QVERIFY(std::dynamic_pointer_cast<UnimplementedAssetsUploader>(resolveAssetsUploader(nullptr, nullptr)));

        // The store gets the fixture's clock by pointer. It is declared after f and so destroyed
        // before it, which keeps that pointer valid for the store's whole life.
        AssetsStore store(nullptr, nullptr, f.copy, &f.clock);
        QVERIFY(store.pickScene(makeFile(10)));
        QCOMPARE(awaitTask(store.uploadScene(0, QStringLiteral("海边"))), std::nullopt);
        // The placeholder's exception does not escape the task: it ends as a failed phase, and the
        // upload gives back no id.
        QCOMPARE(store.upload().phase, UploadPhase::failed(friendlyServerMessage(QStringLiteral("场景上传未实装"))));
        QCOMPARE(store.upload().hint, QString());
        // A failed flow is not busy, so a new pick of another kind is accepted straight away.
        QVERIFY(store.pickVoice(makeFile(10), 8));
        awaitTask(store.uploadVoice(1, 8, QStringLiteral("record")));
        QCOMPARE(store.upload().phase, UploadPhase::failed(friendlyServerMessage(QStringLiteral("音色上传未实装"))));
    }

    void labelsAndFilters()
    {
        AssetsTest::Fixture f;
        AssetsStore &store = *f.store;
        QVERIFY(store.accountOptions().isEmpty());
        // Set before any account is known. A filter that matches no account is labelled as "all
        // accounts", both with an empty list and with one that lacks the id.
        awaitTask(store.setAccountFilter(5));
        QCOMPARE(store.accountFilterLabel(), QStringLiteral("全部账号"));
        store.setAccounts(AssetsTest::accounts({{3, QStringLiteral("小红")}, {12345678, QString()},
                                                {7, QStringLiteral("一二三四五六七八")},
                                                {8, QStringLiteral("一二三四五六七八九")}}));
        QCOMPARE(store.accountOptions().size(), 4);
        QCOMPARE(store.accountOptions().at(0), (AssetAccountOption{3, QStringLiteral("小红")}));
        QCOMPARE(store.accountFilterLabel(), QStringLiteral("全部账号")); // 5 matches no account
        awaitTask(store.setAccountFilter(12345678));
        // Without a nickname the label is built from the id, two characters plus 12345678, ten in
        // all. The cut keeps the first eight, hence the six digits before the ellipsis.
        QCOMPARE(store.accountFilterLabel(), QStringLiteral("账号123456…"));
        awaitTask(store.setAccountFilter(7));
        // Eight characters fit uncut. The nine-character name of account 8 keeps its first eight
        // and gains an ellipsis.
        QCOMPARE(store.accountFilterLabel(), QStringLiteral("一二三四五六七八"));
        awaitTask(store.setAccountFilter(8));
        QCOMPARE(store.accountFilterLabel(), QStringLiteral("一二三四五六七八…"));
        awaitTask(store.setAccountFilter(3));
        QCOMPARE(store.accountFilterLabel(), QStringLiteral("小红"));
        awaitTask(store.setAccountFilter(std::nullopt));
        QCOMPARE(store.accountFilterLabel(), QStringLiteral("全部账号"));
    }
};

TESSARAN_TEST_MAIN(TestAssetTexts)
#include "tst_assettexts.moc"
