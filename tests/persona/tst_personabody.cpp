#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "client/ChargeLedger.h"
#include "client/EvidencePacer.h"
#include "ui/LabelButton.h"
#include "credits/BalanceCenter.h"
#include "persona/PersonaBodyModel.h"
#include "persona/PersonaSheet.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "ui/KeyboardFocus.h"

#include <QPointer>
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

Q_DECLARE_METATYPE(TestServer::Response)

namespace {

const QString kBenchList = QStringLiteral("/api/v1/topic/getBenchmarkAccount");
const QString kBenchAdd = QStringLiteral("/api/v1/topic/addBenchmarkAccount");
const QString kBenchDelete = QStringLiteral("/api/v1/topic/deleteBenchmarkAccount");
const QString kPersonaMode = QStringLiteral("/api/v1/platform/setPersonaMode");
const QString kAccountList = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString kSearch = QStringLiteral("/api/v1/platform/searchUser");
const QString kAddAccount = QStringLiteral("/api/v1/platform/addPlatformAccount");

const quint64 kBigId = 9007199254740993ULL; // above 2^53

QJsonObject bench(quint64 id, std::optional<qint64> status = std::nullopt, std::optional<bool> refunded = std::nullopt,
                  const QString &secUserId = QString())
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), qint64(id));
    o.insert(QStringLiteral("nickname"), QString(QStringLiteral("对标") + QString::number(id)));
    if (status)
        o.insert(QStringLiteral("bench_status"), *status);
    if (refunded)
        o.insert(QStringLiteral("bench_refunded"), *refunded);
    if (!secUserId.isEmpty())
        o.insert(QStringLiteral("sec_user_id"), secUserId);
    return o;
}

TestServer::Response benchPage(const QJsonArray &list, std::optional<bool> free = std::nullopt)
{
    QJsonObject data{{QStringLiteral("list"), list}};
    if (free)
        data.insert(QStringLiteral("bench_free"), *free);
    return TestServer::envelope(data);
}

TPAccount account(quint64 id = 11, qint64 status = 3, std::optional<qint64> mode = std::nullopt,
                  std::optional<quint64> source = std::nullopt)
{
    TPAccount a;
    a.id = id;
    a.nickname = QStringLiteral("号") + QString::number(id);
    a.status = status;
    a.videoCount = 12;
    a.personaMode = mode;
    a.personaSourceTpaId = source;
    return a;
}

SearchedUser user(const QString &userId, const QString &handle)
{
    SearchedUser u;
    u.userId = userId;
    u.uniqueId = handle;
    u.nickName = QStringLiteral("用户") + handle;
    return u;
}

} // namespace

