/*
 * Drives the batch borrow and batch preferences sheets as widgets, finding buttons and labels by
 * object name and comparing what they show with the requests sent. init() loads an AccountsStore
 * with four accounts from a loopback server; a case selects accounts in a store first and then
 * builds a sheet, which starts loading by itself. Some preferences cases use the scripted mock
 * services instead. A sheet that finishes its work deletes itself, so cases watch it through a
 * QPointer, while sheets that stay open are deleted by the case.
 */
#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "ui/LabelButton.h"
#include "persona/BatchBorrowSheet.h"
#include "persona/BatchPrefsSheet.h"
#include "persona/PersonaRules.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockVideoService.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "ui/SceneThumb.h"
#include "ui/ThumbImage.h"
#include "videoservice/HTTPVideoService.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

const QString kAccountList = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString kBenchList = QStringLiteral("/api/v1/topic/getBenchmarkAccount");
const QString kBorrow = QStringLiteral("/api/v1/platform/borrowPersona");
const QString kPrefs = QStringLiteral("/api/v1/video/genPrefs");
const QString kAvatars = QStringLiteral("/api/v1/video/avatar/list");
const QString kHistory = QStringLiteral("/api/v1/video/reference/history");
const QString kScenes = QStringLiteral("/api/v1/video/scene/list");

// persona_mode and persona_source_nickname are left out when unset, not sent as null or empty, so
// the accounts store has to cope with absent keys.
QJsonObject accountJson(quint64 id, const QString &name, qint64 status = 3, std::optional<qint64> mode = std::nullopt,
                        const QString &source = QString(), qint64 videos = 3)
{
    QJsonObject o{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("nickname"), name}, {QStringLiteral("fans_count"), 1},
                  {QStringLiteral("status"), status}, {QStringLiteral("video_count"), videos},
                  {QStringLiteral("vip_expiry_time"), 0}, {QStringLiteral("is_vip"), false}};
    if (mode)
        o.insert(QStringLiteral("persona_mode"), *mode);
    if (!source.isEmpty())
        o.insert(QStringLiteral("persona_source_nickname"), source);
    return o;
}

// bench_status 2 marks an analysed account that can be borrowed from; 1 marks one still being
// analysed. Without a status the key is left out.
QJsonObject benchJson(quint64 id, const QString &name, std::optional<qint64> status)
{
    QJsonObject o{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("nickname"), name}};
    if (status)
        o.insert(QStringLiteral("bench_status"), *status);
    return o;
}

// The parameter name is passed in because the benchmark list identifies its account by
// personal_tpa_id. A missing or non-numeric value gives 0, which the handler answers with 500.
quint64 queryId(const TestServer::RecordedRequest &r, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(r.rawQuery)).queryItemValue(name).toULongLong();
}

// Account 4 on avatar 7 with empty preferences, the given user scenes, no
// history; every preferences write fails.
auto prefsHandler(QJsonArray userScenes)
{
    // The scenes are captured by copy because the server calls this lambda long after
    // prefsHandler() has returned.
    return [userScenes](const TestServer::RecordedRequest &r) {
        if (r.path == kAvatars)
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"),
                                                     QJsonArray{QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("status"), 4}}}}});
        if (r.path == kPrefs && r.method == "GET")
            return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), 7}, {QStringLiteral("face_asset_id"), 0},
                                                    {QStringLiteral("voice_asset_id"), 0}, {QStringLiteral("ref_mode"), QString()},
                                                    {QStringLiteral("ref_asset_id"), 0}, {QStringLiteral("scene_id"), 0},
                                                    {QStringLiteral("scene_type"), QString()}});
        // GET has been answered above, so what arrives here is a save.
        if (r.path == kPrefs)
            return TestServer::Response::make(500);
        if (r.path == kHistory)
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{}}});
        if (r.path == kScenes)
            return TestServer::envelope(QJsonObject{{QStringLiteral("preset"), QJsonArray{}}, {QStringLiteral("user"), userScenes}});
        // This handler replaces the one from init() entirely, so the account list is answered with
        // 404 too. The accounts store must be loaded before the switch.
        return TestServer::Response::make(404);
    };
}

} // namespace

