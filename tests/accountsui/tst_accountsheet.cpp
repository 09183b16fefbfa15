/*
 * Opens the account sheet over a real AccountsStore and HTTPVideoService and checks what it loads,
 * shows and hands to its owner. The store talks to a fake accounts service and the video service
 * to a loopback HTTP server; both write into one trail, so the order of calls across the two can
 * be compared. init() builds this anew before a test and cleanup() takes it down again. A test
 * sets its hooks and switches first, then calls open() and usually loaded(), because the sheet
 * takes its hooks when it is constructed and starts reading once opened.
 */
#include "../accounts/FakeAccountsService.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewalEngine.h"
#include "accountsui/AccountSheet.h"
#include "accountsui/AccountsWidgets.h"
#include "client/DSColor.h"
#include "ui/LabelButton.h"
#include "ui/RoundedBox.h"
#include "credits/BalanceCenter.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "AccountsUiTestSupport.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

namespace {

// The handler matches the request path exactly, so these must equal the paths the video service
// asks for; another path is answered with 404.
const QString kAvatarList = QStringLiteral("/api/v1/video/avatar/list");
const QString kPrefs = QStringLiteral("/api/v1/video/genPrefs");
const QString kDefault = QStringLiteral("/api/v1/video/avatar/account-default");
const QString kDetail = QStringLiteral("/api/v1/video/avatar/detail");

// The header and row tests rely on these values: 美食 and 12345 fans appear as 美食 · 粉丝 1.2万, and the
// name of account 7 is 号7.
TPAccount account(quint64 id)
{
    TPAccount a;
    a.id = id;
    a.nickname = QStringLiteral("号%1").arg(id);
    a.status = 3;
    a.videoCount = 12;
    a.childTagName = QStringLiteral("美食");
    a.fansCount = 12345;
    return a;
}

} // namespace

