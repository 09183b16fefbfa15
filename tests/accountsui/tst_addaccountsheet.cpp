/*
 * Drives the add-account sheet and the batch benchmark sheet through the real service and store,
 * against a loopback server and a clock that moves only when a test moves it. The server's handler
 * reads the fixture's members at each request, so a test scripts the back-end by assigning roster,
 * searches, losses or hold flags and then clicking in the sheet. Outcomes are checked from three
 * sides: the sheet's widgets, the store with its ledger, and the requests the server recorded. An
 * add can be answered, refused or lost, and much of the code is about the lost one: it must stay
 * unknown until the roster lists it or the user releases it. Objects are torn down users first
 * (window, store, ledger), since the sheet and the store are handed raw pointers.
 */
#include "AccountsUiTestSupport.h"
#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "accountsui/AddAccountSheet.h"
#include "accountsui/BatchBenchmarkSheet.h"
#include "client/ChargeLedger.h"
#include "client/EvidencePacer.h"
#include "ui/AgainConfirmLayer.h"
#include "ui/KeyboardFocus.h"
#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"
#include "ui/Sheet.h"
#include "support/FakeClock.h"
#include "support/LayoutCheck.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

// The lost-answer test carries a Response as a data column, which QFETCH takes out of a QVariant.
// The macro specialises a global template, so it stands outside the anonymous namespace below.
Q_DECLARE_METATYPE(TestServer::Response)

namespace {

// The handler in init() compares request paths with these constants, and the tests count requests
// by them. A path changed in the service has to change here too, or its requests fall through to
// the handler's catch-all success answer.
const QString kList = QStringLiteral("/api/v1/platform/getPlatformAccountList");
const QString kSearch = QStringLiteral("/api/v1/platform/searchUser");
const QString kAdd = QStringLiteral("/api/v1/platform/addPlatformAccount");
const QString kBench = QStringLiteral("/api/v1/topic/getBenchmarkAccount");
const QString kMode = QStringLiteral("/api/v1/platform/setPersonaMode");

// One search hit as the server sends it. The handle doubles as the nickname, so user("u1", "one")
// is read out as "one @one" and named 「one」(@one) in messages.
QJsonObject user(const QString &id, const QString &handle, qint64 publish = 3)
{
    return QJsonObject{{QStringLiteral("user_id"), id},       {QStringLiteral("unique_id"), handle},
                       {QStringLiteral("nick_name"), handle}, {QStringLiteral("fans_cnt"), 12345},
                       {QStringLiteral("publish_cnt"), publish}};
}

// One roster row. sec_user_id is what ties the row to a search hit's user_id; the rest is filler
// that makes the row complete. The id is cast because QJsonValue takes qint64 but has no
// constructor for quint64.
QJsonObject accountJson(quint64 id, const QString &secUserId = QString())
{
    QJsonObject a{{QStringLiteral("id"), qint64(id)},        {QStringLiteral("nickname"), QStringLiteral("号%1").arg(id)},
                  {QStringLiteral("fans_count"), 1},         {QStringLiteral("status"), 3},
                  {QStringLiteral("video_count"), 1},        {QStringLiteral("vip_expiry_time"), 0},
                  {QStringLiteral("is_vip"), false}};
    // Rows built without a user leave the key out altogether. The benchmark tests use such rows,
    // since they work by account id alone.
    if (!secUserId.isEmpty())
        a.insert(QStringLiteral("sec_user_id"), secUserId);
    return a;
}

// The raw query is still percent-encoded: a search for "a+b" arrives as keyword=a%2Bb. Full
// decoding gives back "a+b", the key under which a test stored its results; without it the lookup
// in searches would find nothing and the answer would be an empty list.
QString keywordOf(const TestServer::RecordedRequest &request)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded);
}

} // namespace

// Test fixture whose members are both the objects under test and the scripted back-end. QTest
// calls init() before and cleanup() after each test function, and for a data-driven one around
// each row, so no state carries over. The helpers in the first private section are plain methods
// and are not run as tests.
class TestAddAccountSheet : public QObject
{
    Q_OBJECT

private:
    // Server and client. The service is built on its client, so this is created first and
    // destroyed last.
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPAccountsService> service;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<ChargeLedger> ledger;
    // Gets raw pointers to the clock and the ledger, so it has to be destroyed before either of
    // them is reset or replaced.
    std::unique_ptr<AccountsStore> store;
    // Parent of the sheet under test: resetting it deletes the sheet at once, with no close or
    // reject in between.
    std::unique_ptr<QWidget> window;
    // Becomes null by itself when the sheet is deleted, either through WA_DeleteOnClose or along
    // with its window. The tests therefore read !sheet as "the sheet has closed".
    QPointer<AddAccountSheet> sheet;
    // What the list endpoint answers with. A change here reaches the store at its next roster
    // read, not before.
    QJsonArray roster;
    // Search results by decoded keyword. A keyword with no entry gets a successful answer with an
    // empty list.
    QHash<QString, QJsonArray> searches;
    QStringList addFailures; // user ids whose add fails with {code 1, msg "X"}
    // User ids whose add answer is lost this way; made: the account is
    // added (on the roster) all the same.
    struct Loss
    {
        TestServer::Response response;
        bool made = false;
    };
    // Keyed by user id. An entry stays in force until removed, so a resend is lost as well; tests
    // that expect the second send to succeed clear this first. It is looked at after addFailures,
    // so a user in both is refused.
    QHash<QString, Loss> addLosses;
    // The hold flags are read when a request arrives. Lowering one does not free an answer already
    // held, that takes releaseHeld(), and it is lowered before the release so that the request
    // which follows the freed answer is not held in turn.
    bool holdList = false;
    bool holdSearch = false;
    bool holdAdd = false;
    // Benchmark lists by account id. An account without an entry is answered with HTTP 500, which
    // is how a test makes one list fail.
    QHash<quint64, QJsonArray> benches;

    // Puts a fresh sheet on a fresh window. A second call replaces the window, and with it any
    // sheet still on the old one. A keyword only fills the input field; the search itself starts
    // with a click on the search button.
    void open(std::optional<QString> keyword = std::nullopt)
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        sheet = new AddAccountSheet(store.get(), clock.get(), false, {}, keyword, window.get());
        // Without this a finished sheet would just hide, and the checks that wait for !sheet would
        // run into their timeout.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        Settle::runPending();
    }

    // Presses a button by object name through QAbstractButton::click(), which does nothing on a
    // disabled button; some tests rely on that. A button that is not found fails the test, but
    // QVERIFY2 returns from this helper alone, so the caller's next steps still run.
    void click(const QString &name)
    {
        auto *button = findByName<QAbstractButton>(sheet, name);
        QVERIFY2(button, qPrintable(name));
        button->click();
        Settle::runPending();
    }

    void putOnRoster(const QString &userId)
    {
        // Adding the same user twice must leave one row: a dropped add may be resent by the
        // network stack, and the handler then comes here again.
        for (const QJsonValue &a : std::as_const(roster)) {
            if (a.toObject().value(QStringLiteral("sec_user_id")).toString() == userId)
                return;
        }
        // Ids follow the size of the roster: with u-old alone on it as id 1, the next user gets id
        // 2.
        roster.append(accountJson(quint64(roster.size() + 1), userId));
    }

    // Two results, u1 and u2, searched for and shown.
    void openWithResults()
    {
        searches.insert(QStringLiteral("k"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one")),
                                                        user(QStringLiteral("u2"), QStringLiteral("two"))});
        open(QStringLiteral("k"));
        click("addsheet.search");
        QTRY_COMPARE(sheet->results().size(), 2);
    }

    // u1 and u2 picked and confirmed; the run waits for u1's answer, held.
    void startHeldRunOfBoth()
    {
        // Raised before the confirm so that u1's answer is already caught. The run sends one add
        // at a time, so while u1 is held u2 has not been sent.
        holdAdd = true;
        openWithResults();
        click("addsheet.pick.u1");
        click("addsheet.pick.u2");
        click("addsheet.confirm");
        QVERIFY(api->server.waitForHeld(1));
    }

    // The adds sent for the user (a dropped connection may be resent once
    // by the network stack: the count only grows by a new send).
    int sendsOf(const QString &userId) const { return int(addedIds().count(userId)); }

    // Picks u1 alone and sends it, its answer lost as a dropped connection
    // without adding it; returns its sends so far.
    int loseU1()
    {
        // The entry stays after this returns; a test that sends u1 again and wants it to succeed
        // has to clear addLosses first.
        addLosses.insert(QStringLiteral("u1"), Loss{TestServer::Response::drop(), false});
        openWithResults();
        click("addsheet.pick.u1");
        click("addsheet.confirm");
        // QTRY_VERIFY leaves with a bare return on failure, which does not compile in a function
        // returning int; the void lambda gives it a place to return from. A failure ends just the
        // lambda, which is why callers check submitting() once more.
        [this] { QTRY_VERIFY(!sheet->submitting()); }();
        return sendsOf(QStringLiteral("u1"));
    }

    // Lets the roster reads for evidence run until the clock reads until
    // (elapsed): each pause is waited out, each read answered.
    void runReadsUntil(qint64 until)
    {
        // Steps from one deadline to the next instead of jumping to the end, so each read happens
        // at its due time and the next pause is counted from there.
        for (;;) {
            // A read on the wire ends before the clock moves on.
            QVERIFY(Settle::untilIdle(*api));
            // After a read is answered the store needs a moment to either stop checking or set its
            // next pause. Looking at the deadline before that could miss the pause and end the
            // loop too early.
            QTRY_VERIFY(!store->checkingUnknownAdds() || clock->pendingCount() > 0);
            // -1 stands for "no more reads", so the check below needs one variable for both
            // reasons to stop.
            const qint64 next = store->checkingUnknownAdds() ? clock->nextDeadlineMs() : -1;
            // A deadline equal to until is still carried out, so the bound is inclusive. With
            // until at 5000 and a read due at 5000, the clock goes to 5000, the read is answered,
            // and the loop stops at the deadline after it.
            if (next < 0 || next > until) {
                // Covers the stretch left after the last deadline. The max keeps a bound already
                // reached from turning the clock back: called with the current elapsed time, this
                // advances by 0 and merely lets a read in flight finish.
                clock->advance(std::max<qint64>(0, until - clock->elapsedMs()));
                Settle::runPending();
                return;
            }
            clock->advance(next - clock->elapsedMs());
        }
    }

    // The user ids of the add requests in order of arrival. Refused and lost ones are in it too,
    // because it looks at what was sent and not at how it was answered.
    QStringList addedIds() const
    {
        QStringList ids;
        for (const auto &r : api->server.requestsTo(kAdd))
            ids.append(r.jsonBody().toObject().value(QStringLiteral("platform_user_id")).toString());
        return ids;
    }

