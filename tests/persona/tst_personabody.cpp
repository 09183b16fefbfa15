#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "ui/LabelButton.h"
#include "credits/BalanceCenter.h"
#include "persona/PersonaBodyModel.h"
#include "persona/PersonaSheet.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "ui/KeyboardFocus.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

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
    std::unique_ptr<AccountsStore> store;
    // The benchmark list answer while nothing is queued.
    TestServer::Response benchAnswer = benchPage({});

    std::unique_ptr<PersonaBodyModel> makeModel(const TPAccount &a, const QStringList &args = {},
                                                std::function<void()> onSaved = {})
    {
        return std::make_unique<PersonaBodyModel>(store.get(), a, *balance, &api->clock, std::move(onSaved), args);
    }

    int count(const QString &path) const { return int(api->server.requestsTo(path).size()); }

    // Waits for the nth request to path and for its answer to be taken in
    // (the loop's next sleep starts only then).
    void waitCount(const QString &path, int n)
    {
        QTRY_COMPARE(count(path), n);
        QTRY_COMPARE(api->server.openCount(), 0);
        QVERIFY(Settle::untilIdle(*api));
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
        QVERIFY(Settle::untilIdle(*api));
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
        QVERIFY(api->server.waitForHeld(1));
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
        QVERIFY(api->server.waitForHeld(1));
        QCOMPARE(body->findChild<LabelButton *>(QStringLiteral("persona.save"))->text(), QStringLiteral("保存中…"));
        QVERIFY(!body->findChild<LabelButton *>(QStringLiteral("persona.save"))->isEnabled());
        body.reset();
        api->server.releaseHeld();
        waitCount(kAccountList, 1);
        QTRY_COMPARE(saved, 1);
        // The gone body's reads stopped with it.
        const int reads = count(kBenchList);
        api->clock.advance(60000);
        QVERIFY(Settle::untilIdle(*api));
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
        QVERIFY(api->server.waitForHeld(1));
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

    void retryFailureWritesNoNote()
    {
        benchAnswer = benchPage({bench(4, 3, true)});
        auto model = makeModel(account());
        awaitTask(model->reloadBenches());
        api->server.enqueue(kBenchAdd, TestServer::Response::make(502));
        model->retryBench(model->benches().first());
        QTRY_VERIFY(!model->retryingBenchId().has_value());
        QCOMPARE(model->errorMsg(), std::optional<QString>(QStringLiteral("重试失败 · 网络异常，请重试")));
        QCOMPARE(balance->spendRevision(), 0);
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
        QVERIFY(api->server.waitForHeld(1));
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
        QVERIFY(Settle::untilIdle(*api));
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

    void optionsAndMenusOffscreen()
    {
        benchAnswer = benchPage({bench(1, 2), bench(2, 1), bench(3)});
        PersonaBody body(store.get(), account(11, 0, 2, 2), *balance, &api->clock, false, {}, nullptr, {});
        QTRY_COMPARE(body.model()->benches().size(), 3);
        auto *own = body.findChild<QPushButton *>(QStringLiteral("persona.option.0"));
        QVERIFY(own);
        QVERIFY(!own->isEnabled());
        QVERIFY(body.findChild<QPushButton *>(QStringLiteral("persona.option.1"))->isEnabled());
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
        QPointer<QWidget> option = sheet->findChild<QPushButton *>(QStringLiteral("persona.option.1"));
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