// One object runs all the tests, so the fields carry over from one to the next unless init() or
// cleanup() resets them.
class TestAccountSheet : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPVideoService> video;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<BalanceCenter> balance;
    std::shared_ptr<FakeAccountsService> service;
    std::unique_ptr<AccountsStore> store;
    std::unique_ptr<QWidget> window;
    // A QPointer, because the sheet can go in several ways: deleted on close, deleted with its
    // window, or by the test. It then reads as null, which the tests check.
    QPointer<AccountSheet> sheet;
    AccountsSheetHooks hooks;
    // What happened, in order: the accounts calls and the video requests.
    QStringList trail;
    // The avatar id in the served preferences. 0 means none is saved, which sends the sheet on to
    // the account default.
    quint64 prefsAvatar = 0;
    // Read by the handler at each preferences request, so setting it affects later requests only.
    // The held answers wait for releaseHeld().
    bool holdPrefs = false;
    // What the sheet told its owner, in order, as short words such as "saved" or "write 7".
    QStringList callbacks;

    // Fields that shape the sheet, above all hooks, have to be set before this call. The sheet is
    // a child of the window, so resetting the window deletes it too.
    void open()
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        sheet = new AccountSheet(store.get(), account(7), video, AccountSheet::Tab::overview, hooks, nullptr,
                                 clock.get(), false, window.get());
        // The events go to the window, which outlives the sheet.
        connect(sheet, &AccountSheet::prefsSaved, window.get(), [this]() { callbacks.append(QStringLiteral("saved")); });
        connect(sheet, &AccountSheet::writeCopyRequested, window.get(),
                [this](const TPAccount &a) { callbacks.append(QStringLiteral("write %1").arg(a.id)); });
        connect(sheet, &AccountSheet::outputsRequested, window.get(),
                [this](const TPAccount &a) { callbacks.append(QStringLiteral("outputs %1").arg(a.id)); });
        connect(sheet, &AccountSheet::avatarAssetsRequested, window.get(),
                [this](const TPAccount &a) { callbacks.append(QStringLiteral("assets %1").arg(a.id)); });
        // Closing the sheet also deletes it, which is how sheet becomes null after a hand-over
        // that closes it.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }

    // Waits for the preferences, which arrive over HTTP and so need the event loop, then lets
    // follow-up work finish before labels are read.
    void loaded()
    {
        QTRY_VERIFY(sheet->prefsLoaded());
        Settle::runPending();
    }

    // Clicks the button and runs what it queued. A failed check returns from this helper only; the
    // calling test goes on, already marked as failed. The click may end the sheet, so callers test
    // sheet before using it again.
    void click(const QString &name)
    {
        auto *button = findByName<QAbstractButton>(sheet, name);
        QVERIFY2(button, qPrintable(name));
        button->click();
        Settle::runPending();
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        video = std::make_shared<HTTPVideoService>(api->client);
        trail.clear();
        callbacks.clear();
        prefsAvatar = 0;
        holdPrefs = false;
        service = std::make_shared<FakeAccountsService>();
        service->accounts = {account(7)};
        // With the clock set to 15 June 2026 below, an end date of 12 June is three days past due:
        // 已到期 3 天.
        service->statuses.insert(7, SubscriptionStatus{1, QStringLiteral("2026-06-12")});
        // The responder is stored inside the service, so it captures a plain pointer; a shared_ptr
        // to the service would keep it alive through itself.
        FakeAccountsService *raw = service.get();
        service->responder = [this, raw](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            // List reads come from the store's own load, so they stay out of the trail that
            // records what the sheet asks for.
            if (call.op != QLatin1String("listAccounts"))
                trail.append(call.op);
            // One answer is fixed so that the overview has figures to format: 1,234+ on the tile
            // and 确定 2,000 in its detail. The other calls get the fake's default.
            if (call.op == QLatin1String("fetchMonthlyCopy"))
                return FakeAccountsService::value(AccountMonthlyCopy{1234, 2000, true});
            return raw->defaultAnswer(call);
        };
        api->server.setHandler([this](const TestServer::RecordedRequest &request) {
            // Recorded before the path is matched, so an unexpected request shows in the trail as
            // well. Section 4 onward drops /api/v1/video/: /api/v1/video/avatar/list becomes
            // avatar/list.
            trail.append(request.path.section(QLatin1Char('/'), 4));
            if (request.path == kAvatarList) {
                const QJsonArray avatars{QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("小林")},
                                                     {QStringLiteral("status"), 4}, {QStringLiteral("face_count"), 3},
                                                     {QStringLiteral("voice_count"), 2}}};
                return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), avatars}});
            }
            if (request.path == kPrefs) {
                // Voice 22 is the second entry of the detail answer below, which is what makes the
                // sheet speak of 声音2.
                TestServer::Response r = TestServer::envelope(
                    QJsonObject{{QStringLiteral("avatar_id"), qint64(prefsAvatar)}, {QStringLiteral("face_asset_id"), 0},
                                {QStringLiteral("voice_asset_id"), 22}, {QStringLiteral("ref_mode"), QStringLiteral("video")},
                                {QStringLiteral("ref_asset_id"), 9}, {QStringLiteral("scene_id"), 0},
                                {QStringLiteral("scene_type"), QString()}});
                if (holdPrefs)
                    r.asHeld();
                return r;
            }
            // Names the same avatar 5 as the list, so the path through the account default ends at
            // an avatar the sheet knows.
            if (request.path == kDefault)
                return TestServer::envelope(QJsonObject{{QStringLiteral("avatar_id"), 5}});
            if (request.path == kDetail) {
                const QJsonArray voices{QJsonObject{{QStringLiteral("id"), 21}}, QJsonObject{{QStringLiteral("id"), 22}}};
                return TestServer::envelope(QJsonObject{
                    {QStringLiteral("avatar"), QJsonObject{{QStringLiteral("id"), 5}}}, {QStringLiteral("voices"), voices}});
            }
            return TestServer::Response::make(404);
        });
        clock = std::make_unique<FakeClock>();
        // Fixed so that the days past due do not depend on the day the tests run.
        clock->setNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList());
        balance = std::make_unique<BalanceCenter>(clock.get());
        // The store's owner makes its renewal engine, over a centre of the test's own.
        new RenewalEngine(*store, *balance);
        // The list is loaded before the sheet exists, and the trail is then emptied, so it starts
        // with the sheet's own first call.
        awaitTask(store->load());
        trail.clear();
        // Hooks of an earlier test may hold references to that test's local variables, so they
        // must not reach the next sheet.
        hooks = AccountsSheetHooks();
    }

    // Held answers are let go first, so that waiting work can end while its objects still exist.
    // Then the window goes with the sheet, which was given plain pointers to the store and the
    // clock, then the store, which also has a pointer to the clock. Pending work runs between
    // these steps.
    void cleanup()
    {
        api->server.releaseHeld();
        service->releaseAll();
        Settle::runPending();
        window.reset();
        Settle::runPending();
        store.reset();
        Settle::runPending();
        service.reset();
        clock.reset();
        video.reset();
        api.reset();
    }

    // The four accounts reads come first, then the video requests one after another. The saved
    // preferences name no avatar, so the default is asked for, and the detail follows for the
    // avatar it names.
    void loadsInOrder()
    {
        open();
        loaded();
        QCOMPARE(trail, (QStringList{QStringLiteral("fetchMonthlyCopy"), QStringLiteral("fetchMonthlyVideo"),
                                     QStringLiteral("fetchMonthlyConsume"), QStringLiteral("fetchSubscriptionStatus"),
                                     QStringLiteral("avatar/list"), QStringLiteral("genPrefs"),
                                     QStringLiteral("avatar/account-default"), QStringLiteral("avatar/detail")}));
        // The served preferences said 0; the 5 comes from the account default.
        QCOMPARE(sheet->prefs()->avatarId, quint64(5));
        // Counted from 1: asset 22 is second in the list 21, 22.
        QCOMPARE(sheet->voiceOrdinal(), std::optional<int>(2));
        QCOMPARE(labelText(sheet, "acct.sheet.row.prefs.summary"), QStringLiteral("形象1 · 声音2 · 参考视频"));
        QCOMPARE(AccountsWidgets::accessibilityValue(findByName(sheet, "acct.sheet.row.avatar.state")), QStringLiteral("就绪"));
        QCOMPARE(labelText(sheet, "acct.sheet.row.avatar.detail"), QStringLiteral("小林 · 形象 3 张 + 2 段声音"));
        QCOMPARE(labelText(sheet, "acct.sheet.stat.copy"), QStringLiteral("1,234+"));
        QCOMPARE(labelText(sheet, "acct.sheet.stat.copy.detail"), QStringLiteral("确定 2,000 · 备用 0"));
        QCOMPARE(labelText(sheet, "acct.sheet.stat.video"), QStringLiteral("0"));
        QCOMPARE(labelText(sheet, "acct.sheet.row.sub.line"), QStringLiteral("已到期 3 天"));
        QCOMPARE(labelText(sheet, "acct.sheet.header.title"), QStringLiteral("号7"));
        QCOMPARE(labelText(sheet, "acct.sheet.header.note"), QStringLiteral("美食 · 粉丝 1.2万"));
    }

    void savedAvatarSkipsTheAccountDefault()
    {
        // A saved avatar makes the default unnecessary, so one request fewer goes out.
        prefsAvatar = 5;
        open();
        loaded();
        QVERIFY(!trail.contains(QStringLiteral("avatar/account-default")));
        // Skips the four accounts reads, whose order loadsInOrder checks.
        QCOMPARE(trail.mid(4), (QStringList{QStringLiteral("avatar/list"), QStringLiteral("genPrefs"),
                                            QStringLiteral("avatar/detail")}));
    }

    void subscriptionTabPastDueRenewsNow()
    {
        open();
        loaded();
        click("acct.sheet.tab.sub");
        QCOMPARE(sheet->tab(), AccountSheet::Tab::sub);
        QCOMPARE(labelText(sheet, "acct.sheet.header.title"), QStringLiteral("号7 · 订阅"));
        QCOMPARE(labelText(sheet, "acct.sheet.sub.status"), QStringLiteral("已到期 3 天"));
        auto *renew = findByName<LabelButton>(sheet, "acct.sheet.sub.renew");
        QCOMPARE(renew->text(), QStringLiteral("立即续费 · 580 词元"));
        QVERIFY(renew->isEnabled());
        QCOMPARE(AccountsWidgets::accessibilityValue(renew), QStringLiteral("可续费"));
        QCOMPARE(findByName<RoundedBox>(sheet, "acct.sheet.sub.card")->fill(), DSColor::dangerTint());
        renew->click();
        Settle::runPending();
        // The click only puts a question into the store; nothing has been renewed yet. This check
        // also guards the two reads of the question below.
        QVERIFY(store->renewConfirm());
        QCOMPARE(store->renewConfirm()->scope, RenewConfirm::Scope::sheet);
        QCOMPARE(store->renewConfirm()->ids, (QList<quint64>{7}));
        // Escape cancels the card first; the sheet stays.
        QTest::keyClick(sheet, Qt::Key_Escape);
        Settle::runPending();
        QVERIFY(!store->renewConfirm());
        QVERIFY(sheet && sheet->isVisible());

        // Counted just before the result is reported, so that exactly one new read can be put down
        // to it.
        const int overviewsBefore = int(service->callsOf(QStringLiteral("fetchMonthlyCopy")).size());
        // The outcome is reported by hand instead of running a renewal: success shows the notice
        // and reads the overview figures again, and failure clears the notice.
        sheet->renewalFinished(true);
        Settle::runPending();
        QCOMPARE(sheet->renewNotice(), std::optional<QString>(QStringLiteral("已续费 · 扣 580 词元")));
        QCOMPARE(labelText(sheet, "acct.sheet.sub.notice"), QStringLiteral("已续费 · 扣 580 词元"));
        QTRY_COMPARE(int(service->callsOf(QStringLiteral("fetchMonthlyCopy")).size()), overviewsBefore + 1);
        sheet->renewalFinished(false);
        QCOMPARE(sheet->renewNotice(), std::optional<QString>());
    }

    void tabsRestartOnSwitch()
    {
        int personaBodies = 0;
        std::function<void()> personaDone;
        hooks.makePersonaTab = [&](QWidget *parent, AccountsStore *, const TPAccount &a, std::function<void()> onDone) {
            ++personaBodies;
            personaDone = onDone;
            auto *body = new QWidget(parent);
            body->setObjectName(QStringLiteral("persona.body.%1").arg(a.id));
            return body;
        };
        std::function<void()> prefsSaved;
        bool sameVideo = false;
        hooks.makePrefsTab = [&](QWidget *parent, const TPAccount &, std::shared_ptr<VideoService> v,
                                 std::function<void()>, std::function<void()> onSaved) -> QWidget * {
            prefsSaved = onSaved;
            // The preferences tab has to get the sheet's own video service, not a second one.
            sameVideo = v == video;
            return new QWidget(parent);
        };
        open();
        loaded();
        click("acct.sheet.tab.persona");
        QCOMPARE(personaBodies, 1);
        QCOMPARE(AccountsWidgets::accessibilityValue(findByName(sheet, "acct.sheet.tab.persona")), QStringLiteral("已选"));
        click("acct.sheet.tab.overview");
        click("acct.sheet.row.persona");
        QCOMPARE(personaBodies, 2);
        personaDone();
        Settle::runPending();
        QCOMPARE(sheet->tab(), AccountSheet::Tab::overview);

        click("acct.sheet.row.prefs");
        QCOMPARE(sheet->tab(), AccountSheet::Tab::prefs);
        QVERIFY(sameVideo);
        const int prefsReads = int(api->server.requestsTo(kPrefs).size());
        // Set before the save is reported, so that the reload it causes stays open and the reading
        // state can be seen.
        holdPrefs = true;
        prefsSaved();
        // Checked with no event loop run in between: the signal, the tab change and the cleared
        // loaded state all happen inside the callback.
        QCOMPARE(callbacks, QStringList{QStringLiteral("saved")});
        QCOMPARE(sheet->tab(), AccountSheet::Tab::overview);
        QVERIFY(!sheet->prefsLoaded());
        Settle::runPending();
        QCOMPARE(labelText(sheet, "acct.sheet.row.prefs.summary"), QStringLiteral("读取中"));
        QTRY_COMPARE(int(api->server.requestsTo(kPrefs).size()), prefsReads + 1);
        // The text is checked again once the request has reached the server and is held there, so
        // it must last until the answer comes.
        QCOMPARE(labelText(sheet, "acct.sheet.row.prefs.summary"), QStringLiteral("读取中"));
        api->server.releaseHeld();
        loaded();
    }

    // The owner answers a hand-over by ending the screen that holds the sheet
    // (a section switch): the sheet has closed first and touches nothing
    // after its request.
    void ownerEndsTheSheetInItsAnswer_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("told");
        QTest::newRow("write") << QStringLiteral("acct.sheet.action.write") << QStringLiteral("write 7");
        QTest::newRow("outputs") << QStringLiteral("acct.sheet.action.outputs") << QStringLiteral("outputs 7");
        QTest::newRow("avatar") << QStringLiteral("acct.sheet.row.avatar") << QStringLiteral("assets 7");
    }

    void ownerEndsTheSheetInItsAnswer()
    {
        QFETCH(QString, control);
        QFETCH(QString, told);
        open();
        loaded();
        bool closedFirst = false;
        // Runs while the sheet is still emitting its signal and deletes it there through the
        // window. The state is read first, because after the reset there is no sheet to ask.
        const auto endScreen = [this, &closedFirst] {
            closedFirst = sheet->result() == QDialog::Accepted && !sheet->isVisible();
            window.reset();
        };
        // Connected after the recording slots of open(), and Qt calls slots in the order of
        // connection, so the request is recorded before the window goes.
        connect(sheet, &AccountSheet::writeCopyRequested, sheet, endScreen);
        connect(sheet, &AccountSheet::outputsRequested, sheet, endScreen);
        connect(sheet, &AccountSheet::avatarAssetsRequested, sheet, endScreen);
        click(control);
        QVERIFY(!sheet);
        QCOMPARE(callbacks, QStringList{told});
        // Writing and outputs close the sheet before they tell the owner. The avatar row leaves it
        // open, so there the flag stays false.
        QCOMPARE(closedFirst, control != QStringLiteral("acct.sheet.row.avatar"));
    }

    // One sheet takes all three steps in turn. The write action has to come last, because it
    // closes the sheet.
    void handOversAndRemoveNotice()
    {
        open();
        loaded();
        click("acct.sheet.row.avatar");
        QCOMPARE(callbacks, QStringList{QStringLiteral("assets 7")});
        QVERIFY(sheet->isVisible());
        click("acct.sheet.action.remove");
        QCOMPARE(labelText(sheet, "acct.sheet.action.remove.notice"),
                 QStringLiteral("移除账号还没开放:桌面端和手机小程序都还不能自己移除。"));
        QCOMPARE(AccountsWidgets::accessibilityValue(findByName(sheet, "acct.sheet.action.remove")), QStringLiteral("已说明"));
        click("acct.sheet.action.write");
        QCOMPARE(callbacks.last(), QStringLiteral("write 7"));
        // The deletion after closing is not immediate, so it is waited for.
        QTRY_VERIFY(!sheet);
    }

    void storeChangesShowWithoutReopening()
    {
        open();
        loaded();
        TPAccount renamed = account(7);
        renamed.nickname = QStringLiteral("新名字");
        renamed.personaMode = 2;
        renamed.personaSourceNickname = QStringLiteral("甲");
        service->accounts = {renamed};
        // The sheet is not touched: the new name has to reach it through the store's reload.
        awaitTask(store->load());
        Settle::runPending();
        QCOMPARE(labelText(sheet, "acct.sheet.header.title"), QStringLiteral("新名字"));
        // Gone from the list: the sheet keeps its target.
        service->accounts = {};
        awaitTask(store->load());
        Settle::runPending();
        // With the account gone from the store, the title returns to the name the sheet was opened
        // with, not to the last one it showed.
        QCOMPARE(labelText(sheet, "acct.sheet.header.title"), QStringLiteral("号7"));
    }

    // The hold is set before opening, and the wait makes sure the preferences request is really
    // open when the sheet is deleted. Its answer then arrives with no sheet left to take it.
    void destroyedWhileReading()
    {
        holdPrefs = true;
        open();
        QVERIFY(api->server.waitForHeld(1));
        delete sheet.data();
        Settle::runPending();
        api->server.releaseHeld();
        Settle::runPending();
        QVERIFY(!sheet);
    }
};

TESSARAN_TEST_MAIN(TestAccountSheet)
#include "tst_accountsheet.moc"