private Q_SLOTS:
    // Rebuilds the whole chain from server to store and resets the script to its neutral state:
    // one account, u-old, on the roster, no results, nothing held, lost or refused.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_shared<HTTPAccountsService>(api->client);
        roster = QJsonArray{accountJson(1, QStringLiteral("u-old"))};
        searches.clear();
        addFailures.clear();
        addLosses.clear();
        holdList = false;
        holdSearch = false;
        holdAdd = false;
        benches.clear();
        // Captures this and not copies, so whatever a test assigns later, even in the middle of a
        // run, decides the next answer.
        api->server.setHandler([this](const TestServer::RecordedRequest &request) {
            if (request.path == kList) {
                TestServer::Response r =
                    TestServer::envelope(QJsonObject{{QStringLiteral("total"), roster.size()}, {QStringLiteral("list"), roster}});
                if (holdList)
                    r.asHeld();
                return r;
            }
            if (request.path == kSearch) {
                TestServer::Response r =
                    TestServer::envelope(QJsonObject{{QStringLiteral("list"), searches.value(keywordOf(request))}});
                if (holdSearch)
                    r.asHeld();
                return r;
            }
            if (request.path == kAdd) {
                const QString id = request.jsonBody().toObject().value(QStringLiteral("platform_user_id")).toString();
                // A refusal is a readable answer with a non-zero code: the add is known not to
                // have been made. That sets it apart from the losses below, where the outcome is
                // open.
                if (addFailures.contains(id))
                    return TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("X"));
                if (addLosses.contains(id)) {
                    // The account goes on the roster before the lost answer is returned, so the
                    // roster read that follows the loss can already find it.
                    const Loss loss = addLosses.value(id);
                    if (loss.made)
                        putOnRoster(id);
                    return loss.response;
                }
                // A successful add does not touch the roster. Where a test then sees 已添加, it
                // cannot have come from a list that holds the user.
                TestServer::Response r = TestServer::envelope(QJsonObject{{QStringLiteral("platform_account_id"), 99}});
                if (holdAdd)
                    r.asHeld();
                return r;
            }
            if (request.path == kBench) {
                const quint64 id = QUrlQuery(QString::fromLatin1(request.rawQuery))
                                       .queryItemValue(QStringLiteral("personal_tpa_id"))
                                       .toULongLong();
                // An error and not an empty list: an empty list would mean "no benchmarks", while
                // this stands for "could not be read".
                if (!benches.contains(id))
                    return TestServer::Response::make(500);
                return TestServer::envelope(QJsonObject{{QStringLiteral("list"), benches.value(id)}});
            }
            if (request.path == kMode)
                return TestServer::envelope(QJsonValue::Null);
            // Requests to other endpoints succeed, so that a call a test has no interest in does
            // not fail it.
            return TestServer::envelope(QJsonObject{{QStringLiteral("status"), 1}});
        });
        clock = std::make_unique<FakeClock>();
        ledger = std::make_unique<ChargeLedger>(QString());
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList(), ledger.get());
        // The first roster load belongs to the setup. It is awaited and then cleared from the
        // server, so that a test starts from a loaded store and its own requests.
        awaitTask(store->load());
        api->server.clear();
    }

    void cleanup()
    {
        // Held answers are let go first, while the objects waiting for them still exist. After
        // that the sheet goes before the store it points to, and the store before the ledger and
        // the clock it points to. Events are run in between, so that work queued by one teardown
        // is done before the next object disappears.
        api->server.releaseHeld();
        Settle::runPending();
        window.reset();
        Settle::runPending();
        store.reset();
        Settle::runPending();
        ledger.reset();
        service.reset();
        clock.reset();
        api.reset();
    }

    // The signed-in period ends (the sheet and the store go); restart: the
    // process too (the ledger goes and is read again from its file). Then a
    // new store over the ledger.
    void signOutAndIn(bool restart)
    {
        // QTest runs just those slots that take no arguments, so this helper is not mistaken for a
        // test. The order is the same as in cleanup(): the sheet must not outlive the store.
        window.reset();
        Settle::runPending();
        store.reset();
        Settle::runPending();
        if (restart) {
            // The entries have to be in the file before the ledger goes, or the "restarted
            // process" would read an incomplete one. The path is copied out because the object
            // that knows it is destroyed next.
            awaitTask(ledger->flushed());
            const QString path = ledger->path();
            ledger.reset();
            ledger = std::make_unique<ChargeLedger>(path);
            // The store below must find the ledger already read, since the tests ask it for
            // unknown adds right after this returns.
            awaitTask(ledger->loaded());
        }
        // Deliberately not loaded: what this store knows at this point can come from the ledger
        // alone, and that is what the callers check.
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList(), ledger.get());
    }

    // The main path in one go: search, pick two, be refused on the second, confirm again. One pick
    // costs 580 词元, so the confirm button shows 580 for one and 1160 for two.
    void searchPickAndAddStopsAtTheFailure()
    {
        // The plus sign checks the encoding of the keyword: sent unescaped it could be taken for a
        // space. The three hits are a user that can be added, one that will be refused, and one
        // already on the roster.
        searches.insert(QStringLiteral("a+b"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one")),
                                                          user(QStringLiteral("u2"), QStringLiteral("two"), 0),
                                                          user(QStringLiteral("u-old"), QStringLiteral("old"))});
        addFailures = {QStringLiteral("u2")};
        open(QStringLiteral("a+b"));
        QCOMPARE(findByName<QLineEdit>(sheet, "addsheet.input")->text(), QStringLiteral("a+b"));
        // Opening with a keyword fills the field but sends nothing until the search is clicked.
        QCOMPARE(api->server.requestsTo(kSearch).size(), 0);
        click("addsheet.search");
        QTRY_COMPARE(sheet->results().size(), 3);
        QVERIFY(api->server.requestsTo(kSearch).first().rawQuery.contains("keyword=a%2Bb"));
        // On the roster: "已添加", not pickable.
        auto *old = findByName<LabelButton>(sheet, "addsheet.pick.u-old");
        QCOMPARE(old->text(), QStringLiteral("已添加"));
        QVERIFY(!old->isEnabled());
        auto *confirm = findByName<LabelButton>(sheet, "addsheet.confirm");
        QCOMPARE(confirm->text(), QStringLiteral("添加并开始分析 · 580 词元"));
        QVERIFY(!confirm->isEnabled());
        click("addsheet.pick.u1");
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u1")->text(), QStringLiteral("已选中"));
        click("addsheet.pick.u2");
        QCOMPARE(confirm->text(), QStringLiteral("添加 2 个 · 1160 词元 / 月"));

        // Taken before the confirm to show two things: a run that stops at a refusal does not read
        // the roster again, and the run that completes does.
        const int listsBefore = int(api->server.requestsTo(kList).size());
        click("addsheet.confirm");
        QTRY_COMPARE(labelText(sheet, "addsheet.error"), QStringLiteral("X"));
        // The order matters as well as the set: adds go out one after another in the order picked.
        QCOMPARE(addedIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->submitting());
        // Gives an unwanted roster read the chance to be sent before it is counted.
        Settle::runPending();
        QCOMPARE(int(api->server.requestsTo(kList).size()), listsBefore);
        // The added one stays added; confirming again sends only the rest.
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u1")->text(), QStringLiteral("已添加"));
        // u1 has left the picks because it was added; u2 was refused and is still picked, so the
        // price is back to that of one.
        QCOMPARE(sheet->picked().size(), 1);
        QCOMPARE(confirm->text(), QStringLiteral("添加并开始分析 · 580 词元"));
        addFailures.clear();
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        // u2 appears twice, once refused and once accepted; u1 appears once, although the user
        // confirmed twice.
        QCOMPARE(addedIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u2")}));
        QTRY_VERIFY(int(api->server.requestsTo(kList).size()) > listsBefore);
    }

    // Every result's pick says the same: assistive technology reads each
    // with the account it picks, and keeps doing so as the pick's title
    // follows its state.
    void picksAreReadWithTheirAccount()
    {
        openWithResults();
        // The interface is fetched anew for each check, so the name is read after the pick's title
        // has changed. No interface gives an empty name, which fails the comparison instead of
        // crashing.
        const auto name = [this](const char *id) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(findByName<LabelButton>(sheet, id));
            return read ? read->text(QAccessible::Name) : QString();
        };
        // Made up of the button's title, the nickname and the handle. Both results have the same
        // title here, so without the account the two buttons would sound alike.
        QCOMPARE(name("addsheet.pick.u1"), QStringLiteral("选它 · one @one"));
        QCOMPARE(name("addsheet.pick.u2"), QStringLiteral("选它 · two @two"));
        click("addsheet.pick.u1");
        QCOMPARE(name("addsheet.pick.u1"), QStringLiteral("已选中 · one @one"));
        QCOMPARE(name("addsheet.pick.u2"), QStringLiteral("选它 · two @two"));
    }

    // Space or Return on a result's 选它 (then on its 已选中) from the
    // keyboard: the row changes in place, the focus and its ring stay on its
    // pick, and Tab goes on to the next result, not to the buttons below.
    void pickFromTheKeyboardKeepsTheFocus_data()
    {
        // Stored as int and turned back into Qt::Key at the press; QFETCH has to name the same
        // type as the column.
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }

    void pickFromTheKeyboardKeepsTheFocus()
    {
        QFETCH(int, key);
        openWithResults();
        sheet->activateWindow();
        // focusWidget() is null while no window of the application is active, so the focus checks
        // below would mean nothing without this wait.
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        auto *pick = findByName<LabelButton>(sheet, "addsheet.pick.u1");
        QVERIFY(pick);
        KeyboardFocus::focusAsFromKeyboard(pick);
        QTRY_COMPARE(QApplication::focusWidget(), pick);
        // The first press picks and the second takes the pick back. The focus widget is asked for
        // again in each round, so a row that lost the focus, or passed it on to another widget, is
        // noticed.
        for (const QString &title : {QStringLiteral("已选中"), QStringLiteral("选它")}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            Settle::runPending();
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QCOMPARE(focus->objectName(), QStringLiteral("addsheet.pick.u1"));
            QVERIFY(KeyboardFocus::ringOn(focus));
            QCOMPARE(static_cast<LabelButton *>(focus)->text(), title);
        }
        QVERIFY(sheet->picked().isEmpty());
        // A third press leaves u1 picked, so that Tab is tried from a row in its changed state.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        Settle::runPending();
        QCOMPARE(sheet->picked().size(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("addsheet.pick.u2"));
        // Return on a pick must stay with that pick and not set off the confirm button as well.
        QCOMPARE(api->server.requestsTo(kAdd).size(), 0);
    }

    // Shift+Tab from 取消 into a long list of results reaches its last row,
    // which scrolls into sight with its ring.
    void keyboardScrollsTheResultItReaches()
    {
        QJsonArray many;
        // Twelve rows are more than the list can show at this window size. The check on the scroll
        // bar's maximum below makes sure of it; if they all fitted, nothing would have to scroll
        // and the test would prove nothing.
        for (int i = 1; i <= 12; ++i)
            many.append(user(QStringLiteral("u%1").arg(i), QStringLiteral("user%1").arg(i)));
        searches.insert(QStringLiteral("k"), many);
        open(QStringLiteral("k"));
        click("addsheet.search");
        QTRY_COMPARE(sheet->results().size(), 12);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        Settle::runPending();
        auto *results = findByName<QScrollArea>(sheet, "addsheet.results");
        QVERIFY(results->verticalScrollBar()->maximum() > 0);
        // The list starts at the top, so the last row is out of sight until the focus reaches it.
        QCOMPARE(results->verticalScrollBar()->value(), 0);
        KeyboardFocus::focusAsFromKeyboard(findByName<QWidget>(sheet, "addsheet.cancel"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget *last = QApplication::focusWidget();
        QCOMPARE(last->objectName(), QStringLiteral("addsheet.pick.u12"));
        Settle::runPending();
        const QRect shown = results->viewport()->rect();
        // The row's rectangle in the viewport's own coordinates. contains() asks for the whole
        // rectangle, so a row cut off at the edge fails as well.
        const QRect at(last->mapTo(results->viewport(), QPoint(0, 0)), last->size());
        QVERIFY2(shown.contains(at), qPrintable(QStringLiteral("the row lies at %1,%2 %3x%4 of a viewport %5 high")
                                                    .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                                                    .arg(shown.height())));
        QWidget *ring = KeyboardFocus::ringOn(last);
        QVERIFY(ring);
        QVERIFY(shown.contains(ring->geometry()));
    }

    // A window reaching past the bottom of its screen: the sheet, filled
    // with many results and notices of unknown adds, stays inside the
    // screen's free area, its buttons too; what lies between scrolls.
    void staysOnTheScreen()
    {
        QJsonArray many;
        for (int i = 1; i <= 40; ++i)
            many.append(user(QStringLiteral("u%1").arg(i), QStringLiteral("user%1").arg(i)));
        searches.insert(QStringLiteral("k"), many);
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        window = std::make_unique<QWidget>();
        // The window's top is 200 pixels above the bottom of the free area, and it is as tall as
        // that area. On a free area 1040 high starting at 0, it begins at 839 and ends at 1878,
        // far below the last visible line at 1039. A sheet placed by its parent alone would be
        // partly off the screen.
        window->setGeometry(free.left() + 40, free.bottom() - 200, std::min(free.width() - 80, 1080), free.height());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        sheet = new AddAccountSheet(store.get(), clock.get(), false, {}, QStringLiteral("k"), window.get());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        Settle::runPending();
        // The height before there are results or notices, compared at the end on platforms that
        // place the window themselves.
        const int opened = sheet->height();
        click("addsheet.search");
        QTRY_COMPARE(sheet->results().size(), 40);
        // Three adds whose answers are lost: three notices.
        for (const QString &id : {QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")}) {
            // A run stops at its first lost answer, so each of the three needs a confirm of its
            // own. None is put on the roster, so all three stay unknown and keep their notices.
            addLosses.insert(id, Loss{TestServer::Response::drop(), false});
            click(QStringLiteral("addsheet.pick.") + id);
            click("addsheet.confirm");
            QTRY_VERIFY(!sheet->submitting());
        }
        QTRY_COMPARE(store->unknownAdds().size(), 3);
        Settle::runPending();
        // Works in global coordinates and wants the whole widget inside the free area, not just a
        // corner of it.
        const auto onScreen = [&](const QString &name) {
            auto *w = findByName<QWidget>(sheet, name);
            return w && w->isVisible() && free.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
        };
        // Retried because the sheet may need several turns of the event loop to take its final
        // size and place.
        QTRY_VERIFY2(free.contains(sheet->frameGeometry()),
                     qPrintable(QStringLiteral("the sheet lies at %1,%2 %3x%4 on a free area %5x%6")
                                    .arg(sheet->frameGeometry().x()).arg(sheet->frameGeometry().y())
                                    .arg(sheet->frameGeometry().width()).arg(sheet->frameGeometry().height())
                                    .arg(free.width()).arg(free.height())));
        // The margin is kept both above and below, hence twice.
        QVERIFY(sheet->frameGeometry().height() <= free.height() - 2 * Sheet::kScreenMargin);
        QVERIFY(onScreen(QStringLiteral("addsheet.cancel")));
        QVERIFY(onScreen(QStringLiteral("addsheet.confirm")));
        QVERIFY(onScreen(QStringLiteral("addsheet.close")));
        // Nothing of the sheet is squashed: the middle scrolls instead.
        const QList<LayoutProblem> problems = checkLayout(sheet);
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
        // Where the compositor placed it, it opened with room for the
        // results and grew no further: its foot stays where it was put.
        if (Sheet::placedByPlatform())
            QCOMPARE(sheet->height(), opened);
    }

    // Where the window has room, the sheet grows with what it comes to
    // show (results, then the notice of an add whose answer was lost):
    // nothing of its middle is hidden behind a scroll bar.
    void growsWithItsContentWhileThereIsRoom()
    {
        // This test is about growing, which cannot be seen where the height is fixed at opening.
        // staysOnTheScreen() checks that case at its end.
        if (Sheet::placedByPlatform())
            QSKIP("the compositor keeps the height the sheet opened with");
        searches.insert(QStringLiteral("k"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one")),
                                                        user(QStringLiteral("u2"), QStringLiteral("two")),
                                                        user(QStringLiteral("u3"), QStringLiteral("three"))});
        window = std::make_unique<QWidget>();
        window->resize(1080, 1000);
        window->show();
        sheet = new AddAccountSheet(store.get(), clock.get(), false, {}, QStringLiteral("k"), window.get());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        Settle::runPending();
        // Taken with an empty sheet; the results and the notice must make it taller than this.
        const int opened = sheet->height();
        auto *body = findByName<QScrollArea>(sheet, QStringLiteral("addsheet.body"));
        QVERIFY(body);
        click("addsheet.search");
        QTRY_COMPARE(sheet->results().size(), 3);
        addLosses.insert(QStringLiteral("u1"), Loss{TestServer::Response::drop(), false});
        click(QStringLiteral("addsheet.pick.u1"));
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        QTRY_COMPARE(store->unknownAdds().size(), 1);
        // The content fits into the visible part, so nothing is left to scroll. Retried because
        // the sheet grows in steps, after the results and the notice have been laid out.
        QTRY_VERIFY(body->widget()->height() <= body->viewport()->height());
        QVERIFY(sheet->height() > opened);
        QCOMPARE(body->verticalScrollBar()->maximum(), 0);
        const QList<LayoutProblem> problems = checkLayout(sheet);
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // Sends two searches, keeps both answers back and lets them go in the wrong order, to show
    // that an answer to an outdated search is dropped.
    void onlyTheNewestSearchPublishes()
    {
        searches.insert(QStringLiteral("old"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one"))});
        searches.insert(QStringLiteral("new"), QJsonArray{user(QStringLiteral("u2"), QStringLiteral("two"))});
        holdSearch = true;
        open(QStringLiteral("old"));
        click("addsheet.search");
        findByName<QLineEdit>(sheet, "addsheet.input")->setText(QStringLiteral("new"));
        click("addsheet.search");
        // Both requests have to be on the wire before the order of their answers can be swapped.
        // Held answers are numbered by arrival: 0 is "old" and 1 is "new".
        QVERIFY(api->server.waitForHeld(2));
        QVERIFY(sheet->searching());
        // The newer answers first, the older one after: the newer stays.
        QVERIFY(api->server.releaseHeld(1));
        QTRY_COMPARE(sheet->results().size(), 1);
        // The newest answer ends the searching state even though the older one is still
        // outstanding.
        QVERIFY(!sheet->searching());
        QVERIFY(api->server.releaseHeld(0));
        Settle::runPending();
        QCOMPARE(sheet->results().first().userId, QStringLiteral("u2"));
    }

    // Pasted text is looked up after 600 ms without a change. Of the four lines, the blank one and
    // the bare "@@" give no lookup, and "abc" and "@abc" are both searched as "abc" and lead to
    // the same user.
    void pastedHandlesResolveAfterThePause()
    {
        searches.insert(QStringLiteral("abc"), QJsonArray{user(QStringLiteral("u9"), QStringLiteral("abc"))});
        holdSearch = true;
        open();
        click("addsheet.tab.batch");
        auto *paste = findByName<QPlainTextEdit>(sheet, "addsheet.paste");
        paste->setPlainText(QStringLiteral("abc\n@abc\n  \n@@"));
        Settle::runPending();
        // Just short of the pause: 599 ms must send nothing, and the one millisecond after it must
        // send the first lookup.
        clock->advance(599);
        Settle::runPending();
        QCOMPARE(api->server.requestsTo(kSearch).size(), 0);
        clock->advance(1);
        QVERIFY(api->server.waitForHeld(1));
        QCOMPARE(labelText(sheet, "addsheet.batch.status"), QStringLiteral("一行一个抖音号 · 识别中…"));
        Settle::runPending();
        // One at a time.
        QCOMPARE(api->server.requestsTo(kSearch).size(), 1);
        api->server.releaseHeld();
        // The second lookup goes out only after the first is answered, so the single held request
        // is now the one for "@abc".
        QVERIFY(api->server.waitForHeld(1));
        QCOMPARE(api->server.requestsTo(kSearch).size(), 2);
        api->server.releaseHeld();
        QTRY_VERIFY(!sheet->resolving());
        for (const auto &r : api->server.requestsTo(kSearch))
            QCOMPARE(keywordOf(r), QStringLiteral("abc"));
        // Both lines are one user: one entry, one row, the price of one.
        QCOMPARE(sheet->resolved().size(), 1);
        // Two lines found one user: one is counted as recognised and the other as a merged
        // duplicate.
        QCOMPARE(labelText(sheet, "addsheet.batch.status"), QStringLiteral("一行一个抖音号 · 已识别 1 个 · 重复 1 个已合并"));
        QVERIFY(findByName(sheet, "addsheet.resolved.0"));
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("addsheet.resolved.1")));
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.confirm")->text(), QStringLiteral("添加并开始分析 · 580 词元"));
        holdSearch = false;
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        QCOMPARE(addedIds(), QStringList{QStringLiteral("u9")});
    }

    // Lookups already answered are used again after an edit. The three texts name "ab" three times
    // and "abc" twice, yet two searches are sent in all.
    void editingAgainUsesTheCache()
    {
        searches.insert(QStringLiteral("ab"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("ab"))});
        searches.insert(QStringLiteral("abc"), QJsonArray{user(QStringLiteral("u2"), QStringLiteral("abc"))});
        open();
        click("addsheet.tab.batch");
        auto *paste = findByName<QPlainTextEdit>(sheet, "addsheet.paste");
        paste->setPlainText(QStringLiteral("ab"));
        clock->advance(600);
        QTRY_COMPARE(sheet->resolved().size(), 1);
        paste->setPlainText(QStringLiteral("abc\r\nab"));
        // Half the pause, then another edit: the waiting starts over, so the text that stood there
        // for 300 ms is not looked up.
        clock->advance(300);
        paste->setPlainText(QStringLiteral("ab\r\nabc"));
        clock->advance(600);
        QTRY_COMPARE(sheet->resolved().size(), 2);
        QCOMPARE(api->server.requestsTo(kSearch).size(), 2);
        // The results follow the order of the lines, not that of the answers: "ab" was found first
        // and here is also the first line, "abc" is the second and gives u2.
        QCOMPARE(sheet->resolved().at(1).userId, QStringLiteral("u2"));
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.confirm")->text(), QStringLiteral("添加 2 个 · 1160 词元 / 月"));
    }

    // Three lines are pasted and looked up one by one. The sheet closes while "a" is on the wire,
    // so "b" and "c" must not be sent even after that answer arrives.
    void closingStopsTheLookups()
    {
        searches.insert(QStringLiteral("a"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("a"))});
        holdSearch = true;
        open();
        click("addsheet.tab.batch");
        findByName<QPlainTextEdit>(sheet, "addsheet.paste")->setPlainText(QStringLiteral("a\nb\nc"));
        clock->advance(600);
        QVERIFY(api->server.waitForHeld(1));
        sheet->reject();
        Settle::runPending();
        QVERIFY(!sheet);
        api->server.releaseHeld();
        Settle::runPending();
        QCOMPARE(api->server.requestsTo(kSearch).size(), 1);
    }

    // An add whose answer is lost (transport, HTTP status, an answer that
    // does not read) may have added and charged the account: the run stops
    // there, the user leaves the picks, and the roster read right after the
    // loss that lists it settles it as added, with no second request.
    void lostAnswerSettledByTheRoster_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::newRow("dropped connection") << TestServer::Response::drop();
        QTest::newRow("502") << TestServer::Response::make(502);
        // A bare HTTP error counts as lost, even a 404: it does not carry the service's own code
        // and message, so it does not prove that the add was refused.
        QTest::newRow("404") << TestServer::Response::make(404);
        QTest::newRow("unreadable answer") << TestServer::Response::make(200, "{not json", "application/json");
        QTest::newRow("cut answer") << TestServer::Response::partial(200, R"({"code":0,"data":null})", 5);
    }

    // Here the account was in fact made, so the roster read that follows the loss can settle it.
    void lostAnswerSettledByTheRoster()
    {
        QFETCH(TestServer::Response, response);
        addLosses.insert(QStringLiteral("u1"), Loss{response, true});
        openWithResults();
        click("addsheet.pick.u1");
        click("addsheet.pick.u2");
        const int listsBefore = int(api->server.requestsTo(kList).size());
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        // The run stopped at the lost answer: u2 was not sent.
        QCOMPARE(sendsOf(QStringLiteral("u2")), 0);
        // Kept as a number and not assumed to be 1, because the network stack may repeat a request
        // on a dropped connection. What counts is that it does not grow later.
        const int sent = sendsOf(QStringLiteral("u1"));
        QVERIFY(sent >= 1);
        // The roster read at once lists it: added, and the roster reloads.
        QTRY_VERIFY(store->addFound(QStringLiteral("u1")));
        QVERIFY(store->unknownAdds().isEmpty());
        QTRY_COMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u1")->text(), QStringLiteral("已添加"));
        QVERIFY(!findByName<LabelButton>(sheet, "addsheet.pick.u1")->isEnabled());
        QTRY_VERIFY(rosterHoldsUser(store->allAccounts(), QStringLiteral("u1")));
        // Two reads at least: the one that looks for evidence, and the reload that brings the new
        // row into the store.
        QVERIFY(int(api->server.requestsTo(kList).size()) >= listsBefore + 2);
        QVERIFY(!sheet->errorMsg());
        // Confirming again sends the rest only.
        QCOMPARE(sheet->toSend().size(), 1);
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent);
        QCOMPARE(sendsOf(QStringLiteral("u2")), 1);
    }

    // Nothing concludes that a lost add was not made: with the roster never
    // listing it, it stays unknown past the window, the notice says so, it
    // cannot be picked, confirm sends nothing for it, and a new sheet knows
    // it too.
    void lostAnswerNeverListedStaysUnknown()
    {
        // Lost and not made: no read of the roster will find it until the test puts it there
        // further down.
        addLosses.insert(QStringLiteral("u1"), Loss{TestServer::Response::drop(), false});
        openWithResults();
        click("addsheet.pick.u1");
        click("addsheet.pick.u2");
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        const int sent = sendsOf(QStringLiteral("u1"));
        QCOMPARE(sendsOf(QStringLiteral("u2")), 0);
        QVERIFY(sheet->errorMsg());
        // Names the user at which the run stopped and how many were not reached: two were picked,
        // u1 was sent, so 1 is left.
        QCOMPARE(*sheet->errorMsg(), QStringLiteral("添加停在「one」(@one):回执丢失,后面 1 个还没发"));
        QVERIFY(store->unknownAdd(QStringLiteral("u1")));
        QCOMPARE(sheet->picked().size(), 1);
        QCOMPARE(sheet->picked().first().userId, QStringLiteral("u2"));
        auto *notice = findByName<NoticeBand>(sheet, "addsheet.unknown.u1");
        QVERIFY(notice && notice->isVisible());
        QVERIFY(notice->text().contains(QStringLiteral("账号列表")));
        QVERIFY(notice->text().contains(QStringLiteral("继续核对")));
        auto *pick = findByName<LabelButton>(sheet, "addsheet.pick.u1");
        QCOMPARE(pick->text(), QStringLiteral("待核对"));
        QVERIFY(!pick->isEnabled());
        // Calls the method directly, past the disabled button, to show that the refusal to pick an
        // unknown user is in the sheet's logic and not just in the widget.
        sheet->togglePick(sheet->results().first());
        QCOMPARE(sheet->picked().size(), 1);

        // Reads go on through the window, then stop; it stays unknown.
        const qint64 lostAt = clock->elapsedMs();
        // One hour beyond the reading time, so a read that went on too long would have had room to
        // happen.
        runReadsUntil(lostAt + EvidencePacer::Tuning().readForMs + 3600 * 1000);
        QVERIFY(!store->checkingUnknownAdds());
        QVERIFY(store->unknownAdd(QStringLiteral("u1")));
        QVERIFY(!store->addFound(QStringLiteral("u1")));
        notice = findByName<NoticeBand>(sheet, "addsheet.unknown.u1");
        QVERIFY(notice->text().contains(QStringLiteral("自动核对已停")));
        QVERIFY(!notice->text().contains(QStringLiteral("继续核对")));
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u1")->text(), QStringLiteral("待核对"));

        // A later load that lists it still settles it.
        sheet->reject();
        QTRY_VERIFY(!sheet);
        // Opened without a search: the notice has to come from the store, since this sheet has no
        // results to attach it to.
        open();
        QVERIFY(findByName<NoticeBand>(sheet, "addsheet.unknown.u1"));
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent);
        putOnRoster(QStringLiteral("u1"));
        // The automatic reads have stopped by now, so this shows that an ordinary load settles an
        // unknown add as well.
        awaitTask(store->load());
        QVERIFY(store->addFound(QStringLiteral("u1")));
        QTRY_VERIFY(!sheet->findChild<NoticeBand *>(QStringLiteral("addsheet.unknown.u1")));
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent);
    }

    // A lost add outlives its period and its process: after a sign-out and
    // in, or a restart, it is unknown, read for at once, never offered
    // unasked, and the roster listing it settles it.
    void lostAddOutlivesThePeriod_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("sign-out and in") << false;
        QTest::newRow("restart") << true;
    }

    // Replaces the ledger of init() by one with a file of its own, loses an add, ends the period
    // and checks what the next store knows.
    void lostAddOutlivesThePeriod()
    {
        QFETCH(bool, restart);
        QTemporaryDir dir;
        // The store made by init() points to the ledger that is about to be replaced, so it has to
        // go first.
        store.reset();
        ledger = std::make_unique<ChargeLedger>(dir.filePath(QStringLiteral("charged.jsonl")));
        awaitTask(ledger->loaded());
        store = std::make_unique<AccountsStore>(service, clock.get(), QStringList(), ledger.get());
        const int sent = loseU1();
        // Waits until the read made right after the loss is over. Otherwise it could be counted
        // after the line below and be taken for a read by the new store.
        QTRY_VERIFY(!store->checkingUnknownAdds() || clock->pendingCount() > 0);
        const qsizetype lists = api->server.requestsTo(kList).size();
        signOutAndIn(restart);
        // Asked before any load, so the knowledge can come from the ledger alone.
        QVERIFY(store->unknownAdd(QStringLiteral("u1")));
        QVERIFY(store->checkingUnknownAdds());
        QTRY_VERIFY(api->server.requestsTo(kList).size() > lists);
        awaitTask(store->load());
        openWithResults();
        QVERIFY(findByName<NoticeBand>(sheet, "addsheet.unknown.u1")->isVisible());
        auto *pick = findByName<LabelButton>(sheet, "addsheet.pick.u1");
        QCOMPARE(pick->text(), QStringLiteral("待核对"));
        QVERIFY(!pick->isEnabled());
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent);
        putOnRoster(QStringLiteral("u1"));
        // Long enough for the next paced read to fall due, and that read finds the account now on
        // the roster.
        runReadsUntil(clock->elapsedMs() + 5000);
        QTRY_VERIFY(store->addFound(QStringLiteral("u1")));
        // Once the add is settled its entry is dropped, so a later start does not bring it back as
        // unknown.
        QVERIFY(!ledger->contains(QStringLiteral("accounts.add"), QStringLiteral("u1")));
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent);
        // The temporary directory is local and goes when this function returns, before cleanup()
        // runs. The ledger writing into it, and the sheet and store using that ledger, are
        // therefore taken down here; cleanup() then finds null pointers, which is harmless.
        window.reset();
        store.reset();
        Settle::runPending();
        ledger.reset();
    }

    // An add on the wire when its period ends is lost, not dropped: the next
    // period shows it unknown.
    void addOnTheWireAtSignOutStaysUnknown()
    {
        openWithResults();
        click("addsheet.pick.u1");
        // Raised after the pick and before the confirm, so the add reaches the server but its
        // answer does not come back before the sign-out.
        holdAdd = true;
        click("addsheet.confirm");
        QVERIFY(api->server.waitForHeld(1));
        signOutAndIn(false);
        QVERIFY(ledger->isLost(QStringLiteral("accounts.add"), QStringLiteral("u1")));
        QVERIFY(store->unknownAdd(QStringLiteral("u1")));
        // The new store has made no search, so the name shown in its notice must have been kept
        // along with the ledger entry.
        QCOMPARE(store->unknownAdd(QStringLiteral("u1"))->user.nickName, QStringLiteral("one"));
    }

    // An add that never left the machine (the connection refused) is known
    // not made: the plain error, nothing kept, and confirm sends it again.
    void neverSentAddIsThePlainError()
    {
        openWithResults();
        click("addsheet.pick.u1");
        api->server.stopListening();
        // A connection kept open from the search could be used again even though the server no
        // longer listens. The add would then leave the machine and its outcome would be unknown,
        // which is a different case from the refused connection wanted here.
        api->nam.clearConnectionCache();
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        QVERIFY(sheet->errorMsg());
        QCOMPARE(*sheet->errorMsg(), QStringLiteral("网络异常,请重试"));
        QVERIFY(store->unknownAdds().isEmpty());
        // An add known not to have been made leaves nothing behind to check or to settle.
        QCOMPARE(ledger->size(), 0);
        QVERIFY(findByName<LabelButton>(sheet, "addsheet.pick.u1")->isEnabled());
        QVERIFY(api->server.resumeListening());
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        // Exactly one, although the user confirmed twice: the first attempt did not reach the
        // server.
        QCOMPARE(sendsOf(QStringLiteral("u1")), 1);
    }

    // Confirm with the unknown one and another picked sends the other only.
    void confirmSendsNothingForAnUnknownAdd()
    {
        addLosses.insert(QStringLiteral("u1"), Loss{TestServer::Response::make(504), false});
        openWithResults();
        click("addsheet.pick.u1");
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        const int sent = sendsOf(QStringLiteral("u1"));
        // Nothing else was in the run: the notice alone tells of it.
        QVERIFY(!sheet->errorMsg());
        QVERIFY(findByName<NoticeBand>(sheet, "addsheet.unknown.u1")->isVisible());
        auto *confirm = findByName<LabelButton>(sheet, "addsheet.confirm");
        // The unknown user no longer counts as picked, so there is nothing to send and the button
        // is off.
        QVERIFY(!confirm->isEnabled());
        // The pick is disabled, so this click has no effect; the confirm button must not come on
        // because of it.
        click("addsheet.pick.u1");
        QVERIFY(!confirm->isEnabled());
        click("addsheet.pick.u2");
        QCOMPARE(confirm->text(), QStringLiteral("添加并开始分析 · 580 词元"));
        addLosses.clear();
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent);
        QCOMPARE(sendsOf(QStringLiteral("u2")), 1);
    }

    // The window is elapsed time: the wall clock set forward or back right
    // after the loss neither ends nor lengthens it.
    void wallClockStepLeavesTheWindow_data()
    {
        QTest::addColumn<qint64>("stepSecs");
        QTest::newRow("forward 2 h") << qint64(2 * 3600);
        QTest::newRow("back 2 h") << qint64(-2 * 3600);
        QTest::newRow("forward a day") << qint64(24 * 3600);
    }

    // The loss is followed by a step of the wall clock, and the reads are then counted over the
    // whole reading time. The count must be the same for each of the steps.
    void wallClockStepLeavesTheWindow()
    {
        QFETCH(qint64, stepSecs);
        addLosses.insert(QStringLiteral("u1"), Loss{TestServer::Response::drop(), false});
        openWithResults();
        click("addsheet.pick.u1");
        const int listsBefore = int(api->server.requestsTo(kList).size());
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        // Measured on the elapsed clock, which setNow() below leaves alone.
        const qint64 lostAt = clock->elapsedMs();
        clock->setNow(clock->now().addSecs(stepSecs));
        // A read at once, then after 5, 15, 35, 75, 155, 315, 615, 915, 1215
        // and 1515 s; none at or after the reading time's end (1800 s).
        runReadsUntil(lostAt + EvidencePacer::Tuning().readForMs - 1);
        // One millisecond before the end the reading is still on. The bound of runReadsUntil() is
        // inclusive, hence the -1 above.
        QVERIFY(store->checkingUnknownAdds());
        // One read at once and ten paced ones. The gaps double from 5 s to 160 s and then stay at
        // 300 s; after the read at 1515 s the next would fall at 1815 s, past the end at 1800 s.
        QCOMPARE(int(api->server.requestsTo(kList).size()) - listsBefore, 11);
        runReadsUntil(lostAt + EvidencePacer::Tuning().readForMs);
        QTRY_VERIFY(!store->checkingUnknownAdds());
        QCOMPARE(int(api->server.requestsTo(kList).size()) - listsBefore, 11);
        // The wall clock goes back to where it was and an hour passes: neither may start the
        // reading again.
        clock->setNow(clock->now().addSecs(-stepSecs));
        runReadsUntil(clock->elapsedMs() + 3600 * 1000);
        QCOMPARE(int(api->server.requestsTo(kList).size()) - listsBefore, 11);
        QVERIFY(store->unknownAdd(QStringLiteral("u1")));
    }

    // Sending it again is the user's act: 再加一次 asks first (on 再想想,
    // naming the account and the possible second charge); confirmed, the
    // user is pickable but not picked, and a pick and confirm send it once.
    void releaseAfterConfirmationThenPickAndSend()
    {
        const int sent = loseU1();
        // Repeats the check made inside loseU1(), because a failure in there cannot end this test.
        QVERIFY(!sheet->submitting());
        addLosses.clear();

        click("addsheet.unknown.u1.again");
        AgainConfirmLayer *layer = sheet->againLayer();
        QVERIFY(layer && layer->isVisible());
        // The focus starts on the button that changes nothing, so a stray Return does not release
        // the add.
        QCOMPARE(QApplication::focusWidget(), findByName<QWidget>(sheet, "addsheet.again.cancel"));
        const QString body = findByName<QLabel>(sheet, "addsheet.again.body")->text();
        QVERIFY(body.contains(QStringLiteral("「one」(@one)")));
        QVERIFY(body.contains(QStringLiteral("580")));
        QVERIFY(body.contains(QStringLiteral("再扣")));
        // 再想想 keeps it unknown.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Settle::runPending();
        QVERIFY(!layer->isVisible());
        QVERIFY(store->unknownAdd(QStringLiteral("u1")));

        click("addsheet.unknown.u1.again");
        auto *ok = findByName<QAbstractButton>(sheet, "addsheet.again.ok");
        // Pressed twice in a row, as in a double click; the second press comes after the question
        // has been answered and must do nothing.
        ok->click();
        ok->click();
        Settle::runPending();
        QVERIFY(!store->unknownAdd(QStringLiteral("u1")));
        QVERIFY(!sheet->findChild<NoticeBand *>(QStringLiteral("addsheet.unknown.u1")));
        // Released, not picked; nothing to send.
        auto *pick = findByName<LabelButton>(sheet, "addsheet.pick.u1");
        QCOMPARE(pick->text(), QStringLiteral("选它"));
        QVERIFY(sheet->picked().isEmpty());
        // Being released does not put the user back into the run: without a new pick a confirm has
        // nothing to send.
        QVERIFY(sheet->toSend().isEmpty());
        QVERIFY(!findByName<LabelButton>(sheet, "addsheet.confirm")->isEnabled());
        // The second press of the confirming double click picks nothing.
        click("addsheet.pick.u1");
        QVERIFY(sheet->picked().isEmpty());
        // Enough time for the next press to count as a new one and no longer as the tail of the
        // double click.
        clock->advance(1000);
        click("addsheet.pick.u1");
        QCOMPARE(sheet->picked().size(), 1);
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        // One more send than before the release, however many times the buttons were pressed.
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent + 1);
    }

    // A double click on one notice's confirmation releases that one only;
    // its second press on another notice's 再加一次 opens nothing.
    void doubleClickReleasesOneOnly()
    {
        // Both users are lost in different ways and in separate runs, because a run stops at its
        // first loss; that gives two notices side by side.
        addLosses.insert(QStringLiteral("u1"), Loss{TestServer::Response::drop(), false});
        addLosses.insert(QStringLiteral("u2"), Loss{TestServer::Response::make(503), false});
        openWithResults();
        click("addsheet.pick.u1");
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        click("addsheet.pick.u2");
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        QCOMPARE(store->unknownAdds().size(), 2);
        click("addsheet.unknown.u1.again");
        findByName<QAbstractButton>(sheet, "addsheet.again.ok")->click();
        // Follows with no time passing on the clock, which is what makes it the second half of a
        // double click and not a new request.
        click("addsheet.unknown.u2.again");
        Settle::runPending();
        QVERIFY(!sheet->againLayer()->askedKey());
        QVERIFY(!sheet->againLayer()->isVisible());
        QVERIFY(!store->unknownAdd(QStringLiteral("u1")));
        QVERIFY(store->unknownAdd(QStringLiteral("u2")));
        // Later, it asks about u2 as usual.
        clock->advance(1000);
        click("addsheet.unknown.u2.again");
        QVERIFY(sheet->againLayer()->isVisible());
        QVERIFY(findByName<QLabel>(sheet, "addsheet.again.body")->text().contains(QStringLiteral("「two」(@two)")));
    }

    // Evidence arriving while the confirmation is open withdraws it.
    void evidenceWithdrawsTheOpenConfirmation()
    {
        const int sent = loseU1();
        QVERIFY(!sheet->submitting());
        // Lets the read started by the loss finish while the roster does not yet hold u1.
        // Otherwise that read could settle the add before the confirmation is open. The clock does
        // not move here.
        runReadsUntil(clock->elapsedMs());
        click("addsheet.unknown.u1.again");
        QVERIFY(sheet->againLayer()->isVisible());
        // The back-end committed late: the next read lists it.
        putOnRoster(QStringLiteral("u1"));
        // Goes exactly to the first paced read, the earliest one that can see the new row.
        runReadsUntil(clock->elapsedMs() + EvidencePacer::Tuning().firstGapMs);
        QTRY_VERIFY(store->addFound(QStringLiteral("u1")));
        QVERIFY(!sheet->againLayer()->isVisible());
        QVERIFY(!sheet->againLayer()->askedKey());
        QTRY_COMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u1")->text(), QStringLiteral("已添加"));
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent);
    }

    // On the batch tab: the lost one is marked and not sent; released, it
    // goes only once picked again.
    void batchTabLostAnswer()
    {
        // In the batch tab each line is searched by its own text, so each handle needs its own
        // entry.
        searches.insert(QStringLiteral("one"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one"))});
        searches.insert(QStringLiteral("two"), QJsonArray{user(QStringLiteral("u2"), QStringLiteral("two"))});
        addLosses.insert(QStringLiteral("u1"), Loss{TestServer::Response::drop(), false});
        open();
        click("addsheet.tab.batch");
        findByName<QPlainTextEdit>(sheet, "addsheet.paste")->setPlainText(QStringLiteral("one\ntwo"));
        clock->advance(600);
        QTRY_COMPARE(sheet->resolved().size(), 2);
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet->submitting());
        const int sent = sendsOf(QStringLiteral("u1"));
        QCOMPARE(sendsOf(QStringLiteral("u2")), 0);
        // The batch tab sends what was resolved without a pick, so u2 is still due; u1 is left out
        // because its add is unknown.
        QCOMPARE(sheet->toSend().size(), 1);
        addLosses.clear();
        click("addsheet.unknown.u1.again");
        click("addsheet.again.ok");
        clock->advance(1000);
        // The release alone changes nothing here: u1 stays out until its row is picked, although
        // other resolved users need no pick.
        QCOMPARE(sheet->toSend().size(), 1);
        QCOMPARE(sheet->toSend().first().userId, QStringLiteral("u2"));
        click("addsheet.resolvedpick.u1");
        QCOMPARE(sheet->toSend().size(), 2);
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        QCOMPARE(sendsOf(QStringLiteral("u1")), sent + 1);
        QCOMPARE(sendsOf(QStringLiteral("u2")), 1);
    }

    // A sheet closed while its run sends leaves the run going: a sheet
    // opened meanwhile (or beside the first one, still open) shows the run's
    // users under way and cannot pick or send them, and each reads 已添加
    // there once its add is answered, before the roster is read again. The
    // run's end closes only the sheet that started it.
    void anotherSheetCannotSendTheRunsUsers_data()
    {
        QTest::addColumn<bool>("firstClosed");
        QTest::newRow("the first sheet closed") << true;
        QTest::newRow("the first sheet open") << false;
    }

    // One sheet starts the run and a second one looks on. The row decides whether the first is
    // gone by then or still open beside it.
    void anotherSheetCannotSendTheRunsUsers()
    {
        QFETCH(bool, firstClosed);
        startHeldRunOfBoth();
        // Keeps hold of the first sheet, since sheet is about to point to the second one.
        const QPointer<AddAccountSheet> first = sheet;
        if (firstClosed) {
            sheet->close();
            QTRY_VERIFY(!first);
            openWithResults();
        } else {
            // Given the first sheet's results, so its rows are there without a search. It shares
            // the window with the first sheet, so both are open together.
            sheet = new AddAccountSheet(store.get(), clock.get(), false, first->results(), std::nullopt, window.get());
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
            Settle::runPending();
        }
        // Looks the button up at each use, because a row may be rebuilt when its state changes and
        // an old pointer would then be stale.
        const auto pick = [this](const char *id) {
            return findByName<QAbstractButton>(sheet, QStringLiteral("addsheet.pick.") + QLatin1String(id));
        };
        for (const char *id : {"u1", "u2"}) {
            QVERIFY(pick(id));
            QVERIFY(!pick(id)->isEnabled());
            QCOMPARE(pick(id)->text(), QStringLiteral("添加中…"));
        }
        // Tries each way in: the button, the toggle behind it, and starting a run directly. None
        // may pick or send a user who is already being sent.
        pick("u2")->click();
        sheet->togglePick(sheet->results().at(0));
        QVERIFY(sheet->picked().isEmpty());
        QVERIFY(sheet->toSend().isEmpty());
        sheet->startSubmit();
        QVERIFY(!sheet->submitting());

        // Lowered first, so that u2's add, which goes out once u1 is answered, is not held too.
        holdAdd = false;
        api->server.releaseHeld();
        QTRY_COMPARE(sendsOf(QStringLiteral("u2")), 1);
        // The server's roster does not list u1 or u2, as successful adds leave it unchanged, so
        // 已添加 here comes from the answers themselves.
        QTRY_COMPARE(pick("u2")->text(), QStringLiteral("已添加"));
        QCOMPARE(pick("u1")->text(), QStringLiteral("已添加"));
        QVERIFY(!pick("u1")->isEnabled());
        QVERIFY(sheet->toSend().isEmpty());
        QCOMPARE(sendsOf(QStringLiteral("u1")), 1);
        // In the row where it stayed open, this is the end of its own run closing it; the sheet
        // below must survive that.
        QTRY_VERIFY(!first);
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(!sheet->errorMsg());
    }

    // The run is the store's: the sheet destroyed while it sends, the run
    // goes on to its end, and its outcome is the store's (the first user
    // added, the second's lost answer kept in the ledger).
    void sheetDestroyedMidRunLeavesTheRunToTheStore()
    {
        // The loss is decided in the handler before the hold flag is looked at, so u1 is the one
        // held and u2 is dropped as soon as it is sent.
        addLosses.insert(QStringLiteral("u2"), Loss{TestServer::Response::drop(), false});
        startHeldRunOfBoth();
        window.reset();
        Settle::runPending();
        QVERIFY(!sheet);
        holdAdd = false;
        api->server.releaseHeld();
        QTRY_VERIFY(store->unknownAdd(QStringLiteral("u2")));
        QVERIFY(store->addFound(QStringLiteral("u1")));
        // An answered add leaves the ledger, while the lost one stays in it marked as lost.
        QVERIFY(!ledger->contains(QStringLiteral("accounts.add"), QStringLiteral("u1")));
        QVERIFY(ledger->isLost(QStringLiteral("accounts.add"), QStringLiteral("u2")));
        QCOMPARE(sendsOf(QStringLiteral("u1")), 1);
        // At least one and not exactly one, as the network stack may repeat a request whose
        // connection was dropped.
        QVERIFY(sendsOf(QStringLiteral("u2")) >= 1);
        // The run ended: a new sheet shows the one added, the other unknown.
        openWithResults();
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u1")->text(), QStringLiteral("已添加"));
        QCOMPARE(findByName<LabelButton>(sheet, "addsheet.pick.u2")->text(), QStringLiteral("待核对"));
        QVERIFY(sheet->toSend().isEmpty());
    }

    // A double click, or Return pressed twice, on 添加并开始分析 starts one
    // run: each user is sent once, and the second press neither closes the
    // sheet nor changes the picks.
    void doublePressStartsOneRun_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("double click") << false;
        QTest::newRow("Return twice") << true;
    }

    // The first answer is held, so the run is still going when the second press arrives, the
    // moment at which a second run could start.
    void doublePressStartsOneRun()
    {
        QFETCH(bool, keyboard);
        holdAdd = true;
        openWithResults();
        click("addsheet.pick.u1");
        click("addsheet.pick.u2");
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        auto *confirm = findByName<LabelButton>(sheet, "addsheet.confirm");
        if (keyboard) {
            KeyboardFocus::focusAsFromKeyboard(confirm);
            QTRY_COMPARE(QApplication::focusWidget(), confirm);
            for (int i = 0; i < 2; ++i) {
                // Sent to whatever has the focus, not to the button itself: if the first press
                // moved the focus, the second one would land there, as it would for a user.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                Settle::runPending();
            }
        } else {
            // Sent to the native window at a point in the sheet's coordinates, so each press goes
            // to the widget under that point at that time, even if the first one changed what is
            // there.
            QTest::mouseDClick(sheet->windowHandle(), Qt::LeftButton, {}, confirm->mapTo(sheet, confirm->rect().center()));
            Settle::runPending();
        }
        // A third attempt, past the button, to show that a running sheet does not start again even
        // when called directly.
        sheet->startSubmit();
        QVERIFY(api->server.waitForHeld(1));
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->submitting());
        QCOMPARE(sheet->picked().size(), 2);
        holdAdd = false;
        api->server.releaseHeld();
        QTRY_VERIFY(!sheet);
        // A send too many could still be on its way when the sheet closes, so the list is compared
        // after the traffic has died down.
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(addedIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));
    }

    // A refused second add: confirming again does not send the first.
    void refusedSecondAddDoesNotResendTheFirst_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("search") << false;
        QTest::newRow("batch") << true;
    }

    // The same refusal from both tabs. In the search tab the users are picked by hand; in the
    // batch tab they are sent because they were resolved.
    void refusedSecondAddDoesNotResendTheFirst()
    {
        QFETCH(bool, batch);
        searches.insert(QStringLiteral("k"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one")),
                                                        user(QStringLiteral("u2"), QStringLiteral("two"))});
        // "k" serves the search tab with both users at once; "one" and "two" serve the batch tab,
        // which looks up each line separately.
        searches.insert(QStringLiteral("one"), QJsonArray{user(QStringLiteral("u1"), QStringLiteral("one"))});
        searches.insert(QStringLiteral("two"), QJsonArray{user(QStringLiteral("u2"), QStringLiteral("two"))});
        addFailures = {QStringLiteral("u2")};
        open(QStringLiteral("k"));
        if (batch) {
            click("addsheet.tab.batch");
            findByName<QPlainTextEdit>(sheet, "addsheet.paste")->setPlainText(QStringLiteral("one\ntwo"));
            clock->advance(600);
            QTRY_COMPARE(sheet->resolved().size(), 2);
        } else {
            click("addsheet.search");
            QTRY_COMPARE(sheet->results().size(), 2);
            click("addsheet.pick.u1");
            click("addsheet.pick.u2");
        }
        click("addsheet.confirm");
        QTRY_COMPARE(labelText(sheet, "addsheet.error"), QStringLiteral("X"));
        // A refusal is a definite answer, so it does not leave an unknown add and the user can be
        // sent again without a question.
        QVERIFY(store->unknownAdds().isEmpty());
        addFailures.clear();
        click("addsheet.confirm");
        QTRY_VERIFY(!sheet);
        QCOMPARE(addedIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u2")}));
    }

    // The sheet, or the store, goes while the evidence read is in flight.
    void destroyedWhileTheEvidenceReadIsInFlight_data()
    {
        QTest::addColumn<bool>("storeToo");
        QTest::newRow("sheet") << false;
        QTest::newRow("store") << true;
    }

    void destroyedWhileTheEvidenceReadIsInFlight()
    {
        QFETCH(bool, storeToo);
        addLosses.insert(QStringLiteral("u1"), Loss{TestServer::Response::drop(), true});
        openWithResults();
        click("addsheet.pick.u1");
        // Set after the search and just before the confirm, so what is held is the roster read
        // that follows the loss.
        holdList = true;
        click("addsheet.confirm");
        QVERIFY(api->server.waitForHeld(1));
        QVERIFY(store->checkingUnknownAdds());
        window.reset();
        Settle::runPending();
        QVERIFY(!sheet);
        if (storeToo) {
            store.reset();
            Settle::runPending();
        }
        holdList = false;
        api->server.releaseHeld();
        Settle::runPending();
        // With the store alive, the late answer must still settle the add although no sheet is
        // left to show it. Without the store, the point is that the released answer arrives with
        // nobody waiting and causes no crash.
        if (!storeToo)
            QTRY_VERIFY(store->addFound(QStringLiteral("u1")));
    }

    // Candidates are the benchmarks that the lists of all selected accounts have in common and
    // that have status 2 in each of them. The chosen one is then sent once per selected account.
    void benchmarkSheetOffersCommonAnalysed()
    {
        roster = QJsonArray{accountJson(1), accountJson(2), accountJson(3)};
        awaitTask(store->load());
        // Selected as 2 and then 1, while the first request below goes to 1: the sending follows
        // the roster, not the order of selection.
        store->toggleSelection(2);
        store->toggleSelection(1);
        auto bench = [](quint64 id, qint64 status) {
            return QJsonObject{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("nickname"), QStringLiteral("标%1").arg(id)},
                               {QStringLiteral("bench_status"), status}, {QStringLiteral("fans_count"), 12345}};
        };
        // 10 and 30 have status 2 in both lists. 20 has status 1 for account 2 and drops out, so
        // two candidates remain, with 30 first as in account 1's list.
        benches.insert(1, QJsonArray{bench(30, 2), bench(10, 2), bench(20, 2)});
        benches.insert(2, QJsonArray{bench(10, 2), bench(20, 1), bench(30, 2)});
        window = std::make_unique<QWidget>();
        window->show();
        QPointer<BatchBenchmarkSheet> b = new BatchBenchmarkSheet(store.get(), window.get());
        b->setAttribute(Qt::WA_DeleteOnClose);
        b->open();
        QVERIFY(b->loading());
        QTRY_VERIFY(!b->loading());
        QCOMPARE(b->candidates().size(), 2);
        QCOMPARE(b->candidates().first().id, quint64(30));
        QVERIFY(!findByName(b, "batchbenchmark.empty")->isVisible());
        auto *go = findByName<LabelButton>(b, "batchbenchmark.go");
        QCOMPARE(go->text(), QStringLiteral("给这 2 个号设对标"));
        QVERIFY(!go->isEnabled());
        findByName<QAbstractButton>(b, "batchbenchmark.source.10")->click();
        Settle::runPending();
        QCOMPARE(b->sourceId(), std::optional<quint64>(10));
        // Looked up again, since the earlier button may have been rebuilt when the source was
        // chosen.
        go = findByName<LabelButton>(b, "batchbenchmark.go");
        QVERIFY(go->isEnabled());
        go->click();
        QTRY_VERIFY(!b);
        const auto modes = api->server.requestsTo(kMode);
        QCOMPARE(modes.size(), 2);
        QCOMPARE(modes.at(0).jsonBody().toObject().value(QStringLiteral("tpa_id")).toInteger(), 1);
        QCOMPARE(modes.at(1).jsonBody().toObject().value(QStringLiteral("source_tpa_id")).toInteger(), 10);
    }

    // The sheet shows what it sends: its target rows, caption, count and
    // candidates follow the selection while it is open, and apply sends to
    // exactly the rows shown.
    void benchmarkSheetFollowsTheTargets()
    {
        roster = QJsonArray{accountJson(1), accountJson(2), accountJson(3)};
        awaitTask(store->load());
        store->toggleSelection(1);
        store->toggleSelection(2);
        auto bench = [](quint64 id) {
            return QJsonObject{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("nickname"), QStringLiteral("标%1").arg(id)},
                               {QStringLiteral("bench_status"), 2}};
        };
        // Accounts 1 and 2 share 10 and 20, account 3 has 20 alone. Selecting it therefore takes
        // 10 away, which is the source picked before.
        benches.insert(1, QJsonArray{bench(10), bench(20)});
        benches.insert(2, QJsonArray{bench(10), bench(20)});
        benches.insert(3, QJsonArray{bench(20)});
        window = std::make_unique<QWidget>();
        window->show();
        QPointer<BatchBenchmarkSheet> b = new BatchBenchmarkSheet(store.get(), window.get());
        b->setAttribute(Qt::WA_DeleteOnClose);
        b->open();
        QTRY_VERIFY(!b->loading());
        // Finds the target rows by object name. It can list accounts 1 to 3, which is the whole
        // roster of this test.
        const auto shown = [&]() {
            QList<quint64> ids;
            for (quint64 id : {1, 2, 3}) {
                if (b->findChild<QWidget *>(QStringLiteral("batchbenchmark.target.%1").arg(id)))
                    ids.append(id);
            }
            return ids;
        };
        QCOMPARE(shown(), (QList<quint64>{1, 2}));
        QCOMPARE(findByName<QLabel>(b, "batchbenchmark.targets.caption")->text(), QStringLiteral("设给这 2 个账号"));
        QCOMPARE(b->candidates().size(), 2);
        findByName<QAbstractButton>(b, "batchbenchmark.source.10")->click();
        Settle::runPending();
        QCOMPARE(b->sourceId(), std::optional<quint64>(10));

        // A third account joins: it is read, shown and counted; the pick it
        // does not share is dropped.
        store->toggleSelection(3);
        Settle::runPending();
        QTRY_VERIFY(!b->loading());
        QCOMPARE(shown(), (QList<quint64>{1, 2, 3}));
        QCOMPARE(findByName<QLabel>(b, "batchbenchmark.targets.caption")->text(), QStringLiteral("设给这 3 个账号"));
        QCOMPARE(findByName<LabelButton>(b, "batchbenchmark.go")->text(), QStringLiteral("给这 3 个号设对标"));
        // Three requests in total: the lists of 1 and 2 are kept, and the new account's list is
        // the one thing fetched.
        QCOMPARE(api->server.requestsTo(kBench).size(), 3);
        QCOMPARE(b->candidates().size(), 1);
        // The chosen source 10 is not in account 3's list, so the choice is withdrawn instead of
        // being sent to an account that lacks it.
        QVERIFY(!b->sourceId());

        // One leaves again: nothing more is read.
        store->toggleSelection(1);
        Settle::runPending();
        QCOMPARE(shown(), (QList<quint64>{2, 3}));
        QCOMPARE(findByName<LabelButton>(b, "batchbenchmark.go")->text(), QStringLiteral("给这 2 个号设对标"));
        QCOMPARE(api->server.requestsTo(kBench).size(), 3);
        findByName<QAbstractButton>(b, "batchbenchmark.source.20")->click();
        Settle::runPending();
        findByName<LabelButton>(b, "batchbenchmark.go")->click();
        QTRY_VERIFY(!b);
        const auto modes = api->server.requestsTo(kMode);
        QCOMPARE(modes.size(), 2);
        // Account 1 was part of the selection when the sheet opened, but the requests go to the
        // two accounts shown at the time of the click.
        QCOMPARE(modes.at(0).jsonBody().toObject().value(QStringLiteral("tpa_id")).toInteger(), 2);
        QCOMPARE(modes.at(1).jsonBody().toObject().value(QStringLiteral("tpa_id")).toInteger(), 3);
    }

    // Account 2 has no entry in benches and gets a 500. What the accounts have in common cannot be
    // known then, so even account 1's analysed benchmark 30 is not offered.
    void oneFailedBenchmarkListLeavesNoCandidates()
    {
        roster = QJsonArray{accountJson(1), accountJson(2)};
        awaitTask(store->load());
        store->toggleSelectAllVisible();
        benches.insert(1, QJsonArray{QJsonObject{{QStringLiteral("id"), 30}, {QStringLiteral("nickname"), QStringLiteral("标")},
                                                 {QStringLiteral("bench_status"), 2}}});
        window = std::make_unique<QWidget>();
        window->show();
        auto *b = new BatchBenchmarkSheet(store.get(), window.get());
        b->open();
        QTRY_VERIFY(!b->loading());
        QCOMPARE(b->candidates().size(), 0);
        QVERIFY(findByName(b, "batchbenchmark.empty")->isVisible());
        QCOMPARE(api->server.requestsTo(kBench).size(), 2);
        // Has no WA_DeleteOnClose and was not closed, so it is deleted by hand, before its window
        // and the store.
        delete b;
    }

    void benchmarkSheetDestroyedWhileLoading()
    {
        roster = QJsonArray{accountJson(1)};
        awaitTask(store->load());
        store->toggleSelection(1);
        api->server.setDefaultResponse(TestServer::Response::make(200));
        window = std::make_unique<QWidget>();
        auto *b = new BatchBenchmarkSheet(store.get(), window.get());
        // Loading starts in the constructor, so the sheet does not even have to be opened to have
        // a read in progress.
        QVERIFY(b->loading());
        // Destroyed in the middle of that read; the events run afterwards would bring out a
        // callback that still reaches for the sheet.
        delete b;
        Settle::runPending();
    }
};

// The class with Q_OBJECT is defined in a source file and not a header, so moc's output has to be
// included at the end, after the class is complete.
TESSARAN_TEST_MAIN(TestAddAccountSheet)
#include "tst_addaccountsheet.moc"