class TestPersonaBody : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<BalanceCenter> balance;
    std::unique_ptr<ChargeLedger> ledger;
    std::unique_ptr<AccountsStore> store;
    // The benchmark list answer while nothing is queued.
    TestServer::Response benchAnswer = benchPage({});

    std::unique_ptr<PersonaBodyModel> makeModel(const TPAccount &a, const QStringList &args = {},
                                                std::function<void()> onSaved = {})
    {
        return std::make_unique<PersonaBodyModel>(store.get(), a, *balance, &api->clock, std::move(onSaved), args);
    }

    int count(const QString &path) const { return int(api->server.requestsTo(path).size()); }

    // Lets the loopback stack go idle (Settle::untilIdle) for as long as a
    // busy machine takes.
    bool settled() { return Settle::untilIdle(*api, tessaranTryTimeoutMs); }

    // Waits for n held answers, as long as a busy machine takes.
    bool held(int n) { return api->server.waitForHeld(n, tessaranTryTimeoutMs); }

    // Waits for the nth request to path and for its answer to be taken in
    // (the loop's next sleep starts only then).
    void waitCount(const QString &path, int n)
    {
        QTRY_COMPARE(count(path), n);
        QTRY_COMPARE(api->server.openCount(), 0);
        QVERIFY(settled());
    }

    // A body shown in a window of its own, its own first list read taken in
    // (the reads of bodies before it count for nothing).
    std::unique_ptr<PersonaBody> shownBody(const TPAccount &a = account())
    {
        const int readsBefore = count(kBenchList);
        auto body = std::make_unique<PersonaBody>(store.get(), a, *balance, &api->clock, false, std::function<void()>(),
                                                  nullptr, QStringList{});
        body->resize(700, 560);
        body->show();
        body->activateWindow();
        if (!QTest::qWaitForWindowExposed(body.get()))
            qWarning("the body was not shown");
        const auto read = [this, readsBefore] { return count(kBenchList) > readsBefore && api->server.openCount() == 0; };
        if (!QTest::qWaitFor(read, tessaranTryTimeoutMs))
            qWarning("the benchmark list was not read");
        if (!settled())
            qWarning("the body did not settle");
        return body;
    }

    // Sends the attach of u1 (@h1) whose attach call is answered so.
    void attachWith(PersonaBody &body, const TestServer::Response &attachAnswer)
    {
        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 77}}));
        api->server.enqueue(kBenchAdd, attachAnswer);
        body.model()->addBenchUser(user(QStringLiteral("u1"), QStringLiteral("h1")));
        QTRY_VERIFY(!body.model()->addingBenchUserId().has_value());
        QVERIFY(settled());
    }

    // Puts u1 into the search results, with the panel open.
    void searchU1(PersonaBody &body)
    {
        if (!body.model()->showAddBench())
            body.model()->toggleAddBench();
        api->server.enqueue(kSearch, TestServer::envelope(QJsonObject{
                                         {QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("user_id"), QStringLiteral("u1")},
                                                                                         {QStringLiteral("unique_id"), QStringLiteral("h1")},
                                                                                         {QStringLiteral("nick_name"), QStringLiteral("小一")},
                                                                                         {QStringLiteral("fans_cnt"), 1200},
                                                                                         {QStringLiteral("publish_cnt"), 3}}}}}));
        body.model()->searchBenchUsers();
        QTRY_VERIFY(!body.model()->benchSearching());
        QTRY_VERIFY(shownIn(body, QStringLiteral("persona.benchadd.u1")));
    }

    static QWidget *shownIn(const QWidget &top, const QString &name)
    {
        for (QWidget *w : top.findChildren<QWidget *>(name)) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }

    // Clicks the control once the window shows it laid out: rows and lines
    // made again for a change are shown a turn after it, and a control just
    // shown gets its size from the layout on a turn after that; a click on
    // an empty rectangle is no click.
    static void click(const QWidget &top, const QString &name)
    {
        QPointer<QWidget> w;
        const auto ready = [&] {
            w = shownIn(top, name);
            return w && !w->rect().isEmpty();
        };
        if (!QTest::qWaitFor(ready, tessaranTryTimeoutMs)) {
            qWarning("%s is not shown laid out", qPrintable(name));
            return;
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    static QString lineOf(const QWidget &top, const QString &name)
    {
        const auto *label = qobject_cast<const QLabel *>(shownIn(top, name));
        return label ? label->text() : QString();
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        api->server.setHandler([this](const TestServer::RecordedRequest &r) {
            if (r.path == kBenchList)
                return benchAnswer;
            if (r.path == kAccountList)
                return TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{}}});
            return TestServer::Response::make(404);
        });
        balance = std::make_unique<BalanceCenter>(&api->clock);
        store = std::make_unique<AccountsStore>(std::make_shared<HTTPAccountsService>(api->client), &api->clock, QStringList{});
        benchAnswer = benchPage({});
    }

    void cleanup()
    {
        store.reset();
        ledger.reset();
        balance.reset();
        api.reset();
        Settle::drain();
    }

    void initialModeAndSource_data()
    {
        QTest::addColumn<std::optional<qint64>>("mode");
        QTest::addColumn<std::optional<quint64>>("source");
        QTest::addColumn<int>("expectedMode");
        QTest::addColumn<std::optional<quint64>>("expectedSource");
        QTest::newRow("nothing stored") << std::optional<qint64>() << std::optional<quint64>() << 0 << std::optional<quint64>();
        QTest::newRow("source 0") << std::optional<qint64>(1) << std::optional<quint64>(0) << 1 << std::optional<quint64>();
        QTest::newRow("borrowed") << std::optional<qint64>(2) << std::optional<quint64>(kBigId) << 2
                                  << std::optional<quint64>(kBigId);
    }

    void initialModeAndSource()
    {
        QFETCH(std::optional<qint64>, mode);
        QFETCH(std::optional<quint64>, source);
        QFETCH(int, expectedMode);
        QFETCH(std::optional<quint64>, expectedSource);
        auto model = makeModel(account(11, 0, mode, source));
        QCOMPARE(model->mode(), expectedMode);
        QCOMPARE(model->sourceTpaId(), expectedSource);
        // Option 0 is not selectable for an account not analysed.
        model->choosePersonaMode(0);
        QCOMPARE(model->mode(), expectedMode);
    }

    void benchKeywordArgument_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("word") << QStringList{QStringLiteral("-uiTestBenchKeyword"), QStringLiteral("美食")} << QStringLiteral("美食");
        QTest::newRow("flag follows") << QStringList{QStringLiteral("-uiTestBenchKeyword"), QStringLiteral("-x")} << QString();
        QTest::newRow("absent") << QStringList{} << QString();
    }

    void benchKeywordArgument()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        auto model = makeModel(account(), args);
        QCOMPARE(model->benchSearch(), expected);
    }

    // All analysed and the last read good: a simulated minute sends nothing
    // and rebuilds no row. A failed benchmark keeps the reads going.
    void loopReadsOnlyWhileNeeded()
    {
        benchAnswer = benchPage({bench(1, 2), bench(2, 2)});
        PersonaBody body(store.get(), account(), *balance, &api->clock, false, {}, nullptr, {});
        waitCount(kBenchList, 1);
        QTRY_COMPARE(body.model()->benches().size(), 2);
        const int builds = body.rowBuilds();
        for (int i = 0; i < 12; ++i)
            api->clock.advance(5000);
        QVERIFY(settled());
        QCOMPARE(count(kBenchList), 1);
        QCOMPARE(body.rowBuilds(), builds);

        benchAnswer = benchPage({bench(1, 2), bench(2, 3)});
        auto model = makeModel(account(12));
        model->start();
        waitCount(kBenchList, 2);
        QTRY_COMPARE(model->benches().size(), 2);
        api->clock.advance(5000);
        waitCount(kBenchList, 3);
        api->clock.advance(5000);
        waitCount(kBenchList, 4);
    }

    void listErrorClearedOnlyByGoodRead()
    {
        benchAnswer = TestServer::Response::make(500);
        auto model = makeModel(account());
        model->start();
        QTRY_COMPARE(model->errorMsg(), std::optional<QString>(QStringLiteral("对标列表加载失败 · 网络异常，请重试")));
        QVERIFY(model->lastReloadFailed());
        // A failed read retries every 5 s and keeps the text.
        api->clock.advance(5000);
        waitCount(kBenchList, 2);
        QVERIFY(model->errorMsg().has_value());
        benchAnswer = benchPage({bench(1, 2)}, true);
        api->clock.advance(5000);
        waitCount(kBenchList, 3);
        QTRY_VERIFY(!model->errorMsg().has_value());
        QVERIFY(!model->lastReloadFailed());
        QVERIFY(model->benchFree());

        // Another operation's text survives a good read; a failed read keeps
        // it too and prices the next attach.
        benchAnswer = benchPage({bench(1, 3)}, true);
        api->server.enqueue(kBenchDelete, TestServer::envelope(QJsonValue::Null, 7, QStringLiteral("不能删")));
        model->removeBench(model->benches().first());
        QTRY_VERIFY(!model->removingBenchId().has_value());
        QCOMPARE(model->errorMsg(), std::optional<QString>(QStringLiteral("移除对标失败 · 不能删")));
        benchAnswer = TestServer::Response::make(500);
        awaitTask(model->reloadBenches());
        QCOMPARE(model->errorMsg(), std::optional<QString>(QStringLiteral("移除对标失败 · 不能删")));
        QVERIFY(!model->benchFree());
    }

    // Of two overlapping reads the later-started one's answer stands.
    void olderAnswerNeverOverrides()
    {
        auto model = makeModel(account());
        api->server.enqueue(kBenchList, benchPage({bench(1, 1)}).asHeld());
        api->server.enqueue(kBenchList, benchPage({bench(2, 2)}));
        auto older = model->reloadBenches();
        QVERIFY(held(1));
        awaitTask(model->reloadBenches());
        QCOMPARE(model->benches().size(), 1);
        QCOMPARE(model->benches().first().id, quint64(2));
        api->server.releaseHeld();
        awaitTask(std::move(older));
        QCOMPARE(model->benches().first().id, quint64(2));
    }

    void saveSendsModeAndReloadsAccounts()
    {
        int saved = 0;
        auto model = makeModel(account(kBigId, 3, 1, 5), {}, [&saved] { ++saved; });
        model->choosePersonaMode(0);
        api->server.enqueue(kPersonaMode, TestServer::envelope(QJsonValue::Null));
        model->savePersona();
        QVERIFY(model->saving());
        QTRY_COMPARE(saved, 1);
        QVERIFY(!model->saving());
        const auto body = api->only(kPersonaMode).jsonBody().toObject();
        QCOMPARE(body.value(QStringLiteral("tpa_id")).toInteger(), qint64(kBigId));
        QCOMPARE(body.value(QStringLiteral("mode")).toInteger(), 0);
        QCOMPARE(body.value(QStringLiteral("source_tpa_id")).toInteger(), 0);
        QCOMPARE(body.size(), 3);
        QCOMPARE(count(kAccountList) >= 1, true);
        const auto requests = api->server.requests();
        int modeAt = -1;
        int listAt = -1;
        for (int i = 0; i < requests.size(); ++i) {
            if (requests.at(i).path == kPersonaMode)
                modeAt = i;
            if (requests.at(i).path == kAccountList && listAt < 0)
                listAt = i;
        }
        QVERIFY(modeAt >= 0 && listAt > modeAt);
        QCOMPARE(model->sourceTpaId(), std::optional<quint64>(5));
    }

    void saveFailureTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("business") << 200 << QStringLiteral("  人设未就绪 ") << QStringLiteral("  人设未就绪 ");
        QTest::newRow("empty business") << 200 << QString() << QStringLiteral("保存失败，请稍后重试");
        QTest::newRow("http 500") << 500 << QString() << QStringLiteral("保存失败，请稍后重试");
    }

    void saveFailureTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        int saved = 0;
        auto model = makeModel(account(), {}, [&saved] { ++saved; });
        api->server.enqueue(kPersonaMode, status == 200 ? TestServer::envelope(QJsonValue::Null, 40001, message)
                                                        : TestServer::Response::make(status));
        model->savePersona();
        QTRY_VERIFY(!model->saving());
        QCOMPARE(model->errorMsg(), std::optional<QString>(expected));
        QCOMPARE(saved, 0);
        QCOMPARE(count(kAccountList), 0);
    }

    // The body goes while the save is in flight: the call ends, the accounts
    // list is still re-read and onSaved still runs.
    void bodyDestroyedMidSave()
    {
        int saved = 0;
        auto body = std::make_unique<PersonaBody>(store.get(), account(), *balance, &api->clock, false,
                                                  [&saved] { ++saved; }, nullptr, QStringList{});
        api->server.enqueue(kPersonaMode, TestServer::envelope(QJsonValue::Null).asHeld());
        QTest::mouseClick(body->findChild<LabelButton *>(QStringLiteral("persona.save")), Qt::LeftButton);
        QVERIFY(held(1));
        QCOMPARE(body->findChild<LabelButton *>(QStringLiteral("persona.save"))->text(), QStringLiteral("保存中…"));
        QVERIFY(!body->findChild<LabelButton *>(QStringLiteral("persona.save"))->isEnabled());
        body.reset();
        api->server.releaseHeld();
        waitCount(kAccountList, 1);
        QTRY_COMPARE(saved, 1);
        // The gone body's reads stopped with it.
        const int reads = count(kBenchList);
        api->clock.advance(60000);
        QVERIFY(settled());
        QCOMPARE(count(kBenchList), reads);
    }

    void retrySpendNotes_data()
    {
        QTest::addColumn<bool>("refunded");
        QTest::addColumn<bool>("free");
        QTest::addColumn<bool>("noted");
        QTest::newRow("refunded, priced") << true << false << true;
        QTest::newRow("refunded, free") << true << true << false;
        QTest::newRow("not refunded") << false << false << false;
    }

    void retrySpendNotes()
    {
        QFETCH(bool, refunded);
        QFETCH(bool, free);
        QFETCH(bool, noted);
        benchAnswer = benchPage({bench(kBigId, 3, refunded)}, free);
        auto model = makeModel(account(kBigId - 1));
        awaitTask(model->reloadBenches());
        api->server.enqueue(kBenchAdd, TestServer::envelope(QJsonValue::Null).asHeld());
        model->retryBench(model->benches().first());
        QCOMPARE(model->retryingBenchId(), std::optional<quint64>(kBigId));
        model->retryBench(model->benches().first()); // busy: ignored
        QVERIFY(held(1));
        // The charge is decided at the tap, whatever the list says afterwards.
        benchAnswer = benchPage({bench(kBigId, 1)}, !free);
        api->server.releaseHeld();
        QTRY_VERIFY(!model->retryingBenchId().has_value());
        QCOMPARE(count(kBenchAdd), 1);
        const auto body = api->only(kBenchAdd).jsonBody().toObject();
        QCOMPARE(body.value(QStringLiteral("bench_tpa_id")).toInteger(), qint64(kBigId));
        QCOMPARE(balance->spendRevision(), noted ? 1 : 0);
        if (noted)
            QCOMPARE(balance->lastSpendReason(), QStringLiteral("对标重新分析扣费(tpa 9007199254740992 · bench 9007199254740993)"));
        QCOMPARE(model->benches().first().benchStatus, std::optional<qint64>(1));
    }

    // A free re-run whose answer is lost is a plain failure, tried again at
    // once; no note either way.
    void retryFailureWritesNoNote()
    {
        benchAnswer = benchPage({bench(4, 3, false)});
        auto model = makeModel(account());
        awaitTask(model->reloadBenches());
        api->server.enqueue(kBenchAdd, TestServer::Response::make(502));
        model->retryBench(model->benches().first());
        QTRY_VERIFY(!model->retryingBenchId().has_value());
        QCOMPARE(model->errorMsg(), std::optional<QString>(QStringLiteral("重试失败 · 网络异常，请重试")));
        QCOMPARE(balance->spendRevision(), 0);
        api->server.enqueue(kBenchAdd, TestServer::envelope(QJsonValue::Null));
        model->retryBench(model->benches().first());
        QTRY_VERIFY(!model->retryingBenchId().has_value());
        QCOMPARE(count(kBenchAdd), 2);
    }

    // Attach: the light platform account, then the benchmark; the note names
    // the account and the handle; it is written after the sheet closed too,
    // and nothing more is read for the closed sheet.
    void attachOutlivesTheSheet()
    {
        auto model = makeModel(account(kBigId));
        awaitTask(model->reloadBenches());
        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 77}}).asHeld());
        api->server.enqueue(kBenchAdd, TestServer::envelope(QJsonValue::Null));
        model->addBenchUser(user(QStringLiteral("u1"), QStringLiteral("hand_le")));
        QCOMPARE(model->addingBenchUserId(), std::optional<QString>(QStringLiteral("u1")));
        model->addBenchUser(user(QStringLiteral("u2"), QStringLiteral("x"))); // busy
        QVERIFY(held(1));
        model.reset();
        const int reads = count(kBenchList);
        api->server.releaseHeld();
        QTRY_COMPARE(balance->spendRevision(), 1);
        QCOMPARE(balance->lastSpendReason(), QStringLiteral("加对标扣费(tpa 9007199254740993 · @hand_le)"));
        QCOMPARE(count(kAddAccount), 1);
        const auto add = api->only(kAddAccount).jsonBody().toObject();
        QCOMPARE(add.value(QStringLiteral("light_mode")).toBool(), true);
        const auto attach = api->only(kBenchAdd).jsonBody().toObject();
        QCOMPARE(attach.value(QStringLiteral("bench_tpa_id")).toInteger(), 77);
        QCOMPARE(attach.value(QStringLiteral("personal_tpa_id")).toInteger(), qint64(kBigId));
        QVERIFY(settled());
        QCOMPARE(count(kBenchList), reads);
    }

    void attachFreeAndFailure()
    {
        benchAnswer = benchPage({bench(3, 3, false, QStringLiteral("u9"))});
        auto model = makeModel(account());
        model->toggleAddBench();
        awaitTask(model->reloadBenches());
        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 3}}));
        api->server.enqueue(kBenchAdd, TestServer::envelope(QJsonValue::Null));
        model->addBenchUser(user(QStringLiteral("u9"), QStringLiteral("again")));
        QTRY_VERIFY(!model->addingBenchUserId().has_value());
        QCOMPARE(balance->spendRevision(), 0);
        QVERIFY(!model->showAddBench());

        model->toggleAddBench();
        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonValue::Null, 5, QString()));
        model->addBenchUser(user(QStringLiteral("u8"), QStringLiteral("x")));
        QTRY_VERIFY(!model->addingBenchUserId().has_value());
        QCOMPARE(model->errorMsg(), std::optional<QString>(QStringLiteral("加对标失败 · 网络异常，请重试")));
        QVERIFY(model->showAddBench());
        QCOMPARE(balance->spendRevision(), 0);
    }

    // An attach whose answer is lost is of unknown outcome: no failure line
    // inviting a retry, a line saying it could not be checked and where to
    // look, no spend note; the list is read again at slowing times and the
    // user listed settles it as attached, with its spend note, once, and no
    // second request. A business refusal stays a plain failure.
    void lostAttachIsSettledByTheList_data()
    {
        QTest::addColumn<TestServer::Response>("addAnswer");
        QTest::addColumn<TestServer::Response>("attachAnswer");
        QTest::addColumn<bool>("lost");
        const auto added = TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 77}});
        QTest::newRow("dropped") << added << TestServer::Response::drop() << true;
        QTest::newRow("http 504") << added << TestServer::Response::make(504) << true;
        QTest::newRow("http 404") << added << TestServer::Response::make(404) << true;
        QTest::newRow("unreadable") << added << TestServer::Response::make(200, "{\"code\":0,", "application/json") << true;
        QTest::newRow("account add dropped") << TestServer::Response::drop() << TestServer::Response::make(500) << true;
        QTest::newRow("refused") << added << TestServer::envelope(QJsonValue::Null, 7, QStringLiteral("已是对标")) << false;
    }

    void lostAttachIsSettledByTheList()
    {
        QFETCH(TestServer::Response, addAnswer);
        QFETCH(TestServer::Response, attachAnswer);
        QFETCH(bool, lost);
        auto body = shownBody();
        searchU1(*body);
        api->server.enqueue(kAddAccount, addAnswer);
        api->server.enqueue(kBenchAdd, attachAnswer);
        click(*body, QStringLiteral("persona.benchadd.u1"));
        QTRY_VERIFY(!body->model()->addingBenchUserId().has_value());
        QVERIFY(settled());
        const int attaches = count(kBenchAdd);
        if (!lost) {
            QCOMPARE(body->model()->errorMsg(), std::optional<QString>(QStringLiteral("加对标失败 · 已是对标")));
            QVERIFY(!shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
            return;
        }
        QVERIFY(!body->model()->errorMsg().has_value());
        // The line is made again for the loss and shown a turn later.
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        const QString line = lineOf(*body, QStringLiteral("persona.benchunknown.u1"));
        QVERIFY2(line.contains(QStringLiteral("查不清是否已加上、是否已扣 200 词元")), qPrintable(line));
        QVERIFY(line.contains(QStringLiteral("「已加的对标」")) && line.contains(QStringLiteral("「消费记录」")));
        QCOMPARE(balance->spendRevision(), 0);

        // Reads that do not show it settle nothing.
        const int reads = count(kBenchList);
        api->clock.advance(5000);
        waitCount(kBenchList, reads + 1);
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        // Shown attached: settled, charged as a success is.
        benchAnswer = benchPage({bench(77, 2, std::nullopt, QStringLiteral("u1"))});
        api->clock.advance(10000);
        waitCount(kBenchList, reads + 2);
        QTRY_VERIFY(!shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        QCOMPARE(balance->spendRevision(), 1);
        QCOMPARE(balance->lastSpendReason(), QStringLiteral("加对标扣费(tpa 11 · @h1)"));
        // Nothing more is read for it, nothing is sent again, the next press
        // is an ordinary attach.
        api->clock.advance(EvidencePacer::Tuning().readForMs);
        QVERIFY(settled());
        QCOMPARE(count(kBenchList), reads + 2);
        QCOMPARE(count(kBenchAdd), attaches);
        QCOMPARE(balance->spendRevision(), 1);
        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 78}}));
        api->server.enqueue(kBenchAdd, TestServer::envelope(QJsonValue::Null));
        click(*body, QStringLiteral("persona.benchadd.u1"));
        QVERIFY(!shownIn(*body, QStringLiteral("persona.again")));
        QTRY_COMPARE(count(kAddAccount), 2);
    }

    // Never shown: it stays unknown past the window (the reads stop then,
    // the line stays), and it is never sent again without a confirmation:
    // the add button asks, 再想想 (where the focus starts) sends nothing, a
    // confirmation sends exactly one attach.
    void lostAttachNeverShownAsksFirst()
    {
        auto body = shownBody();
        searchU1(*body);
        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 77}}));
        api->server.enqueue(kBenchAdd, TestServer::Response::drop());
        click(*body, QStringLiteral("persona.benchadd.u1"));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        QVERIFY(settled());
        const int readsAtLoss = count(kBenchList);
        for (int minute = 0; minute < 40; ++minute) {
            api->clock.advance(60000);
            QVERIFY(settled());
        }
        const int reads = count(kBenchList);
        QVERIFY2(reads > readsAtLoss + 5, qPrintable(QString::number(reads - readsAtLoss)));
        // The reads have ended: the line, made again for that, stops saying
        // that checking goes on.
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        QVERIFY(!lineOf(*body, QStringLiteral("persona.benchunknown.u1")).contains(QStringLiteral("还在接着确认")));
        api->clock.advance(3600000);
        QVERIFY(settled());
        QCOMPARE(count(kBenchList), reads);
        QCOMPARE(count(kBenchAdd), 1);
        QCOMPARE(count(kAddAccount), 1);

        click(*body, QStringLiteral("persona.benchadd.u1"));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.again")));
        QCOMPARE(QApplication::focusWidget(), shownIn(*body, QStringLiteral("persona.again.cancel")));
        const QString asked = lineOf(*body, QStringLiteral("persona.again.body"));
        QVERIFY2(asked.contains(QStringLiteral("「号11」")) && asked.contains(QStringLiteral("「小一」(@h1)"))
                     && asked.contains(QStringLiteral("可能会再扣一次 200 词元")),
                 qPrintable(asked));
        click(*body, QStringLiteral("persona.again.cancel"));
        QVERIFY(!shownIn(*body, QStringLiteral("persona.again")));
        QVERIFY(settled());
        QCOMPARE(count(kBenchAdd), 1);

        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 77}}));
        api->server.enqueue(kBenchAdd, TestServer::envelope(QJsonValue::Null));
        click(*body, QStringLiteral("persona.benchadd.u1"));
        click(*body, QStringLiteral("persona.again.ok"));
        QVERIFY(!shownIn(*body, QStringLiteral("persona.again")));
        QTRY_VERIFY(!body->model()->addingBenchUserId().has_value());
        QVERIFY(settled());
        QCOMPARE(count(kBenchAdd), 2);
        QCOMPARE(count(kAddAccount), 2);
        QCOMPARE(balance->spendRevision(), 1);
        QTRY_VERIFY(!shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
    }

    // Evidence arriving while the confirmation is open withdraws it; nothing
    // is sent.
    void evidenceWithdrawsTheConfirmation()
    {
        auto body = shownBody();
        searchU1(*body);
        attachWith(*body, TestServer::Response::make(502));
        click(*body, QStringLiteral("persona.benchadd.u1"));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.again")));
        benchAnswer = benchPage({bench(77, 2, std::nullopt, QStringLiteral("u1"))});
        api->clock.advance(5000);
        QTRY_VERIFY(!shownIn(*body, QStringLiteral("persona.again")));
        QVERIFY(settled());
        QCOMPARE(count(kBenchAdd), 1);
        QCOMPARE(balance->spendRevision(), 1);
        QTRY_VERIFY(!shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
    }

    // A lost attach is a ledger entry, not the store's: after a sign-out and
    // in (a new store over the same ledger) or a restart (a new ledger on
    // the same file) the editor says so, reads for it at once, asks before
    // attaching again, and the list showing it settles it.
    void lostAttachOutlivesThePeriod_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("sign-out and in") << false;
        QTest::newRow("restart") << true;
    }

    void lostAttachOutlivesThePeriod()
    {
        QFETCH(bool, restart);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto service = std::make_shared<HTTPAccountsService>(api->client);
        store.reset();
        ledger = std::make_unique<ChargeLedger>(path);
        store = std::make_unique<AccountsStore>(service, &api->clock, QStringList{}, ledger.get());
        auto body = shownBody();
        attachWith(*body, TestServer::Response::drop());
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        QVERIFY(ledger->isLost(QStringLiteral("bench.attach"), QStringLiteral("11/u1")));
        body.reset();
        store.reset();
        if (restart) {
            awaitTask(ledger->flushed());
            ledger = std::make_unique<ChargeLedger>(path);
            awaitTask(ledger->loaded());
        }
        store = std::make_unique<AccountsStore>(service, &api->clock, QStringList{}, ledger.get());
        const int reads = count(kBenchList);
        body = shownBody();
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        QVERIFY(body->model()->checkingLosses());
        // The read for its evidence, besides the list's own, and its answer
        // taken in before the search.
        QTRY_VERIFY(count(kBenchList) >= reads + 2);
        QVERIFY(settled());
        searchU1(*body);
        click(*body, QStringLiteral("persona.benchadd.u1"));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.again")));
        click(*body, QStringLiteral("persona.again.cancel"));
        QVERIFY(settled());
        QCOMPARE(count(kBenchAdd), 1);
        benchAnswer = benchPage({bench(77, 2, std::nullopt, QStringLiteral("u1"))});
        api->clock.advance(5000);
        QTRY_VERIFY(!shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        QVERIFY(!ledger->contains(QStringLiteral("bench.attach"), QStringLiteral("11/u1")));
        QCOMPARE(count(kBenchAdd), 1);
        body.reset();
        store.reset();
        Settle::runPending();
        ledger.reset();
    }

    // A loss while the reads pause is read for at once, not at the pause's
    // end: the next read comes the first gap after it.
    void lossDuringAPauseIsReadForAtOnce()
    {
        auto body = shownBody();
        attachWith(*body, TestServer::Response::drop());
        // Reads at 5 and 15 s; the pause after is 20 s.
        api->clock.advance(5000);
        QVERIFY(settled());
        api->clock.advance(10000);
        QVERIFY(settled());
        api->clock.advance(1000);
        QVERIFY(settled());
        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 78}}));
        api->server.enqueue(kBenchAdd, TestServer::Response::make(502));
        body->model()->addBenchUser(user(QStringLiteral("u2"), QStringLiteral("h2")));
        QTRY_VERIFY(!body->model()->addingBenchUserId().has_value());
        QVERIFY(settled());
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u2")));
        // Made late: the list shows it from now on.
        benchAnswer = benchPage({bench(78, 2, std::nullopt, QStringLiteral("u2"))});
        const int reads = count(kBenchList);
        api->clock.advance(5000);
        QVERIFY(settled());
        QVERIFY(count(kBenchList) > reads);
        QTRY_VERIFY(!shownIn(*body, QStringLiteral("persona.benchunknown.u2")));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
    }

    // The window is steady time: the wall clock set forward or back right
    // after the loss neither ends it nor stops the reads.
    void wallClockStepKeepsTheWindow_data()
    {
        QTest::addColumn<qint64>("stepSecs");
        QTest::newRow("a day forward") << qint64(86400);
        QTest::newRow("an hour back") << qint64(-3600);
    }

    void wallClockStepKeepsTheWindow()
    {
        QFETCH(qint64, stepSecs);
        auto body = shownBody();
        attachWith(*body, TestServer::Response::drop());
        api->clock.setNow(api->clock.now().addSecs(stepSecs));
        const int reads = count(kBenchList);
        api->clock.advance(20 * 60000);
        QVERIFY(settled());
        QVERIFY(count(kBenchList) > reads);
        QTRY_VERIFY(lineOf(*body, QStringLiteral("persona.benchunknown.u1")).contains(QStringLiteral("还在接着确认")));
        benchAnswer = benchPage({bench(77, 1, std::nullopt, QStringLiteral("u1"))});
        api->clock.advance(8 * 60000);
        QTRY_VERIFY(!shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        QCOMPARE(balance->spendRevision(), 1);
    }

    // A charged re-analysis whose answer is lost is of unknown outcome: its
    // row says so, 重新分析 asks first; the row no longer failed settles it
    // (with the re-analysis note). A free one keeps its plain retry.
    void lostChargedReanalysis()
    {
        benchAnswer = benchPage({bench(4, 3, true), bench(5, 2)});
        auto body = shownBody();
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.source.4.retry")));
        api->server.enqueue(kBenchAdd, TestServer::Response::drop());
        click(*body, QStringLiteral("persona.source.4.retry"));
        QTRY_VERIFY(!body->model()->retryingBenchId().has_value());
        QVERIFY(settled());
        QVERIFY(!body->model()->errorMsg().has_value());
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.source.4.unknown")));
        const QString line = lineOf(*body, QStringLiteral("persona.source.4.unknown"));
        QVERIFY2(line.contains(QStringLiteral("查不清是否已重新开始、是否已扣 200 词元")), qPrintable(line));
        click(*body, QStringLiteral("persona.source.4.retry"));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.again")));
        QVERIFY(lineOf(*body, QStringLiteral("persona.again.body")).contains(QStringLiteral("「对标4」")));
        QVERIFY(settled());
        QCOMPARE(count(kBenchAdd), 1);
        // A state the read leaves out tells nothing; a running one settles.
        benchAnswer = benchPage({bench(4), bench(5, 2)});
        api->clock.advance(5000);
        QVERIFY(settled());
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.again")));
        benchAnswer = benchPage({bench(4, 1), bench(5, 2)});
        api->clock.advance(10000);
        QTRY_VERIFY(!shownIn(*body, QStringLiteral("persona.again")));
        QVERIFY(!shownIn(*body, QStringLiteral("persona.source.4.unknown")));
        QCOMPARE(balance->spendRevision(), 1);
        QCOMPARE(balance->lastSpendReason(), QStringLiteral("对标重新分析扣费(tpa 11 · bench 4)"));
        QCOMPARE(count(kBenchAdd), 1);
    }

    // Every benchmark row's 移除 (and a failed one's retry) says the same:
    // assistive technology reads each with the benchmark it acts on, also
    // while one is being removed.
    void rowActionsAreReadWithTheirBenchmark()
    {
        benchAnswer = benchPage({bench(4, 3, true), bench(5, 2), bench(6, 2)});
        auto body = shownBody();
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.source.4.retry")));
        const auto name = [&body](const QString &id) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(shownIn(*body, id));
            return read ? read->text(QAccessible::Name) : QString();
        };
        QCOMPARE(name(QStringLiteral("persona.source.5.remove")), QStringLiteral("移除 · 对标5"));
        QCOMPARE(name(QStringLiteral("persona.source.6.remove")), QStringLiteral("移除 · 对标6"));
        QVERIFY2(name(QStringLiteral("persona.source.4.retry")).endsWith(QStringLiteral(" · 对标4")),
                 qPrintable(name(QStringLiteral("persona.source.4.retry"))));
        api->server.enqueue(kBenchDelete, TestServer::envelope(QJsonValue::Null).asHeld());
        click(*body, QStringLiteral("persona.source.6.remove"));
        QVERIFY(held(1));
        QTRY_COMPARE(name(QStringLiteral("persona.source.6.remove")), QStringLiteral("移除中… · 对标6"));
        QCOMPARE(name(QStringLiteral("persona.source.5.remove")), QStringLiteral("移除 · 对标5"));
        api->server.releaseHeld();
        QVERIFY(settled());
    }

    // On the confirmation a double click sends once; the click's echo on
    // another row's control does nothing, a later click there works.
    void confirmingDoubleClickSendsOnce()
    {
        benchAnswer = benchPage({bench(4, 3, true), bench(5, 2), bench(6, 2)});
        auto body = shownBody();
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.source.4.retry")));
        api->server.enqueue(kBenchAdd, TestServer::Response::make(504));
        click(*body, QStringLiteral("persona.source.4.retry"));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.source.4.unknown")));
        QVERIFY(settled());
        click(*body, QStringLiteral("persona.source.4.retry"));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.again.ok")));
        QWidget *ok = shownIn(*body, QStringLiteral("persona.again.ok"));
        api->server.enqueue(kBenchAdd, TestServer::envelope(QJsonValue::Null).asHeld());
        // Where the pointer is: the second click lands on whatever lies
        // under the card once it is gone.
        QTest::mouseDClick(body->windowHandle(), Qt::LeftButton, {}, ok->mapTo(body.get(), ok->rect().center()));
        TestMain::drainEvents();
        QVERIFY(held(1));
        click(*body, QStringLiteral("persona.source.6.remove"));
        click(*body, QStringLiteral("persona.source.4.retry"));
        QVERIFY(settled());
        QCOMPARE(count(kBenchAdd), 2);
        QCOMPARE(count(kBenchDelete), 0);
        api->server.releaseHeld();
        QTRY_VERIFY(!body->model()->retryingBenchId().has_value());
        api->clock.advance(1000);
        api->server.enqueue(kBenchDelete, TestServer::envelope(QJsonValue::Null));
        click(*body, QStringLiteral("persona.source.6.remove"));
        QTRY_COMPARE(count(kBenchDelete), 1);
        QCOMPARE(count(kBenchAdd), 2);
    }

    // The editor goes while an evidence read is in flight, or the store too:
    // the read ends harmlessly. The loss is kept: the next editor of the
    // account says so at once and asks before attaching again; a loss after
    // the editor closed is kept as well.
    void editorGoesWhileEvidenceIsRead()
    {
        auto body = shownBody();
        attachWith(*body, TestServer::Response::drop());
        api->server.enqueue(kBenchList, benchPage({}).asHeld());
        api->clock.advance(5000);
        QVERIFY(held(1));
        body.reset();
        api->server.releaseHeld();
        QVERIFY(settled());

        body = shownBody();
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.benchunknown.u1")));
        searchU1(*body);
        click(*body, QStringLiteral("persona.benchadd.u1"));
        QTRY_VERIFY(shownIn(*body, QStringLiteral("persona.again")));
        body.reset();
        QVERIFY(settled());
        QCOMPARE(count(kBenchAdd), 1);

        // Lost after its editor closed.
        auto other = shownBody(account(12));
        api->server.enqueue(kAddAccount, TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 79}}));
        api->server.enqueue(kBenchAdd, TestServer::Response::make(500).asHeld());
        other->model()->addBenchUser(user(QStringLiteral("u2"), QStringLiteral("h2")));
        QVERIFY(held(1));
        other.reset();
        api->server.releaseHeld();
        QVERIFY(settled());
        other = shownBody(account(12));
        QTRY_VERIFY(shownIn(*other, QStringLiteral("persona.benchunknown.u2")));
        QVERIFY(!shownIn(*other, QStringLiteral("persona.benchunknown.u1")));

        // The store goes with a read in flight.
        api->server.enqueue(kBenchList, benchPage({}).asHeld());
        api->clock.advance(5000);
        QVERIFY(held(1));
        store.reset();
        api->server.releaseHeld();
        QVERIFY(settled());
        other.reset();
        QVERIFY(settled());
    }

    void searchSendsTextUnchanged()
    {
        auto model = makeModel(account());
        model->setBenchSearch(QStringLiteral(" a+b "));
        api->server.enqueue(kSearch, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{}}}));
        model->searchBenchUsers();
        QVERIFY(model->benchSearching());
        QTRY_VERIFY(!model->benchSearching());
        const QByteArray query = api->only(kSearch).rawQuery;
        QVERIFY2(query.contains("%2B"), query.constData());
        QCOMPARE(QUrlQuery(QString::fromLatin1(query)).queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded),
                 QStringLiteral(" a+b "));
        QCOMPARE(model->benchSearchNotice(),
                 std::optional<BenchSearchNotice>(BenchSearchNotice{QStringLiteral("没搜到这个号，换个昵称或抖音号再试"), false}));
        api->server.enqueue(kSearch, TestServer::Response::make(500));
        model->searchBenchUsers();
        QTRY_VERIFY(!model->benchSearching());
        QCOMPARE(model->benchSearchNotice()->text, QStringLiteral("搜索失败 · 网络异常，请重试"));
        QVERIFY(model->benchSearchNotice()->isError);
        QVERIFY(!model->errorMsg().has_value());
    }

    // The persona's options are radio buttons to assistive technology:
    // checked while chosen, named by their texts, not by the ○ / ◉ drawn
    // for their state. A click, or assistive technology's toggle, chooses
    // one, which then reads checked.
    void optionsReadAsRadioButtons()
    {
        benchAnswer = benchPage({bench(1, 2)});
        PersonaBody body(store.get(), account(11, 3, 0), *balance, &api->clock, false, {}, nullptr, {});
        QTRY_COMPARE(body.model()->benches().size(), 1);
        const auto option = [&body](int code) {
            return body.findChild<QAbstractButton *>(QStringLiteral("persona.option.") + QString::number(code));
        };
        const auto checkedIs = [&option](int chosen) {
            for (const int code : {0, 1, 2}) {
                QAccessibleInterface *read = QAccessible::queryAccessibleInterface(option(code));
                QVERIFY(read);
                QCOMPARE(read->role(), QAccessible::RadioButton);
                QVERIFY(read->state().checkable);
                QCOMPARE(bool(read->state().checked), code == chosen);
                const QString name = read->text(QAccessible::Name);
                QVERIFY2(!name.contains(QChar(u'○')) && !name.contains(QChar(u'◉')), qPrintable(name));
            }
        };
        checkedIs(0);
        QVERIFY(QAccessible::queryAccessibleInterface(option(0))->text(QAccessible::Name).startsWith(QStringLiteral("自己的人设")));
        QTest::mouseClick(option(1), Qt::LeftButton);
        QCOMPARE(body.model()->mode(), 1);
        checkedIs(1);
        QAccessibleActionInterface *act = QAccessible::queryAccessibleInterface(option(2))->actionInterface();
        QVERIFY(act);
        QVERIFY(act->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        act->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(body.model()->mode(), 2);
        checkedIs(2);
        // The chosen one stays chosen.
        QTest::mouseClick(option(2), Qt::LeftButton);
        QCOMPARE(body.model()->mode(), 2);
        QVERIFY(option(2)->isChecked());
    }

    void optionsAndMenusOffscreen()
    {
        benchAnswer = benchPage({bench(1, 2), bench(2, 1), bench(3)});
        PersonaBody body(store.get(), account(11, 0, 2, 2), *balance, &api->clock, false, {}, nullptr, {});
        QTRY_COMPARE(body.model()->benches().size(), 3);
        auto *own = body.findChild<QAbstractButton *>(QStringLiteral("persona.option.0"));
        QVERIFY(own);
        QVERIFY(!own->isEnabled());
        QVERIFY(body.findChild<QAbstractButton *>(QStringLiteral("persona.option.1"))->isEnabled());
        for (const auto &[id, enabled] : {std::pair{1, true}, std::pair{2, false}, std::pair{3, false}}) {
            auto *strengthen = body.findChild<QAction *>(QStringLiteral("persona.sourcepick.2.") + QString::number(id));
            QVERIFY(strengthen);
            QCOMPARE(strengthen->isEnabled(), enabled);
            QVERIFY(body.findChild<QAction *>(QStringLiteral("persona.sourcepick.1.") + QString::number(id))->isEnabled());
        }
        // The chosen source is still analysing: the strengthen picker shows
        // the hint, the borrow picker the benchmark.
        QCOMPARE(body.findChild<QLabel *>(QStringLiteral("persona.sourcetext.2"))->text(),
                 QStringLiteral("选一个已加且分析完成的对标(分析中的暂不可选)"));
        QCOMPARE(body.findChild<QLabel *>(QStringLiteral("persona.sourcetext.1"))->text(), QStringLiteral("借自 @对标2"));
        // Blocked rows in mode 2.
        QVERIFY(!body.findChild<QPushButton *>(QStringLiteral("persona.source.2"))->isEnabled());
        QVERIFY(body.findChild<QWidget *>(QStringLiteral("persona.source.2.blocked")));
        QCOMPARE(body.findChild<QPushButton *>(QStringLiteral("persona.source.1"))->accessibleDescription(), QStringLiteral("已分析"));
        body.findChild<QAction *>(QStringLiteral("persona.sourcepick.2.1"))->trigger();
        QCOMPARE(body.model()->sourceTpaId(), std::optional<quint64>(1));
        QCOMPARE(body.model()->mode(), 2);
        QCOMPARE(body.findChild<QLabel *>(QStringLiteral("persona.benchheader"))->text(), QStringLiteral("已加的对标(3)"));
    }

    // Return in the benchmark search field searches and does nothing else:
    // no option is clicked, the mode and source stay, the sheet stays open.
    void returnInSearchOnlySearches_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }
    void returnInSearchOnlySearches()
    {
        QFETCH(int, key);
        benchAnswer = benchPage({bench(1, 2), bench(2, 2)});
        auto *sheet = new PersonaSheet(store.get(), account(11, 3, 2, 2), *balance, &api->clock, false, {}, nullptr, {});
        QPointer<PersonaSheet> guard(sheet);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        auto *body = sheet->findChild<PersonaBody *>();
        QVERIFY(body);
        QTRY_COMPARE(body->model()->benches().size(), 2);
        const int mode = body->model()->mode();
        const std::optional<quint64> source = body->model()->sourceTpaId();
        QTest::mouseClick(sheet->findChild<LabelButton *>(QStringLiteral("persona.addbench")), Qt::LeftButton);
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("persona.benchsearch.field"));
        QVERIFY(field && field->isVisible());
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abc"));
        api->server.enqueue(kSearch, TestServer::envelope(QJsonObject{{QStringLiteral("list"), QJsonArray{}}}));
        QTest::keyClick(field, Qt::Key(key));
        QTRY_COMPARE(count(kSearch), 1);
        QTRY_VERIFY(!body->model()->benchSearching());
        QCOMPARE(body->model()->mode(), mode);
        QCOMPARE(body->model()->sourceTpaId(), source);
        QCOMPARE(count(kPersonaMode), 0);
        QVERIFY(guard && guard->isVisible());
        sheet->close();
        QTRY_VERIFY(guard.isNull());
    }

    // An option chosen from the keyboard: the options are made again and the
    // keyboard stays on the option chosen, with its ring.
    void optionChosenFromTheKeyboardKeepsTheKeyboard()
    {
        benchAnswer = benchPage({bench(1, 2), bench(2, 1)});
        auto *sheet = new PersonaSheet(store.get(), account(11, 0, 2, 2), *balance, &api->clock, false, {}, nullptr, {});
        QPointer<PersonaSheet> guard(sheet);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        auto *body = sheet->findChild<PersonaBody *>();
        QVERIFY(body);
        QTRY_COMPARE(body->model()->benches().size(), 2);
        QPointer<QWidget> option = sheet->findChild<QAbstractButton *>(QStringLiteral("persona.option.1"));
        QVERIFY(option && option->isEnabled());
        KeyboardFocus::focusAsFromKeyboard(option);
        QTRY_VERIFY(KeyboardFocus::ringOn(option));
        QTest::keyClick(option, Qt::Key_Space);
        QCOMPARE(body->model()->mode(), 1);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != option
                    && QApplication::focusWidget()->isVisible());
        QWidget *now = QApplication::focusWidget();
        QCOMPARE(now->objectName(), QStringLiteral("persona.option.1"));
        QVERIFY(KeyboardFocus::ringOn(now));
        sheet->close();
        QTRY_VERIFY(guard.isNull());
    }

    void sheetClosesOnCancel()
    {
        auto *sheet = new PersonaSheet(store.get(), account(), *balance, &api->clock, false, {}, nullptr, {});
        QPointer<PersonaSheet> guard(sheet);
        sheet->show();
        QTest::mouseClick(sheet->findChild<LabelButton *>(QStringLiteral("persona.cancel")), Qt::LeftButton);
        QTRY_VERIFY(guard.isNull());
    }

    // "取消" tells the body's owner once, saves nothing and is no save's
    // report; an owner gone before the click is not told.
    void bodyCancelTellsItsOwner()
    {
        int saved = 0;
        auto body = std::make_unique<PersonaBody>(store.get(), account(), *balance, &api->clock, false,
                                                  [&saved] { ++saved; }, nullptr, QStringList{});
        QSignalSpy cancelled(body.get(), &PersonaBody::cancelled);
        int told = 0;
        auto owner = std::make_unique<QObject>();
        connect(body.get(), &PersonaBody::cancelled, owner.get(), [&told] { ++told; });
        QTest::mouseClick(body->findChild<LabelButton *>(QStringLiteral("persona.cancel")), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(told, 1);
        owner.reset();
        QTest::mouseClick(body->findChild<LabelButton *>(QStringLiteral("persona.cancel")), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 2);
        QCOMPARE(told, 1);
        QCOMPARE(saved, 0);
        QCOMPARE(count(kPersonaMode), 0);
    }
};

TESSARAN_TEST_MAIN(TestPersonaBody)
#include "tst_personabody.moc"
