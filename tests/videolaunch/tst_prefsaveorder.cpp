// Saves of one account's preference record from the launch rows, the
// account's preferences sheet and the batch preferences: each is built from
// the newest known record and they go out in the order the choices were made,
// so no save puts back a part another one replaced.

#include "LaunchFixture.h"
#include "client/SessionPeriod.h"
#include "persona/BatchPrefsStore.h"
#include "persona/PrefsBodyModel.h"
#include "support/TestMain.h"

#include <QPointer>

namespace {

// The saves the server received: face/voice/reference of each record, in
// the order they arrived.
QString looks(const QList<QJsonObject> &bodies)
{
    QStringList out;
    for (const QJsonObject &body : bodies) {
        out.append(QStringLiteral("%1/%2/%3")
                       .arg(body.value("face_asset_id").toInteger())
                       .arg(body.value("voice_asset_id").toInteger())
                       .arg(body.value("ref_asset_id").toInteger()));
    }
    return out.join(QLatin1Char(' '));
}

// A record as digital human/face/voice/reference.
QString record(const GenPrefs &prefs)
{
    return QStringLiteral("%1/%2/%3/%4").arg(prefs.avatarId).arg(prefs.faceAssetId).arg(prefs.voiceAssetId).arg(prefs.refAssetId);
}

QString record(const QJsonObject &prefs)
{
    return record(GenPrefs::fromJson(prefs));
}

} // namespace

class TestPrefSaveOrder : public QObject
{
    Q_OBJECT

private:
    using Row = VideoLaunchStore::Row;

    LaunchFixture f;
    // The next save is held until release(); it fails instead when failNext.
    bool holdNext = false;
    bool failNext = false;
    // Held saves, committed when they are answered.
    QList<TestServer::RecordedRequest> pending;

    static bool isSave(const TestServer::RecordedRequest &request)
    {
        return request.path == LaunchBackend::setDefaultPath
            || (request.path == LaunchBackend::prefsPath && request.method == "POST");
    }