class TestBatchSheets : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<AccountsStore> store;
    // Accounts whose borrow is refused. The handler reads the set on each request through this, so
    // a case can fill it after init().
    QSet<quint64> failBorrow;

private Q_SLOTS:
    // The order matters: the handler must be in place before load(), and the store must hold its
    // accounts before a case selects any.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        failBorrow.clear();
        api->server.setHandler([this](const TestServer::RecordedRequest &r) {
            // Each account covers one persona state: 1 has already borrowed, 2 has no mode and no
            // videos, 3 has mode 0, and 4 has status 3.
            if (r.path == kAccountList)
                return TestServer::envelope(QJsonObject{
                    {QStringLiteral("list"),
                     QJsonArray{accountJson(1, QStringLiteral("一"), 1, 1, QStringLiteral("老对标")),
                                accountJson(2, QStringLiteral("二"), 1, std::nullopt, QString(), 0),
                                accountJson(3, QStringLiteral("三"), 1, 0), accountJson(4, QStringLiteral("四"), 3)}}});
            if (r.path == kBenchList) {
                // Accounts 1 and 2 both list benchmark 50, under different names, so the merge has
                // a duplicate to settle. Other accounts get a 500.
                const quint64 id = queryId(r, QStringLiteral("personal_tpa_id"));
                if (id == 1)
                    return TestServer::envelope(QJsonObject{{QStringLiteral("list"),
                                                             QJsonArray{benchJson(50, QStringLiteral("甲"), 2),
                                                                        benchJson(51, QStringLiteral("乙"), 1)}}});
                if (id == 2)
                    return TestServer::envelope(QJsonObject{{QStringLiteral("list"),
                                                             QJsonArray{benchJson(50, QStringLiteral("甲二"), 2),
                                                                        benchJson(52, QStringLiteral("丙"), 2)}}});
                return TestServer::Response::make(500);
            }
            if (r.path == kBorrow) {
                const quint64 id = r.jsonBody().toObject().value(QStringLiteral("my_tpa_id")).toInteger();
                // The refusal is an envelope with code 9 and a message, not an HTTP error, which
                // gives the store a text to show in errorMsg().
                return failBorrow.contains(id) ? TestServer::envelope(QJsonValue::Null, 9, QStringLiteral("没借到"))
                                               : TestServer::envelope(QJsonValue::Null);
            }
            return TestServer::Response::make(404);
        });
        // The store is given a raw pointer to api->clock, so api has to outlive it; cleanup()
        // therefore resets the store first.
        store = std::make_unique<AccountsStore>(std::make_shared<HTTPAccountsService>(api->client), &api->clock, QStringList{});
        awaitTask(store->load());
    }

    void cleanup()
    {
        store.reset();
        api.reset();
        Settle::drain();
    }

    void borrowRules()
    {
        // Fans are shortened to 万 (120000 gives 12万), an unknown count reads as 0, and a missing
        // category drops out together with its separator.
        QCOMPARE(benchAccountSummary(120000, std::nullopt, true), QStringLiteral("12万粉 · 已分析"));
        QCOMPARE(benchAccountSummary(std::nullopt, QStringLiteral("美食"), false), QStringLiteral("0粉 · 美食 · 分析中"));
        TPAccount a;
        // The flag in the label is true only where an earlier borrow would be overwritten. At
        // status 1 without a mode the persona is unsettled, and 0 视频 is added only while the video
        // count is zero. Status 3 without a mode, or mode 2, gives no label.
        a.personaMode = 1;
        a.personaSourceNickname = QStringLiteral("老");
        QCOMPARE(targetPersonaLabel(a), std::optional(TargetPersonaLabel{QStringLiteral("已借过 @老 · 会被覆盖"), true}));
        a.personaMode = std::nullopt;
        a.status = 1;
        QCOMPARE(targetPersonaLabel(a), std::optional(TargetPersonaLabel{QStringLiteral("人设未定 · 0 视频"), false}));
        a.videoCount = 2;
        QCOMPARE(targetPersonaLabel(a), std::optional(TargetPersonaLabel{QStringLiteral("人设未定"), false}));
        a.status = 3;
        QCOMPARE(targetPersonaLabel(a), std::optional<TargetPersonaLabel>());
        a.status = 1;
        a.personaMode = 2;
        QCOMPARE(targetPersonaLabel(a), std::optional<TargetPersonaLabel>());
    }

    // Sources merged (first wins, analysed only); targets are the selection
    // within the list; Go borrows in order, stops at the first failure with
    // the store's text, reloads the list and closes.
    void borrowRun_data()
    {
        // The targets are borrowed for in the order 1, 2, so failing account 2 lets the first
        // request succeed before the run stops.
        QTest::addColumn<bool>("fail");
        QTest::newRow("all borrowed") << false;
        QTest::newRow("second fails") << true;
    }

    void borrowRun()
    {
        QFETCH(bool, fail);
        if (fail)
            failBorrow = {2};
        // Account 2 is selected before 1, yet the first borrow below is for 1: the run follows the
        // account list, not the order of selection.
        store->toggleSelection(2);
        store->toggleSelection(1);
        store->toggleSelection(99); // not in the list
        auto *sheet = new BatchBorrowSheet(store.get(), false);
        // The sheet deletes itself at the end of the run; the guard turning null is how the case
        // sees that it closed.
        QPointer<BatchBorrowSheet> guard(sheet);
        sheet->show();
        // The lists for accounts 1 and 2 hold four entries, 50, 51, 50 and 52, which merge into
        // three. 51 is kept in sources() but gets no button, because it is not analysed.
        QTRY_COMPARE(sheet->sources().size(), 3);
        Settle::drain();
        // Benchmark 50 keeps the name from account 1's list; 甲二 from account 2 is discarded.
        QCOMPARE(sheet->sources().at(0).nickname, QStringLiteral("甲"));
        QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("batchborrow.source.50")));
        QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("batchborrow.source.52")));
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("batchborrow.source.51")));
        // Three ids were toggled, but 99 is not in the list, so the heading and the button count
        // two.
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("batchborrow.targets.heading"))->text(), QStringLiteral("借给这 2 个账号"));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("batchborrow.target.1.persona"))->text(), QStringLiteral("已借过 @老对标 · 会被覆盖"));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("batchborrow.target.2.persona"))->text(), QStringLiteral("人设未定 · 0 视频"));
        auto *go = sheet->findChild<LabelButton *>(QStringLiteral("batchborrow.go"));
        QCOMPARE(go->text(), QStringLiteral("给这 2 个号借人设"));
        // Without a source there is nothing to borrow, so Go is disabled and the hint is shown.
        // Choosing 52 must reverse both.
        QVERIFY(!go->isEnabled());
        QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("batchborrow.source.hint"))->isVisible());
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("batchborrow.source.52")), Qt::LeftButton);
        QCOMPARE(sheet->sourceId(), std::optional<quint64>(52));
        Settle::drain();
        // Looked up again after the click, so the checks hold even if the sheet rebuilt its
        // content.
        go = sheet->findChild<LabelButton *>(QStringLiteral("batchborrow.go"));
        QVERIFY(go->isEnabled());
        QVERIFY(!sheet->findChild<QLabel *>(QStringLiteral("batchborrow.source.hint"))->isVisible());
        // Taken before the run, because init() has already read the list; only a higher count
        // proves the reload.
        const int listReads = int(api->server.requestsTo(kAccountList).size());
        QTest::mouseClick(go, Qt::LeftButton);
        QCOMPARE(go->text(), QStringLiteral("发起中…"));
        // The source is fixed when the run starts, so the requests below must still carry 52.
        sheet->chooseSource(50); // does not reach the running batch
        QTRY_VERIFY(guard.isNull());
        const auto borrows = api->server.requestsTo(kBorrow);
        // Two requests in either row: the failing one is also the last. The body must hold exactly
        // the two ids.
        QCOMPARE(borrows.size(), 2);
        const auto first = borrows.first().jsonBody().toObject();
        QCOMPARE(first.value(QStringLiteral("my_tpa_id")).toInteger(), 1);
        QCOMPARE(first.value(QStringLiteral("bench_tpa_id")).toInteger(), 52);
        QCOMPARE(first.size(), 2);
        QVERIFY(api->server.requestsTo(kAccountList).size() > listReads);
        // By now the sheet is gone even after a failure, so the message has to be found in the
        // accounts store.
        if (fail)
            QVERIFY(store->errorMsg().value_or(QString()).contains(QStringLiteral("没借到")));
    }

    void borrowClosedMidRun()
    {
        store->toggleSelection(1);
        api->server.enqueue(kBorrow, TestServer::envelope(QJsonValue::Null).asHeld());
        auto *sheet = new BatchBorrowSheet(store.get(), false);
        // Only account 1 is selected, so its own two benchmarks are listed, the unanalysed 51
        // included.
        QTRY_COMPARE(sheet->sources().size(), 2);
        sheet->chooseSource(50);
        sheet->startBorrow();
        // Waiting for the held borrow ensures that the sheet is deleted while a request is really
        // open.
        QVERIFY(api->server.waitForHeld(1));
        delete sheet;
        // Counted after the deletion, so the increase below can only come from the run, which goes
        // on without its sheet and still reloads the list.
        const int listReads = int(api->server.requestsTo(kAccountList).size());
        api->server.releaseHeld();
        QTRY_VERIFY(api->server.requestsTo(kAccountList).size() > listReads);
        // The run's answers all taken in, with nothing left to reach the sheet.
        QVERIFY(Settle::untilIdle(*api));
    }

    void borrowClosedMidLoad()
    {
        store->toggleSelection(1);
        // Holds the benchmark answer so that it arrives after the sheet is gone. Reaching idle
        // means that the late answer was taken in without the sheet.
        api->server.enqueue(kBenchList, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{}}}).asHeld());
        auto *sheet = new BatchBorrowSheet(store.get(), false);
        QVERIFY(api->server.waitForHeld(1));
        delete sheet;
        api->server.releaseHeld();
        QVERIFY(Settle::untilIdle(*api));
    }

    // The preferences sheet over the scripted video back-end.
    void prefsSheetOffscreen()
    {
        // Both services are mocks on the system clock, so this case sends nothing to the loopback
        // server and needs an accounts store of its own.
        auto accounts = std::make_unique<AccountsStore>(MockAccountsService::create(MockAccountsService::Options::on(&Clock::system())), &Clock::system(), QStringList{});
        awaitTask(accounts->load());
        for (const auto &account : accounts->accounts())
            accounts->toggleSelection(account.id);
        int done = 0;
        auto *sheet = new BatchPrefsSheet(accounts.get(), MockVideoService::create(MockVideoService::Options::on(&Clock::system())), [&done] { ++done; }, false);
        QPointer<BatchPrefsSheet> guard(sheet);
        sheet->show();
        // Nothing is known to be eligible while the sheet is still loading, so Apply starts
        // disabled.
        auto *apply = sheet->findChild<LabelButton *>(QStringLiteral("bprefs.apply"));
        QVERIFY(!apply->isEnabled());
        QTRY_VERIFY(!sheet->store()->loading());
        Settle::drain();
        // The scripted data decides how many accounts qualify, so the expected button text is
        // built from the store's own count.
        const int eligible = int(sheet->store()->eligibleAccounts().size());
        QVERIFY(eligible > 0);
        QCOMPARE(apply->text(), QStringLiteral("应用到 ") + QString::number(eligible) + QStringLiteral(" 个号"));
        QVERIFY(apply->isEnabled());
        // Scene 12's menu item sets the key "user-12" (when the scripted back-end lists it).
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("bprefs.ref.scene")), Qt::LeftButton);
        QTRY_VERIFY(sheet->findChild<QAbstractButton *>(QStringLiteral("bprefs.ref.scene"))->accessibleDescription() == QStringLiteral("已选"));
        if (!sheet->store()->scenes().isEmpty()) {
            // The store preselects the first scene, so with two or more scenes the last one shows
            // that the menu item changed the key.
            const quint64 id = sheet->store()->scenes().last().item.id;
            auto *item = sheet->findChild<QAction *>(QStringLiteral("bprefs.ref.scene.opt.") + QString::number(id));
            QVERIFY(item);
            item->trigger();
            QCOMPARE(sheet->store()->selectedSceneKey(), std::optional<QString>(QStringLiteral("user-") + QString::number(id)));
        }
        QTest::mouseClick(apply, Qt::LeftButton);
        QTRY_COMPARE(apply->text(), QStringLiteral("应用中…"));
        // A run without failures closes the sheet, calls onDone exactly once and clears the
        // selection.
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(done, 1);
        QVERIFY(accounts->selection().isEmpty());
    }

    void prefsSheetSceneKeyAndFailure()
    {
        // Loopback: scene 12 listed; account 4's write fails.
        api->server.setHandler(prefsHandler(
            QJsonArray{QJsonObject{{QStringLiteral("id"), 11}}, QJsonObject{{QStringLiteral("id"), 12}}}));
        // Account 4 has status 3 and avatar 7 is ready, so the account is eligible and the run
        // gets as far as the failing save.
        store->toggleSelection(4);
        int done = 0;
        auto *sheet = new BatchPrefsSheet(store.get(), std::make_shared<HTTPVideoService>(api->client), [&done] { ++done; }, false);
        QPointer<BatchPrefsSheet> guard(sheet);
        QTRY_VERIFY(!sheet->store()->loading());
        Settle::drain();
        QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("bprefs.ref.video.empty")));
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("bprefs.ref.scene")), Qt::LeftButton);
        Settle::drain();
        // Scene 11 comes first and is preselected. It has no name, so its title is built from the
        // id.
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("bprefs.ref.scene.row.title"))->text(), QStringLiteral("场景 11"));
        sheet->findChild<QAction *>(QStringLiteral("bprefs.ref.scene.opt.12"))->trigger();
        QCOMPARE(sheet->store()->selectedSceneKey(), std::optional<QString>(QStringLiteral("user-12")));
        QTest::mouseClick(sheet->findChild<LabelButton *>(QStringLiteral("bprefs.apply")), Qt::LeftButton);
        QTRY_VERIFY(!sheet->store()->applying());
        QVERIFY(Settle::untilIdle(*api));
        // After a failure the sheet stays open, onDone is not called and the selection remains.
        // The result line names the failed account, and Apply is enabled again for another
        // attempt.
        QVERIFY(!guard.isNull());
        QCOMPARE(done, 0);
        QCOMPARE(store->selection().size(), 1);
        QTRY_VERIFY(sheet->findChild<QLabel *>(QStringLiteral("bprefs.result")));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("bprefs.result"))->text(), QStringLiteral("成 0 败 1 跳过 0(失败:四)"));
        QVERIFY(sheet->findChild<LabelButton *>(QStringLiteral("bprefs.apply"))->isEnabled());
        // A failed run does not close the sheet, so the case has to delete it.
        delete sheet;
    }

    // The scene thumbnail follows the mode the sheet is handed: a scripted
    // sheet never asks for the scene's picture, a live one does.
    void prefsSceneThumbMode_data()
    {
        QTest::addColumn<bool>("scripted");
        QTest::newRow("live") << false;
        QTest::newRow("scripted") << true;
    }

    void prefsSceneThumbMode()
    {
        QFETCH(bool, scripted);
        // The handler answers 404 for this path, so the checks below look at the address the
        // thumbnail resolved, not at a loaded picture.
        const QString picture = api->server.url(QStringLiteral("/scene.png")).toString();
        api->server.setHandler(
            prefsHandler(QJsonArray{QJsonObject{{QStringLiteral("id"), 11}, {QStringLiteral("url"), picture}}}));
        store->toggleSelection(4);
        // No apply runs here, so the sheet never closes itself and a unique_ptr can own it. The
        // empty function stands for no onDone.
        auto sheet = std::make_unique<BatchPrefsSheet>(store.get(), std::make_shared<HTTPVideoService>(api->client),
                                                       std::function<void()>(), scripted);
        QTRY_VERIFY(!sheet->store()->loading());
        Settle::drain();
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("bprefs.ref.scene")), Qt::LeftButton);
        Settle::drain();
        // One listed scene gives exactly one thumbnail, once the scene option has been clicked.
        const auto thumbs = sheet->findChildren<SceneThumb *>();
        QCOMPARE(thumbs.size(), 1);
        QCOMPARE(thumbs.first()->image()->resolvedURL().has_value(), !scripted);
        // Only the live sheet has an address to compare; reading the empty optional of a scripted
        // sheet would be undefined behaviour.
        if (!scripted)
            QCOMPARE(thumbs.first()->image()->resolvedURL()->toString(), picture);
    }

    // No account eligible (the avatar list fails): Apply disabled at 0, the
    // header still counts every selected account, the skip banner names them.
    void prefsNothingEligible()
    {
        // The handler from init() answers 404 for the video paths, so the preferences reads fail
        // as well. Account 3, with status 1 and mode 0, would otherwise be skipped as 人设未定; the
        // failed read takes precedence in the banner.
        store->toggleSelection(3);
        store->toggleSelection(4);
        auto *sheet = new BatchPrefsSheet(store.get(), std::make_shared<HTTPVideoService>(api->client), {}, false);
        QTRY_VERIFY(!sheet->store()->loading());
        Settle::drain();
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("bprefs.sheet.count"))->text(), QStringLiteral("应用到已选的 2 个账号"));
        auto *apply = sheet->findChild<LabelButton *>(QStringLiteral("bprefs.apply"));
        QCOMPARE(apply->text(), QStringLiteral("应用到 0 个号"));
        QVERIFY(!apply->isEnabled());
        auto *skip = sheet->findChild<QLabel *>(QStringLiteral("bprefs.skip"));
        QVERIFY(skip);
        // The accessible description carries only the count, while the visible text names each
        // account with its reason.
        QCOMPARE(skip->accessibleDescription(), QStringLiteral("跳过 2 个"));
        QCOMPARE(skip->text(), QStringLiteral("2 个号会被跳过:三(偏好读取失败,稍后重试)、四(偏好读取失败,稍后重试)。配齐后再单独给它们设。"));
        delete sheet;
    }

    // Closed while the apply runs: the run ends, the selection is cleared and
    // onDone runs; nothing touches the closed sheet.
    void prefsClosedMidApply()
    {
        auto accounts = std::make_unique<AccountsStore>(MockAccountsService::create(MockAccountsService::Options::on(&Clock::system())), &Clock::system(), QStringList{});
        awaitTask(accounts->load());
        accounts->toggleSelection(accounts->accounts().first().id);
        // onDone writes to this local by reference after the sheet is gone, so the case must not
        // return before the run has ended. The wait for done at the end ensures that.
        int done = 0;
        auto *sheet = new BatchPrefsSheet(accounts.get(), MockVideoService::create(MockVideoService::Options::on(&Clock::system())), [&done] { ++done; }, false);
        QTRY_VERIFY(!sheet->store()->loading());
        // QSKIP returns from the function at once, so the sheet is deleted before it.
        if (sheet->store()->eligibleAccounts().isEmpty()) {
            delete sheet;
            QSKIP("the first scripted account is not eligible");
        }
        // startApply() sets applying() before it returns, so the deletion below is sure to fall
        // within the run.
        sheet->startApply();
        QVERIFY(sheet->store()->applying());
        delete sheet;
        QTRY_COMPARE(done, 1);
        QVERIFY(accounts->selection().isEmpty());
    }
};

TESSARAN_TEST_MAIN(TestBatchSheets)
#include "tst_batchsheets.moc"