    // The back-end keeps what it is sent: the default digital human, or the
    // record (whose digital human it does not take).
    void commit(const TestServer::RecordedRequest &request)
    {
        const QJsonObject body = request.jsonBody().toObject();
        const quint64 tpaId = quint64(body.value("tpa_id").toInteger());
        QJsonObject &stored = f.backend.prefs[tpaId];
        if (request.path == LaunchBackend::setDefaultPath) {
            stored.insert("avatar_id", body.value("candidate_id"));
            return;
        }
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.key() != QLatin1String("tpa_id"))
                stored.insert(it.key(), it.value());
        }
    }

    TestServer::Response answer(const TestServer::RecordedRequest &request)
    {
        if (request.path == LaunchBackend::avatarListPath) {
            QJsonArray list;
            for (const quint64 id : std::as_const(f.backend.avatars))
                list.append(QJsonObject{{"id", qint64(id)}, {"status", 4}});
            return TestServer::envelope(QJsonObject{{"avatars", list}});
        }
        if (!isSave(request))
            return f.backend.answer(request);
        const bool fails = std::exchange(failNext, false);
        TestServer::Response response =
            fails ? LaunchBackend::fail(4100, QStringLiteral("保存失败")) : TestServer::envelope(QJsonValue());
        if (std::exchange(holdNext, false)) {
            if (!fails)
                pending.append(request);
            return response.asHeld();
        }
        if (!fails)
            commit(request);
        return response;
    }

    void release()
    {
        for (const auto &request : std::as_const(pending))
            commit(request);
        pending.clear();
        f.api->server.releaseHeld();
    }

    int savesSent() const
    {
        int count = int(f.api->server.requestsTo(LaunchBackend::setDefaultPath).size());
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::prefsPath))
            count += request.method == "POST" ? 1 : 0;
        return count;
    }

    // While a save is held, no other save of the account goes out: once the
    // other save has come to the account's line it waits there, behind the
    // held one, and the server has received no more saves than before.
    bool noOtherSaveGoes(int sent) const
    {
        GenPrefsLedger &ledger = f.video->prefsLedger();
        if (!QTest::qWaitFor([&ledger] { return ledger.savesWaiting(1) >= 1; }, tessaranTryTimeoutMs))
            return false;
        return ledger.savesUnderway(1) == 1 && savesSent() == sent;
    }

    QList<QJsonObject> recordsSent() const
    {
        QList<QJsonObject> out;
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::prefsPath)) {
            if (request.method == "POST")
                out.append(request.jsonBody().toObject());
        }
        return out;
    }

    QList<qint64> defaultsSent() const
    {
        QList<qint64> out;
        for (const auto &body : f.bodiesTo(LaunchBackend::setDefaultPath))
            out.append(body.value("candidate_id").toInteger());
        return out;
    }

    // Digital human 5 (its own face and voice), or reference video 708.
    QCoro::Task<bool> choose(bool avatar, quint64 copyId)
    {
        if (avatar)
            co_return co_await f.store->applyAvatar(copyId, 5, 0, 0);
        const QPointer<VideoLaunchStore> store = f.store.get();
        co_await store->applyMaterial(copyId, QStringLiteral("reference"), 708, 0, QString());
        co_return store && !store->errorMsg();
    }

    // Account 1 with two rows: digital human 11, face 21, voice 32, reference
    // 701; digital human 5 and reference 708 are there to choose.
    void twoRows()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.voices.insert(5, QJsonArray{QJsonObject{{"id", 41}, {"is_default", true}}});
        f.backend.refHistory[1].append(QJsonObject{{"id", 708}, {"status", 1}, {"title", QStringLiteral("新片")}});
        f.backend.refStatus.insert(708, {1, QString()});
        f.api->server.setHandler([this](const TestServer::RecordedRequest &request) { return answer(request); });
        f.reload();
        f.api->server.clear();
    }

    // After a reload every row of the account shows the stored record, and a
    // task is created with it.
    void reloadShows(const QString &stored)
    {
        f.reload();
        QCOMPARE(record(f.backend.prefs.value(1)), stored);
        for (const Row &row : f.store->rows())
            QCOMPARE(record(row.prefs), stored);
        const QJsonObject task = buildCreateTaskBody(f.store->rows().first().taskRequest(), 0);
        QCOMPARE(QString::number(task.value("reference_asset_id").toInteger()), stored.section(QLatin1Char('/'), 3));
        QCOMPARE(QString::number(task.value("avatar_id").toInteger()), stored.section(QLatin1Char('/'), 0, 0));
    }

    // Account 1, its persona settled.
    static TPAccount accountOne()
    {
        TPAccount account;
        account.id = 1;
        account.nickname = QStringLiteral("号1");
        account.status = 3;
        return account;
    }

    // The account's preferences sheet once it has read; saved counts its
    // saves (shared: a save may end after a failed check has left the test).
    std::unique_ptr<PrefsBodyModel> openSheet(std::shared_ptr<int> saved = std::make_shared<int>(0))
    {
        auto model = std::make_unique<PrefsBodyModel>(accountOne(), f.video, &f.api->clock, *f.center,
                                                      [saved] { ++*saved; });
        model->start();
        if (!QTest::qWaitFor([&model] { return model->row() && !model->store()->loading(); }, tessaranTryTimeoutMs))
            return nullptr;
        f.api->server.clear();
        return model;
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        holdNext = false;
        failNext = false;
        pending.clear();
    }

    void cleanup() { f.tearDown(); }

    void launchChoices_data()
    {
        QTest::addColumn<bool>("firstAvatar");
        QTest::addColumn<bool>("oneRow");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QString>("records"); // face/voice/reference of each record sent
        QTest::addColumn<QString>("stored");  // digital human/face/voice/reference
        QTest::newRow("reference, then digital human on another row") << false << false << false << false
                                                                       << QStringLiteral("21/32/708 0/0/708") << QStringLiteral("5/0/0/708");
        QTest::newRow("digital human, then reference on another row") << true << false << false << false
                                                                       << QStringLiteral("0/0/701 0/0/708") << QStringLiteral("5/0/0/708");
        QTest::newRow("slow reference, then digital human on another row") << false << false << true << false
                                                                            << QStringLiteral("21/32/708 0/0/708") << QStringLiteral("5/0/0/708");
        QTest::newRow("slow digital human, then reference on another row") << true << false << true << false
                                                                            << QStringLiteral("0/0/701 0/0/708") << QStringLiteral("5/0/0/708");
        QTest::newRow("slow reference, then digital human on its row") << false << true << true << false
                                                                        << QStringLiteral("21/32/708 0/0/708") << QStringLiteral("5/0/0/708");
        QTest::newRow("slow digital human, then reference on its row") << true << true << true << false
                                                                        << QStringLiteral("0/0/701 0/0/708") << QStringLiteral("5/0/0/708");
        // A failed save changes nothing the next one builds on, and takes
        // back nothing of it.
        QTest::newRow("failing reference, then digital human") << false << true << true << true
                                                               << QStringLiteral("21/32/708 0/0/701") << QStringLiteral("5/0/0/701");
        QTest::newRow("failing digital human, then reference") << true << true << true << true << QStringLiteral("21/32/708")
                                                               << QStringLiteral("11/21/32/708");
    }

    // Two choices of one account, of either kind, on one row or two: the
    // second save goes out after the first has ended and carries what the
    // first saved.
    void launchChoices()
    {
        QFETCH(bool, firstAvatar);
        QFETCH(bool, oneRow);
        QFETCH(bool, slow);
        QFETCH(bool, firstFails);
        QFETCH(QString, records);
        QFETCH(QString, stored);
        twoRows();
        holdNext = slow;
        failNext = firstFails;
        QCoro::Task<bool> first = choose(firstAvatar, 1);
        if (slow)
            QVERIFY(f.api->server.waitForHeld(1));
        else
            QVERIFY(await(std::move(first)));
        QCoro::Task<bool> second = choose(!firstAvatar, oneRow ? 1 : 2);
        if (slow) {
            QVERIFY(noOtherSaveGoes(1));
            release();
            QCOMPARE(await(std::move(first)), !firstFails);
        }
        const bool secondSaved = await(std::move(second));
        // A reference choice reports through the store's error, which the
        // failed first choice set.
        QVERIFY(secondSaved || (firstFails && firstAvatar));
        QCOMPARE(f.store->errorMsg(), firstFails ? std::optional<QString>(QStringLiteral("保存失败")) : std::nullopt);
        QCOMPARE(looks(recordsSent()), records);

        // The rows keep the choice that was saved; a failed one of the
        // other kind takes nothing of it back.
        const Row &chosen = f.row(oneRow ? 1 : 2);
        if (firstAvatar)
            QCOMPARE(chosen.prefs.refAssetId, quint64(708));
        else
            QCOMPARE(chosen.prefs.avatarId, quint64(5));
        reloadShows(stored);
    }

    void sheetSaveAndLaunchChoice_data()
    {
        QTest::addColumn<bool>("launchFirst");
        QTest::addColumn<bool>("launchAvatar");
        QTest::addColumn<qint64>("sheetDefault");
        QTest::addColumn<QString>("sheetRecord");
        QTest::addColumn<QString>("stored");
        QTest::newRow("launch reference, then sheet") << true << false << qint64(11) << QStringLiteral("21/32/708") << QStringLiteral("11/21/32/708");
        QTest::newRow("launch digital human, then sheet") << true << true << qint64(5) << QStringLiteral("0/0/701") << QStringLiteral("5/0/0/701");
        QTest::newRow("sheet, then launch reference") << false << false << qint64(11) << QStringLiteral("21/32/701") << QStringLiteral("11/21/32/708");
        QTest::newRow("sheet, then launch digital human") << false << true << qint64(11) << QStringLiteral("21/32/701") << QStringLiteral("5/0/0/701");
    }

    // The preferences sheet, open on the account, saves while a launch row's
    // choice saves: the later of the two goes out after the earlier one and
    // the sheet puts back nothing the launch row chose.
    void sheetSaveAndLaunchChoice()
    {
        QFETCH(bool, launchFirst);
        QFETCH(bool, launchAvatar);
        QFETCH(qint64, sheetDefault);
        QFETCH(QString, sheetRecord);
        QFETCH(QString, stored);
        twoRows();
        const auto saved = std::make_shared<int>(0);
        auto sheet = openSheet(saved);
        QVERIFY(sheet);

        holdNext = true;
        std::optional<QCoro::Task<bool>> launch;
        if (launchFirst)
            launch.emplace(choose(launchAvatar, 1));
        else
            sheet->save();
        QVERIFY(f.api->server.waitForHeld(1));
        if (launchFirst)
            sheet->save();
        else
            launch.emplace(choose(launchAvatar, 1));
        QVERIFY(noOtherSaveGoes(1));
        release();
        QVERIFY(await(std::move(*launch)));
        QTRY_COMPARE(*saved, 1);

        const QList<QJsonObject> sent = recordsSent();
        QCOMPARE(sent.size(), 2);
        const int sheetAt = launchFirst ? 1 : 0;
        QCOMPARE(looks({sent.at(sheetAt)}), sheetRecord);
        const QList<qint64> defaults = defaultsSent();
        QCOMPARE(defaults.value(launchFirst ? defaults.size() - 1 : 0), sheetDefault);
        reloadShows(stored);
    }

    // What the sheet shows unsaved (a reference prepared from a link) is its
    // save's; the rest is the account's newest, not what the sheet read.
    void sheetSavesItsPreparedReference()
    {
        twoRows();
        auto sheet = openSheet();
        QVERIFY(sheet);
        QVERIFY(await(choose(true, 1)));
        f.backend.refStatus.insert(9001, {1, QString()});
        sheet->store()->prepareFromLink(1, QStringLiteral("https://v.douyin.com/abc/"));
        QTRY_COMPARE(sheet->prefs().refAssetId, quint64(9001));
        f.api->server.clear();
        sheet->save();
        QTRY_VERIFY(!sheet->saving());
        QCOMPARE(sheet->errorLine(), std::nullopt);
        QCOMPARE(defaultsSent(), QList<qint64>{5});
        QCOMPARE(looks(recordsSent()), QStringLiteral("0/0/9001"));
        sheet.reset();
        QCOMPARE(record(f.backend.prefs.value(1)), QStringLiteral("5/0/0/9001"));
    }

    void batchApplyAndLaunchChoice_data()
    {
        QTest::addColumn<bool>("launchFirst");
        QTest::addColumn<QString>("records");
        QTest::newRow("batch, then launch digital human") << false << QStringLiteral("21/32/708 0/0/708");
        QTest::newRow("launch digital human, then batch") << true << QStringLiteral("0/0/701 0/0/708");
    }

    // The batch preferences write a reference to the account while a launch
    // row's digital human saves: neither puts back the other's part.
    void batchApplyAndLaunchChoice()
    {
        QFETCH(bool, launchFirst);
        QFETCH(QString, records);
        twoRows();
        BatchPrefsStore batch({accountOne()}, f.video);
        await(batch.load());
        QCOMPARE(batch.eligibleAccounts().size(), 1);
        batch.setRefChoice(BatchPrefsStore::RefChoice::video);
        batch.setChosenRefVideoId(708);
        f.api->server.clear();

        holdNext = true;
        std::optional<QCoro::Task<bool>> launch;
        std::optional<QCoro::Task<void>> applying;
        if (launchFirst)
            launch.emplace(choose(true, 1));
        else
            applying.emplace(batch.apply());
        QVERIFY(f.api->server.waitForHeld(1));
        if (launchFirst)
            applying.emplace(batch.apply());
        else
            launch.emplace(choose(true, 1));
        QVERIFY(noOtherSaveGoes(1));
        release();
        QVERIFY(await(std::move(*launch)));
        await(std::move(*applying));
        QCOMPARE(batch.resultLine(), std::optional<QString>(QStringLiteral("成 1 败 0 跳过 0")));
        QCOMPARE(looks(recordsSent()), records);
        reloadShows(QStringLiteral("5/0/0/708"));
    }

    void choiceAfterAFailedReadKeepsTheRecord_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readFailsAgain");
        QTest::addColumn<QString>("stored");
        QTest::newRow("digital human, read again") << QStringLiteral("avatar") << false << QStringLiteral("5/0/0/701");
        QTest::newRow("reference, read again") << QStringLiteral("reference") << false << QStringLiteral("11/21/32/708");
        QTest::newRow("sheet, read again") << QStringLiteral("sheet") << false << QStringLiteral("11/21/32/701");
        QTest::newRow("digital human, refused") << QStringLiteral("avatar") << true << QStringLiteral("11/21/32/701");
        QTest::newRow("reference, refused") << QStringLiteral("reference") << true << QStringLiteral("11/21/32/701");
        QTest::newRow("sheet, refused") << QStringLiteral("sheet") << true << QStringLiteral("11/21/32/701");
    }

    // The account's record (11/21/32/701) could not be read: the rows and the
    // sheet show only the default digital human. A choice of either kind on a
    // launch row, or the sheet's save, reads the record first and keeps the
    // parts it does not set; when that read fails too, nothing is saved and
    // the refusal is shown.
    void choiceAfterAFailedReadKeepsTheRecord()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readFailsAgain);
        QFETCH(QString, stored);
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)), LaunchBackend::copy(2, 1, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.defaultAvatars.insert(1, 11);
        f.backend.refHistory[1].append(QJsonObject{{"id", 708}, {"status", 1}, {"title", QStringLiteral("新片")}});
        f.backend.refStatus.insert(708, {1, QString()});
        f.api->server.setHandler([this](const TestServer::RecordedRequest &request) { return answer(request); });
        f.api->server.enqueue(LaunchBackend::prefsPath, TestServer::Response::make(500));
        const auto saved = std::make_shared<int>(0);
        std::unique_ptr<PrefsBodyModel> sheet;
        VideoLaunchStore *store = f.store.get();
        if (kind == QLatin1String("sheet")) {
            sheet = openSheet(saved);
            QVERIFY(sheet);
            store = sheet->store();
            QCOMPARE(sheet->errorLine(), std::optional<QString>(GenPrefsLedger::unreadRecordText()));
        } else {
            f.reload();
            f.api->server.clear();
        }
        QVERIFY(store->prefsUnread(1));
        QCOMPARE(record(store->rows().first().prefs), QStringLiteral("11/0/0/0"));
        if (readFailsAgain)
            f.api->server.enqueue(LaunchBackend::prefsPath, TestServer::Response::make(500));

        if (kind == QLatin1String("sheet")) {
            sheet->save();
            QTRY_VERIFY(!sheet->saving());
            QCOMPARE(sheet->errorLine(), readFailsAgain ? std::optional<QString>(GenPrefsLedger::unreadRecordText()) : std::nullopt);
            QCOMPARE(*saved, readFailsAgain ? 0 : 1);
        } else {
            const bool done = await(choose(kind == QLatin1String("avatar"), 1));
            QCOMPARE(done, !readFailsAgain);
            QCOMPARE(f.store->errorMsg(), readFailsAgain ? std::optional<QString>(GenPrefsLedger::unreadRecordText()) : std::nullopt);
        }
        if (readFailsAgain)
            QCOMPARE(savesSent(), 0);
        QCOMPARE(record(f.backend.prefs.value(1)), stored);
    }

    // The sign-in period ends with the sheet's save on the wire, a second
    // sheet's save and a launch row's choice waiting behind it; the next
    // user signs in. Nothing of the first period reaches the server after the
    // sign-out, and no dropped save is reported as saved or as an error.
    void signOutEndsThePeriodsSaves()
    {
        twoRows();
        const auto savedFirst = std::make_shared<int>(0);
        const auto savedSecond = std::make_shared<int>(0);
        auto first = openSheet(savedFirst);
        QVERIFY(first);
        auto second = openSheet(savedSecond);
        QVERIFY(second);
        f.quiet(); // the sheets' reads have ended
        holdNext = true;
        first->save();
        QVERIFY(f.api->server.waitForHeld(1));
        second->save();
        QCoro::Task<bool> launch = choose(false, 2);
        GenPrefsLedger &ledger = f.video->prefsLedger();
        QVERIFY(QTest::qWaitFor([&ledger] { return ledger.savesWaiting(1) == 2; }, tessaranTryTimeoutMs));
        f.quiet(); // the launch choice's label read has been answered
        const int sentBefore = f.api->server.requestCount();

        SessionPeriod::advance();
        f.api->token = QStringLiteral("next-user");
        release();
        await(std::move(launch));
        QVERIFY(f.store->referenceUnsaved(2)); // shown, not saved
        QTRY_VERIFY(!first->saving() && !second->saving());
        f.quiet();
        QCOMPARE(f.api->server.requestCount(), sentBefore);
        QCOMPARE(*savedFirst, 0);
        QCOMPARE(*savedSecond, 0);
        QCOMPARE(first->errorLine(), std::nullopt);
        QCOMPARE(second->errorLine(), std::nullopt);
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        QCOMPARE(ledger.savesWaiting(1) + ledger.savesUnderway(1), 0);
    }

    // A store goes while one of its saves runs and another waits behind it:
    // the waiting one is never sent, and the account's later saves are not
    // held up.
    void storeGoneWhileItsSavesRun()
    {
        twoRows();
        holdNext = true;
        QCoro::Task<bool> running = choose(true, 1);
        QVERIFY(f.api->server.waitForHeld(1));
        QCoro::Task<bool> waiting = choose(false, 2);
        f.store.reset();
        f.quiet();
        release();
        // The released save answered and all it woke has run: the waiting
        // one was never sent.
        f.quiet();
        QCOMPARE(recordsSent().size(), 0);

        f.store = std::make_unique<VideoLaunchStore>(f.video, f.copywriting, &f.api->clock, *f.center);
        f.reload();
        QVERIFY(await(choose(false, 2)));
        QCOMPARE(f.store->errorMsg(), std::nullopt);
        QCOMPARE(looks(recordsSent()), QStringLiteral("21/32/708"));
    }

    // The sheet goes while its save waits behind a launch row's: the save
    // still goes out, in its turn, and onSaved runs.
    void sheetGoneWhileItsSaveWaits()
    {
        twoRows();
        const auto saved = std::make_shared<int>(0);
        auto sheet = openSheet(saved);
        QVERIFY(sheet);
        holdNext = true;
        QCoro::Task<bool> launch = choose(true, 1);
        QVERIFY(f.api->server.waitForHeld(1));
        sheet->save();
        sheet.reset();
        release();
        QVERIFY(await(std::move(launch)));
        QTRY_COMPARE(*saved, 1);
        QCOMPARE(looks(recordsSent()), QStringLiteral("0/0/701 0/0/701"));
        QCOMPARE(defaultsSent(), (QList<qint64>{5, 5}));
    }

    // The batch store goes while its write waits behind a launch row's save.
    void batchGoneWhileItsWriteWaits()
    {
        twoRows();
        auto batch = std::make_unique<BatchPrefsStore>(QList<TPAccount>{accountOne()}, f.video);
        await(batch->load());
        batch->setChosenRefVideoId(708);
        f.api->server.clear();
        holdNext = true;
        QCoro::Task<bool> launch = choose(true, 1);
        QVERIFY(f.api->server.waitForHeld(1));
        QCoro::Task<void> applying = batch->apply();
        batch.reset();
        release();
        QVERIFY(await(std::move(launch)));
        await(std::move(applying));
        QCOMPARE(looks(recordsSent()), QStringLiteral("0/0/701"));
    }
};

TESSARAN_TEST_MAIN(TestPrefSaveOrder)
#include "tst_prefsaveorder.moc"
