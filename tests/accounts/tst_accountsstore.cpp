/*
 * Drives an AccountsStore with a scripted service and a hand-moved clock, and checks what it
 * publishes: account lists, tag and keyword filters, subscription statuses, monthly overviews,
 * selection and error text. A typical test sets the fake's answers, starts a load or types a
 * keyword, lets queued work run, then compares the store's state with the calls the fake recorded.
 * A responder that returns nullopt leaves its call held, so overlapping loads can be answered in a
 * chosen order. The search debounce passes only when the clock is moved, while long rosters are
 * filtered on real worker threads and have to be waited for. The store takes a bare pointer to the
 * clock, so the clock is built before it and destroyed after it.
 */
#include "FakeAccountsService.h"

#include "accounts/AccountsStore.h"
#include "support/FakeClock.h"
#include "support/HeldWorkers.h"
#include "client/Spawn.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include "client/OnWorker.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>

// Test table columns are stored as metatypes, and readyAccounts_data has a column of this
// optional. The macro specialises a Qt template, so it has to stand outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Leaving the tag out gives an account without a tag, which is not the same as passing QString():
// that one has a tag, and the tag is empty. The tag tests rely on the difference.
TPAccount makeAccount(quint64 id, const QString &nickname, std::optional<QString> tag = std::nullopt)
{
    TPAccount a;
    a.id = id;
    a.nickname = nickname;
    a.childTagName = std::move(tag);
    return a;
}

// Ids run from 1 in list order and the name carries the id. A keyword like 号1 is a substring
// match, so it picks only account 1 while the list has fewer than ten entries; from ten on it also
// picks 号10 and its like.
QList<TPAccount> numberedAccounts(int count)
{
    QList<TPAccount> list;
    for (int i = 1; i <= count; ++i)
        list.append(makeAccount(quint64(i), QStringLiteral("号%1").arg(i)));
    return list;
}

// A long roster: numbered names and Latin ones in both cases, three tags.
QList<TPAccount> longRoster(int count)
{
    // Index 0, 1 and 2 in this order; the account's number picks one below.
    static const QStringList tags{QStringLiteral("美食"), QStringLiteral("知识"), QStringLiteral("数码")};
    QList<TPAccount> list;
    for (int i = 1; i <= count; ++i) {
        // Three name shapes in turn: 号1, chen号2, Chen 3, 号4 and so on. Without regard to case
        // "chen" matches two accounts in three; with regard to case it matches one in three.
        const QString name = i % 3 == 0 ? QStringLiteral("Chen %1").arg(i)
            : i % 3 == 1                 ? QStringLiteral("号%1").arg(i)
                                         : QStringLiteral("chen号%1").arg(i);
        // The tag moves on at every multiple of three: accounts 1 and 2 get index 0, 3 to 5 get
        // index 1, 6 to 8 get index 2, 9 to 11 index 0 again. A block of three numbers holds all
        // three name shapes, so a search for one shape still meets all three tags.
        list.append(makeAccount(quint64(i), name, tags.at((i / 3) % tags.size())));
    }
    return list;
}

// Only the user id is set, which is enough for the tests here to start an add run; the other
// fields keep their defaults.
SearchedUser searchedUser(const QString &userId)
{
    SearchedUser u;
    u.userId = userId;
    return u;
}

// Keeps the list's order, so comparing the result checks the order of the accounts as well as
// which ones are there.
QList<quint64> idsOf(const QList<TPAccount> &accounts)
{
    QList<quint64> ids;
    for (const TPAccount &a : accounts)
        ids.append(a.id);
    return ids;
}

// The code goes in unchanged; the expiry is a date string such as 2024-02-01, or absent.
SubscriptionStatus status(qint64 code, std::optional<QString> expiresAt = std::nullopt)
{
    SubscriptionStatus s;
    s.status = code;
    s.expiresAt = std::move(expiresAt);
    return s;
}

// Holds every call of the given operations; the others take the default answer.
FakeAccountsService::Responder holding(std::shared_ptr<FakeAccountsService> service, QStringList ops)
{
    // The returned responder is stored in the service itself. Capturing the shared pointer would
    // make the service own itself and keep it alive after the test lets go, so the lambda captures
    // the bare pointer.
    FakeAccountsService *raw = service.get();
    return [raw, ops](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
        // No outcome means the call stays held until the test releases it by its index or releases
        // all.
        if (ops.contains(call.op))
            return std::nullopt;
        return raw->defaultAnswer(call);
    };
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each run. A slot ending in
// _data fills the table for the slot of the same name without the suffix.
class TestAccountsStore : public QObject
{
    Q_OBJECT

private:
    // A long roster loaded and a keyword typed: whether its filter runs
    // beside the keystroke.
    bool typeIntoLongRoster(const QString &keyword)
    {
        // Eight times the length that is still searched within the keystroke, so the filter has to
        // go to a worker.
        service->accounts = longRoster(int(AccountsStore::filterAtOnce) * 8);
        // The list must be in place before the keyword is typed: without a loaded list a keystroke
        // has nothing to filter locally.
        await(store->load());
        store->setKeyword(keyword);
        // Read straight after the keystroke, before the event loop turns, so a filter that has
        // just started still counts as running.
        return store->filtering();
    }

    // Members are destroyed in reverse order, so even without cleanup the store goes first, then
    // its service, then the clock it points to.
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakeAccountsService> service;
    std::unique_ptr<AccountsStore> store;

    void makeStore(const QStringList &arguments = {})
    {
        // The new store is built before the assignment destroys the one it replaces. The arguments
        // can preset the search: -uiTestAccountsKeyword followed by alpha gives a store whose
        // keyword is alpha from the start.
        store = std::make_unique<AccountsStore>(service, clock.get(), arguments);
    }

private Q_SLOTS:
    // Runs before every test and every data row, so no recorded call, responder or clock time
    // carries over from one to the next.
    void init()
    {
        clock = std::make_unique<FakeClock>();
        service = std::make_shared<FakeAccountsService>();
        makeStore();
    }

    // Lets unfinished loads run to their end while the service and the clock still exist, then
    // takes the objects down with the store first.
    void cleanup()
    {
        if (service) {
            // The test's own responder may hold calls again, or may capture locals of the test
            // function by reference, as in overviewPartFailureBlanksOnlyThatPart. Those locals are
            // gone by now, so it is replaced before anything is released.
            service->responder = [raw = service.get()](const FakeAccountsService::Call &call) {
                return raw->defaultAnswer(call);
            };
            // Answering held calls can let further calls start, so one pass may not be enough. The
            // cap of twenty rounds keeps a call that stays held from hanging the test run.
            for (int i = 0; i < 20 && service->heldCount() > 0; ++i) {
                service->releaseAll();
                Settle::runPending();
            }
        }
        // Queued continuations run once while the store is alive and once more after it is gone,
        // both times before the service and the clock are destroyed.
        Settle::runPending();
        store.reset();
        Settle::runPending();
        service.reset();
        clock.reset();
    }

    void startsEmpty()
    {
        QVERIFY(store->accounts().isEmpty());
        QVERIFY(!store->totalCount());
        QVERIFY(!store->loaded());
        QVERIFY(!store->errorMsg());
        QCOMPARE(store->keyword(), QString());
        // Minus one lies below the first revision, 0, so a reloadIfSpent(0) on a new store still
        // loads.
        QCOMPARE(store->loadedSpendRevision(), -1);
        // In seconds; the tests below move the clock by 250 milliseconds to let it pass.
        QCOMPARE(store->searchDebounce(), 0.25);
        QVERIFY(store->service() == service);
    }

    void loadWithoutKeywordReadsListThenStatuses()
    {
        service->accounts = numberedAccounts(3);
        // Only account 2 has a scripted status. The other two get the fake's default answer and
        // still count as entries, which is why three are expected at the end.
        service->statuses.insert(2, status(1, QStringLiteral("2024-02-01")));
        QSignalSpy statusSpy(store.get(), &AccountsStore::subStatusChanged);
        await(store->load());

        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2, 3}));
        QVERIFY(store->loaded());
        QCOMPARE(idsOf(store->allAccounts()), (QList<quint64>{1, 2, 3}));
        QCOMPARE(store->totalCount(), std::optional<qint64>(3));
        // One list request without keyword, then one status read per account in list order.
        const auto lists = service->callsOf(QStringLiteral("listAccounts"));
        // Without a keyword one answer serves both as the list shown and as the whole list, so a
        // second request would be waste.
        QCOMPARE(lists.size(), 1);
        QVERIFY(!lists.first().keyword);
        QList<quint64> statusIds;
        for (const auto &c : service->callsOf(QStringLiteral("fetchSubscriptionStatus")))
            statusIds.append(c.id);
        QCOMPARE(statusIds, (QList<quint64>{1, 2, 3}));
        // Three reads but one signal: the statuses are published as one set when the last read has
        // ended, not one at a time.
        QCOMPARE(statusSpy.count(), 1);
        QCOMPARE(store->subStatus().size(), 3);
        QCOMPARE(store->subStatus().value(2), status(1, QStringLiteral("2024-02-01")));
    }

    void loadWithKeywordAlsoReadsUnfilteredList()
    {
        service->accounts = {makeAccount(1, QStringLiteral("alpha")), makeAccount(2, QStringLiteral("beta")),
                             makeAccount(3, QStringLiteral("alphabet"))};
        // Replaces the store init made with one whose keyword is set before any load, so no
        // keystroke and no debounce take part.
        makeStore({QStringLiteral("-uiTestAccountsKeyword"), QStringLiteral("alpha")});
        QCOMPARE(store->keyword(), QStringLiteral("alpha"));
        await(store->load());

        const auto lists = service->callsOf(QStringLiteral("listAccounts"));
        // The searched list is asked for first, then the whole one. The search finds accounts 1
        // and 3, while the total of 3 comes from the second answer.
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists.at(0).keyword, std::optional<QString>(QStringLiteral("alpha")));
        QVERIFY(!lists.at(1).keyword);
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 3}));
        QCOMPARE(idsOf(store->allAccounts()), (QList<quint64>{1, 2, 3}));
        QCOMPARE(store->totalCount(), std::optional<qint64>(3));
        // Statuses of the listed (searched) accounts only.
        QCOMPARE(service->callsOf(QStringLiteral("fetchSubscriptionStatus")).size(), 2);
    }

    void failingUnfilteredReadKeepsOlderAll()
    {
        service->accounts = numberedAccounts(4);
        await(store->load());
        // With four accounts, 号1 matches account 1 only. The whole list was loaded above, so the
        // local filter already shows that result before the search is sent.
        store->setKeyword(QStringLiteral("号1"));
        service->responder = [this](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            // Fails just the second request of the search, the one without a keyword; the search
            // itself gets its normal answer.
            if (call.op == QLatin1String("listAccounts") && !call.keyword)
                return FakeAccountsService::fail(APIError::http(500));
            return service->defaultAnswer(call);
        };
        // Exactly the debounce, so the search goes out now.
        clock->advance(250);
        Settle::runPending();
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1}));
        QCOMPARE(idsOf(store->allAccounts()), (QList<quint64>{1, 2, 3, 4}));
        QCOMPARE(store->totalCount(), std::optional<qint64>(4));
        // The searched list arrived, so the failed companion request is swallowed: the older whole
        // list and its total stay, and no error text is set.
        QVERIFY(!store->errorMsg());
    }

    void statusReadsAreLimitedToTen()
    {
        service->accounts = numberedAccounts(25);
        for (quint64 id = 1; id <= 25; ++id)
            service->statuses.insert(id, status(1));
        // The list request gets its answer at once and only the status reads pile up, which makes
        // the limit visible as the number of held calls.
        service->responder = holding(service, {QStringLiteral("fetchSubscriptionStatus")});
        QSignalSpy statusSpy(store.get(), &AccountsStore::subStatusChanged);
        // Not awaited here, because the load cannot end while its reads are held.
        auto running = store->load();
        Settle::runPending();
        QCOMPARE(service->heldCount(), 10);
        // The held calls stand in the order they were sent, so index 0 is account 1 and index 9 is
        // account 10.
        QCOMPARE(service->heldCall(0).id, quint64(1));
        QCOMPARE(service->heldCall(9).id, quint64(10));

        // Each finished read lets exactly one more start, in list order.
        service->release(3, FakeAccountsService::fail(APIError::network(QStringLiteral("boom")))); // account 4
        Settle::runPending();
        QCOMPARE(service->heldCount(), 10);
        // Releasing index 3 closes the gap and the newly started read joins at the end, so account
        // 11 is now at index 9. A failed read gives its permit back just as a good one does.
        QCOMPARE(service->heldCall(9).id, quint64(11));
        while (service->heldCount() > 0) {
            service->release(0, FakeAccountsService::value(status(1)));
            Settle::runPending();
            // Checked after each release, since a permit returned twice would show up here as an
            // eleventh read in flight.
            QVERIFY(service->heldCount() <= 10);
        }
        await(std::move(running));
        QCOMPARE(service->peakInFlight, 10);
        QCOMPARE(service->callsOf(QStringLiteral("fetchSubscriptionStatus")).size(), 25);
        QCOMPARE(statusSpy.count(), 1);
        // 25 reads minus the failed one. Account 4 gets no entry and, with 25 calls recorded in
        // all, no second try.
        QCOMPARE(store->subStatus().size(), 24);
        QVERIFY(!store->subStatus().contains(4));
    }

    void failedStatusReadDropsOlderEntry()
    {
        service->accounts = numberedAccounts(2);
        service->statuses.insert(1, status(1));
        service->statuses.insert(2, status(2));
        await(store->load());
        QCOMPARE(store->subStatus().size(), 2);
        service->responder = [this](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            // On the second load account 1 is read as before and account 2 fails.
            if (call.op == QLatin1String("fetchSubscriptionStatus") && call.id == 2)
                return FakeAccountsService::fail(APIError::decode());
            return service->defaultAnswer(call);
        };
        await(store->load());
        // The entry of account 2 from the first load is dropped rather than kept: a set of
        // statuses holds only what its own load could read.
        QCOMPARE(store->subStatus().keys(), (QList<quint64>{1}));
    }

    void emptyListLeavesStatusesUntouched()
    {
        service->accounts = numberedAccounts(2);
        service->statuses.insert(1, status(1));
        await(store->load());
        // Account 2 has no scripted status, but the default answer fills its entry.
        QCOMPARE(store->subStatus().size(), 2);
        service->accounts.clear();
        QSignalSpy statusSpy(store.get(), &AccountsStore::subStatusChanged);
        await(store->load());
        QVERIFY(store->accounts().isEmpty());
        // With no accounts listed there is nothing to read, and the load publishes no statuses at
        // all. An empty set would have emitted the signal and wiped the two older entries.
        QCOMPARE(statusSpy.count(), 0);
        QCOMPARE(store->subStatus().size(), 2);
    }

    void failedLoadKeepsListAndRereadsStatuses()
    {
        service->accounts = numberedAccounts(2);
        await(store->load());
        // From here the record holds only the calls of the failing load.
        service->calls.clear();
        service->responder = [this](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            if (call.op == QLatin1String("listAccounts"))
                return FakeAccountsService::fail(APIError::network(QStringLiteral("offline")));
            return service->defaultAnswer(call);
        };
        await(store->load());
        // The text shown is the store's own and not the "offline" of the network error.
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("账号列表加载失败，请检查网络后重试")));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2}));
        QVERIFY(store->loaded());
        // The two accounts of the earlier load are still listed, so their statuses are read again
        // although the list request failed.
        QCOMPARE(service->callsOf(QStringLiteral("fetchSubscriptionStatus")).size(), 2);

        // A later success leaves the text in place.
        service->responder = [this](const FakeAccountsService::Call &call) { return service->defaultAnswer(call); };
        await(store->load());
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("账号列表加载失败，请检查网络后重试")));
    }

    void firstFailedLoadLeavesLoadedFalse()
    {
        // Any call fails, whichever operation it is.
        service->responder = [](const FakeAccountsService::Call &) -> std::optional<FakeAccountsService::Outcome> {
            return FakeAccountsService::fail(APIError::http(502));
        };
        await(store->load());
        QVERIFY(!store->loaded());
        QVERIFY(store->errorMsg());
        // No list was ever received, so there are no accounts to read statuses for. Compare the
        // test above, where an older list was kept.
        QVERIFY(service->callsOf(QStringLiteral("fetchSubscriptionStatus")).isEmpty());
    }

    void sameKeywordDoesNothing()
    {
        QSignalSpy keywordSpy(store.get(), &AccountsStore::keywordChanged);
        // A new store already has the empty keyword, so this sets the same value again.
        store->setKeyword(QString());
        clock->advance(1000);
        Settle::runPending();
        QCOMPARE(keywordSpy.count(), 0);
        QVERIFY(service->calls.isEmpty());
        // No timer was armed either; otherwise the clock would still hold it, or a search would
        // have been recorded after the 1000 ms.
        QCOMPARE(clock->pendingCount(), 0);
    }

    void typingFastSearchesOnceForLastText()
    {
        service->accounts = {makeAccount(1, QStringLiteral("Apple")), makeAccount(2, QStringLiteral("apricot")),
                             makeAccount(3, QStringLiteral("banana"))};
        await(store->load());
        service->calls.clear();

        // The three keystrokes fall at 0, 100 and 200 ms, and each of them starts the debounce
        // again.
        store->setKeyword(QStringLiteral("a"));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2, 3})); // local filter at once
        clock->advance(100);
        store->setKeyword(QStringLiteral("ap"));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2}));
        clock->advance(100);
        store->setKeyword(QStringLiteral("app"));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1}));
        clock->advance(249);
        Settle::runPending();
        // The clock stands at 449 ms, 249 after the last keystroke. Had the first keystroke's
        // timer kept running, its search would have gone out at 250 ms.
        QVERIFY(service->callsOf(QStringLiteral("listAccounts")).isEmpty());
        // 450 ms: the full 250 after the last keystroke, so one search goes out, for the text as
        // it stands now.
        clock->advance(1);
        Settle::runPending();
        const auto lists = service->callsOf(QStringLiteral("listAccounts"));
        QCOMPARE(lists.size(), 2); // the search, then the unfiltered list
        QCOMPARE(lists.first().keyword, std::optional<QString>(QStringLiteral("app")));
    }

    // A keystroke that keeps the same accounts publishes nothing (the list
    // is not copied and the screens keep their rows); one that changes them,
    // or a new unfiltered list, publishes again.
    void keystrokeKeepingTheAccountsPublishesNothing()
    {
        service->accounts = {makeAccount(1, QStringLiteral("Apple")), makeAccount(2, QStringLiteral("apricot")),
                             makeAccount(3, QStringLiteral("banana"))};
        await(store->load());
        QSignalSpy changes(store.get(), &AccountsStore::accountsChanged);
        // Narrows the list from three accounts to banana alone, which is a change and is
        // published.
        store->setKeyword(QStringLiteral("b"));
        QCOMPARE(changes.count(), 1);
        // The address of the list's buffer. If it is the same later on, the list was neither
        // rebuilt nor copied in between.
        const TPAccount *shown = store->accounts().constData();
        store->setKeyword(QStringLiteral("ba"));
        // Matching ignores case, so BAN finds the same single account that b and ba found.
        store->setKeyword(QStringLiteral("BAN"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(store->accounts().constData(), shown);
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{3}));
        // All three names contain an a, so the list grows again and the count goes to 2.
        store->setKeyword(QStringLiteral("a"));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2, 3}));
        store->setKeyword(QStringLiteral("x"));
        QCOMPARE(changes.count(), 3);
        QVERIFY(store->accounts().isEmpty());
        // From one empty result to another: nothing changes on screen, so the count stays at 3.
        store->setKeyword(QStringLiteral("xy"));
        QCOMPARE(changes.count(), 3);
        store->setKeyword(QString());
        QCOMPARE(changes.count(), 4);
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2, 3}));
        // The keystrokes armed a search that this test does not want; the clock was never moved,
        // so it is still pending.
        store->cancelSearch();
    }

    // Typing on searches among the matches of what was typed before; every
    // keystroke (on, back, in another case, with spaces, skipping letters)
    // shows what a search of the whole list shows.
    void keystrokesMatchAsTheWholeListDoes()
    {
        // Names that tell a narrowed search from a full one: mixed case, the same letters in
        // another order, a space inside the word, and hen, which lies within chen but does not
        // contain it.
        const QStringList names = {QStringLiteral("Chen Li"), QStringLiteral("chen"), QStringLiteral("Lichen"),
                                   QStringLiteral("陈晓"), QStringLiteral("晓陈"), QStringLiteral("CHEF"),
                                   QStringLiteral("ch en"), QStringLiteral("Li"), QStringLiteral("hen")};
        for (int i = 0; i < names.size(); ++i)
            service->accounts.append(makeAccount(quint64(i + 1), names.at(i)));
        await(store->load());
        // The step from CHE to hen is the telling one. Account 9, hen, is not among the matches of
        // CHE, so looking only through those would lose it; a keyword that does not contain the
        // one before needs a search of the whole list.
        const QStringList keys = {QStringLiteral("c"),   QStringLiteral("ch"),   QStringLiteral("che"),
                                  QStringLiteral("chen"), QStringLiteral("che"), QStringLiteral("chef"),
                                  QStringLiteral("CHE"),  QStringLiteral("hen"), QStringLiteral(" chen "),
                                  QStringLiteral("chen li"), QStringLiteral("li"), QStringLiteral("晓"),
                                  QStringLiteral("陈晓"), QStringLiteral("陈"), QStringLiteral("ch e"),
                                  QString(),              QStringLiteral("chen")};
        for (const QString &key : keys) {
            store->setKeyword(key);
            // matchAccounts over the whole list is the reference, so a result taken from kept
            // matches must equal it in content and in order.
            QCOMPARE(idsOf(store->accounts()), idsOf(matchAccounts(store->allAccounts(), key)));
        }
        store->cancelSearch();
    }

    // A roster longer than the keystroke searches is filtered on a worker
    // thread: the keystroke leaves the list shown as it is, and the matches
    // come in one publication, in list order and with their tags, as a search
    // of the whole list finds them, whether typed on, back or anew.
    void longRosterFilteredBesideTheKeystroke()
    {
        service->accounts = longRoster(int(AccountsStore::filterAtOnce) * 3 + 7);
        await(store->load());
        QSignalSpy changes(store.get(), &AccountsStore::accountsChanged);
        // Typed on (号1 to 号12), back again, changed to other letters, the same word in capitals
        // with a trailing space, no match at all, and emptied.
        const QStringList keys = {QStringLiteral("号1"),  QStringLiteral("号12"), QStringLiteral("号1"),
                                  QStringLiteral("chen"), QStringLiteral("CHEN "), QStringLiteral("号"),
                                  QStringLiteral("x"),    QStringLiteral("号12"), QString(),
                                  QStringLiteral("chen")};
        for (const QString &key : keys) {
            // Taken before the keystroke, to show that the list on screen does not move while the
            // worker is still searching.
            const QList<quint64> before = idsOf(store->accounts());
            const qsizetype published = changes.count();
            store->setKeyword(key);
            // A keystroke may also be answered at once, and then filtering() is already false. In
            // that case only the checks after this branch apply.
            if (store->filtering()) {
                QCOMPARE(idsOf(store->accounts()), before);
                QCOMPARE(changes.count(), published);
                // Spins the event loop, which is needed for the worker's answer to come back to
                // this thread.
                QTRY_VERIFY(!store->filtering());
            }
            const QList<TPAccount> matches = matchAccounts(store->allAccounts(), key);
            QCOMPARE(idsOf(store->accounts()), idsOf(matches));
            // One publication at most, and none if the keystroke leaves the same accounts.
            QVERIFY(changes.count() <= published + 1);
            QStringList tags;
            for (const TPAccount &account : matches) {
                // Accounts without a tag would add nothing, and a tag seen before is not added
                // twice.
                if (account.childTagName && !tags.contains(*account.childTagName))
                    tags.append(*account.childTagName);
            }
            // QString sorts by UTF-16 unit. For these three tags that is the same as code-point
            // order, so the plain sort is a valid reference here.
            std::sort(tags.begin(), tags.end());
            QCOMPARE(store->tagOptions(), tags);
        }
        // The last keyword, chen, is still in force, so the tag narrows the matches of the search
        // and not the whole roster.
        store->setTagFilter(QStringLiteral("知识"));
        for (const qsizetype position : store->visiblePositions())
            QCOMPARE(store->accounts().at(position).childTagName, std::optional<QString>(QStringLiteral("知识")));
        // Without this the loop above would also pass with no positions at all.
        QVERIFY(!store->visiblePositions().isEmpty());
        store->cancelSearch();
    }

    // Keystrokes quicker than the filter: only the newest one's matches are
    // published.
    void newestKeystrokeOfALongRosterIsPublished()
    {
        service->accounts = longRoster(int(AccountsStore::filterAtOnce) * 4);
        await(store->load());
        QSignalSpy changes(store.get(), &AccountsStore::accountsChanged);
        // Occupies the pool's threads, so neither filter can finish before the second keystroke
        // has been made.
        auto held = std::make_unique<HeldWorkers>(workerPool());
        store->setKeyword(QStringLiteral("号1"));
        store->setKeyword(QStringLiteral("号2"));
        QVERIFY(store->filtering());
        // Frees the threads; the filters can run from here on.
        held.reset();
        QTRY_VERIFY(!store->filtering());
        // Gives a late answer for 号1 the chance to arrive. If it were published, the count below
        // would be 2.
        Settle::runPending();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(idsOf(store->accounts()), idsOf(matchAccounts(store->allAccounts(), QStringLiteral("号2"))));
        store->cancelSearch();
    }

    // A list published after the keystroke (the search's own answer) is
    // newer than the filter still running: the filter's matches never
    // replace it.
    void listPublishedWhileFilteringStays()
    {
        // Also asserts that the filter is running; otherwise the rest of the test would show
        // nothing.
        QVERIFY(typeIntoLongRoster(QStringLiteral("chen")));
        // Drops the debounced search but leaves the keyword, so the load below sends chen itself
        // without moving the clock.
        store->cancelSearch();
        await(store->load());
        // The service matches the letters' case: only "chen…", not "Chen…".
        QList<quint64> answered;
        for (const TPAccount &account : std::as_const(service->accounts)) {
            // QString::contains heeds case by default, so chen号2 is in and Chen 3 is not.
            if (account.nickname.contains(QStringLiteral("chen")))
                answered.append(account.id);
        }
        QCOMPARE(idsOf(store->accounts()), answered);
        // The service's answer and the local filter's must differ in length. If they were equal,
        // the last check could not tell which of them is shown.
        QVERIFY(answered.size() < matchAccounts(store->allAccounts(), QStringLiteral("chen")).size());
        QTRY_VERIFY(!store->filtering());
        // After the filter has ended, its matches get a last chance to replace the list before the
        // comparison is made again.
        Settle::runPending();
        QCOMPARE(idsOf(store->accounts()), answered);
    }

    // The unfiltered list replaced while the filter searches the old one: it
    // searches the new one, and its matches are the new list's.
    void listReplacedWhileFilteringIsSearched()
    {
        service->accounts = longRoster(int(AccountsStore::filterAtOnce) * 8);
        await(store->load());
        // A reload sent before the keystroke, answered after it with a list
        // of other accounts.
        service->responder = holding(service, {QStringLiteral("listAccounts")});
        spawn(store->load(), "test.reload");
        Settle::runPending();
        // One held call only: the reload was sent without a keyword and so needs no second list.
        QCOMPARE(service->heldCount(), 1);
        QList<TPAccount> other;
        // Ids from 100001 up cannot be mistaken for the old roster's. The names repeat every
        // fifty, and 号4 matches eleven of each fifty: 号4 itself and 号40 to 号49.
        for (int i = 1; i <= int(AccountsStore::filterAtOnce) * 8; ++i)
            other.append(makeAccount(quint64(100000 + i), QStringLiteral("号%1").arg(i % 50)));
        service->accounts = other;
        // The worker's threads are held, so the filter is still searching
        // the old list when the reload answers.
        auto held = std::make_unique<HeldWorkers>(workerPool());
        store->setKeyword(QStringLiteral("号4"));
        QVERIFY(store->filtering());
        // The held request is answered now, from the accounts set above, and so replaces the whole
        // list under the waiting filter.
        service->releaseAll();
        Settle::runPending();
        // The new list does not end the filtering: the keyword still has to be searched for in it.
        QVERIFY(store->filtering());
        held.reset();
        QTRY_VERIFY(!store->filtering());
        Settle::runPending();
        QCOMPARE(idsOf(store->allAccounts()), idsOf(other));
        // Ids of the old roster here would mean that matches of the replaced list were published.
        QCOMPARE(idsOf(store->accounts()), idsOf(matchAccounts(other, QStringLiteral("号4"))));
        store->cancelSearch();
    }

    // The store goes while its filter runs on the worker: the answer finds
    // nothing to publish into.
    void storeGoneWhileFiltering()
    {
        service->accounts = longRoster(int(AccountsStore::filterAtOnce) * 8);
        await(store->load());
        // With the threads held the filter cannot finish, so the store is certain to be destroyed
        // first.
        auto held = std::make_unique<HeldWorkers>(workerPool());
        store->setKeyword(QStringLiteral("chen"));
        QVERIFY(store->filtering());
        store.reset();
        // The worker runs the filter only now, when the store is already gone.
        held.reset();
        // The task that waited for the filter must end as well and not stay behind.
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }

    // Matches kept from a list are never used on the list that replaces it.
    void reloadedListIsSearchedAfresh()
    {
        service->accounts = {makeAccount(1, QStringLiteral("chen")), makeAccount(2, QStringLiteral("li")),
                             makeAccount(3, QStringLiteral("chenxi"))};
        await(store->load());
        store->setKeyword(QStringLiteral("ch"));
        // Typing on from ch gives the store matches it could carry over to the next keystroke.
        store->setKeyword(QStringLiteral("che"));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 3}));
        // Emptied first, so the load below asks for the whole list and not for a search.
        store->setKeyword(QString());
        service->accounts = {makeAccount(7, QStringLiteral("li")), makeAccount(8, QStringLiteral("cheng")),
                             makeAccount(9, QStringLiteral("wang")), makeAccount(10, QStringLiteral("chen"))};
        await(store->load());
        // The same keyword as before the reload. The old matches stood at positions 0 and 2, the
        // new ones stand at 1 and 3, so anything kept from the old list would show li and wang.
        store->setKeyword(QStringLiteral("ch"));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{8, 10}));
        store->setKeyword(QStringLiteral("chen"));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{8, 10}));
        store->cancelSearch();
    }

    // The tag choices follow the list shown: a search's matches, the whole
    // list again once the search is emptied, and a replaced list's own tags,
    // never the tags of the list it replaced.
    void tagsFollowTheListShown()
    {
        // Gives an account a tag that is always present.
        const auto tagged = [](quint64 id, const QString &name, const QString &tag) {
            TPAccount account = makeAccount(id, name);
            account.childTagName = tag;
            return account;
        };
        service->accounts = {tagged(1, QStringLiteral("chen"), QStringLiteral("美食")),
                             tagged(2, QStringLiteral("li"), QStringLiteral("数码")),
                             tagged(3, QStringLiteral("chenxi"), QStringLiteral("美食"))};
        await(store->load());
        // Sorted by code point: 数 is U+6570 and 美 is U+7F8E. 美食 occurs on two accounts and is
        // listed once.
        QCOMPARE(store->tagOptions(), (QStringList{QStringLiteral("数码"), QStringLiteral("美食")}));
        store->setKeyword(QStringLiteral("chen"));
        // Accounts 1 and 3 match and share one tag, so 数码 is no longer offered.
        QCOMPARE(store->tagOptions(), QStringList{QStringLiteral("美食")});
        store->setKeyword(QString());
        QCOMPARE(store->tagOptions(), (QStringList{QStringLiteral("数码"), QStringLiteral("美食")}));
        QCOMPARE(store->visiblePositions().size(), 3);

        service->accounts = {tagged(7, QStringLiteral("wang"), QStringLiteral("知识")),
                             tagged(8, QStringLiteral("chen"), QStringLiteral("知识"))};
        // The keyword is empty again, so this answer replaces the list shown and the whole list
        // together.
        await(store->load());
        QCOMPARE(store->tagOptions(), QStringList{QStringLiteral("知识")});
        store->setKeyword(QStringLiteral("chen"));
        // Emptying the search brings the whole list back without a request, and with it the tags
        // of the new list, not the two seen before the reload.
        store->setKeyword(QString());
        QCOMPARE(store->tagOptions(), QStringList{QStringLiteral("知识")});
        store->setTagFilter(QStringLiteral("知识"));
        // Both accounts carry the tag, so both positions of the list are visible.
        QCOMPARE(store->visiblePositions(), (QList<qsizetype>{0, 1}));
        store->cancelSearch();
    }

    void searchTaskRechecksKeyword()
    {
        service->accounts = numberedAccounts(3);
        await(store->load());
        service->calls.clear();
        // Arms a debounced search for 号2, which must not be sent once the keyword has changed.
        store->setKeyword(QStringLiteral("号2"));
        // An add run that added all clears the keyword directly and reloads
        // at once.
        QVERIFY(store->startAdds({searchedUser(QStringLiteral("u1"))}));
        Settle::runPending();
        QCOMPARE(store->keyword(), QString());
        // Well past the debounce, so a search that is still armed would run now.
        clock->advance(1000);
        Settle::runPending();
        const auto lists = service->callsOf(QStringLiteral("listAccounts"));
        // The one request is the add run's reload. A search that had not looked at the keyword
        // again would have added its own.
        QCOMPARE(lists.size(), 1);
        QVERIFY(!lists.first().keyword);
    }

    void addRunReloadsTheWholeList()
    {
        service->accounts = numberedAccounts(3);
        makeStore({QStringLiteral("-uiTestAccountsKeyword"), QStringLiteral("号3")});
        await(store->load());
        // The preset keyword is in force: the store shows one account of three.
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{3}));
        QVERIFY(store->startAdds({searchedUser(QStringLiteral("u1"))}));
        Settle::runPending();
        // The add run succeeded, so the search is dropped and the whole list is shown, without any
        // clock time passing.
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2, 3}));
        QVERIFY(!service->callsOf(QStringLiteral("listAccounts")).last().keyword);
    }

    void clearingSearchShowsAllAtOnceThenReloads()
    {
        service->accounts = numberedAccounts(3);
        await(store->load());
        store->setKeyword(QStringLiteral("号2"));
        clock->advance(250);
        Settle::runPending();
        // The answer to the search itself has arrived, so the list shown is the service's and
        // holds a single account.
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{2}));
        service->calls.clear();

        store->setKeyword(QString());
        // Comes from the whole list the store keeps, before any request is made.
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2, 3}));
        QVERIFY(service->calls.isEmpty());
        // The emptied keyword goes through the debounce like any other text and ends in a load
        // without a keyword.
        clock->advance(250);
        Settle::runPending();
        QVERIFY(!service->callsOf(QStringLiteral("listAccounts")).first().keyword);
    }

    void blankKeywordFiltersNothingButIsSent()
    {
        service->accounts = numberedAccounts(3);
        await(store->load());
        service->calls.clear();
        store->setKeyword(QStringLiteral("  "));
        // Matching trims the keyword, and an empty one matches all accounts.
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2, 3}));
        clock->advance(250);
        Settle::runPending();
        // The request carries the two blanks as typed; only the local filter trims them.
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).first().keyword,
                 std::optional<QString>(QStringLiteral("  ")));
    }

    void keywordBeforeFirstLoadWaitsForSearch()
    {
        service->accounts = numberedAccounts(3);
        QSignalSpy accountsSpy(store.get(), &AccountsStore::accountsChanged);
        store->setKeyword(QStringLiteral("号1"));
        // No list has been loaded, so there is nothing to filter and nothing to publish; the
        // answer has to come from the search.
        QCOMPARE(accountsSpy.count(), 0);
        QVERIFY(service->calls.isEmpty());
        clock->advance(250);
        Settle::runPending();
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1}));
        // A search counts as a first load too, since it also brings the whole list.
        QVERIFY(store->loaded());
    }

    void cancelSearchDropsPendingSearch()
    {
        store->setKeyword(QStringLiteral("x"));
        store->cancelSearch();
        // Four times the debounce: the dropped search does not come back later.
        clock->advance(1000);
        Settle::runPending();
        QVERIFY(service->calls.isEmpty());
    }

    void negativeDebounceCountsAsZero()
    {
        // One second less than nothing; the search is due at the moment of the keystroke.
        store->setSearchDebounce(-1);
        store->setKeyword(QStringLiteral("x"));
        // Runs what is due without moving the clock, so a timer of even one millisecond would not
        // fire here.
        clock->runDue();
        Settle::runPending();
        // One search makes two list requests: with the keyword and without it.
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).size(), 2);
    }

    // ---- overlapping loads: the older answer never wins ----

    void olderListAnswerDoesNotReplaceNewer()
    {
        // Both loads wait for their list. The older request is held at index 0 and the newer at
        // index 1.
        service->responder = holding(service, {QStringLiteral("listAccounts")});
        auto older = store->load();
        auto newer = store->load();
        Settle::runPending();
        QCOMPARE(service->heldCount(), 2);
        service->release(1, FakeAccountsService::value(numberedAccounts(2))); // newer answers first
        Settle::runPending();
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2}));
        // The older request is the only one left. Its five accounts must not replace the two
        // already shown.
        service->release(0, FakeAccountsService::value(numberedAccounts(5))); // then the older one
        await(std::move(newer));
        await(std::move(older));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2}));
        QCOMPARE(idsOf(store->allAccounts()), (QList<quint64>{1, 2}));
        QCOMPARE(store->totalCount(), std::optional<qint64>(2));
        // Two entries, for the accounts of the newer list; an accepted older answer would have led
        // to five.
        QCOMPARE(store->subStatus().size(), 2);
    }

    void newerFailureKeepsOlderGoodAnswer()
    {
        service->responder = holding(service, {QStringLiteral("listAccounts")});
        auto older = store->load();
        auto newer = store->load();
        Settle::runPending();
        // The newer load fails first, while the older one is still waiting for its list.
        service->release(1, FakeAccountsService::fail(APIError::network(QStringLiteral("offline"))));
        Settle::runPending();
        QVERIFY(store->errorMsg());
        // Order counts among good answers only. The newer request brought no list, so the older
        // answer is still the best there is and is taken.
        service->release(0, FakeAccountsService::value(numberedAccounts(3)));
        await(std::move(newer));
        await(std::move(older));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 2, 3}));
        QVERIFY(store->loaded());
        QCOMPARE(idsOf(store->allAccounts()), (QList<quint64>{1, 2, 3}));
        // The statuses of the good list are published, not those read over
        // the older (empty) list.
        QCOMPARE(store->subStatus().size(), 3);
    }

    void olderFailureAfterNewerSuccessShowsNoError()
    {
        service->responder = holding(service, {QStringLiteral("listAccounts")});
        auto older = store->load();
        auto newer = store->load();
        Settle::runPending();
        // The newer load succeeds first, so the older one has been overtaken when it fails.
        service->release(1, FakeAccountsService::value(numberedAccounts(1)));
        Settle::runPending();
        service->release(0, FakeAccountsService::fail(APIError::http(500)));
        await(std::move(newer));
        await(std::move(older));
        // A failure overtaken by a newer success tells the user nothing useful: the list on screen
        // is already the newer one.
        QVERIFY(!store->errorMsg());
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1}));
    }

    void olderStatusesDoNotReplaceNewer()
    {
        service->accounts = numberedAccounts(1);
        // Both steps of a load are held, so the newer load can overtake the older one while that
        // is reading statuses.
        service->responder = holding(service, {QStringLiteral("listAccounts"), QStringLiteral("fetchSubscriptionStatus")});
        auto older = store->load();
        Settle::runPending();
        service->release(0, FakeAccountsService::value(numberedAccounts(1))); // older list
        Settle::runPending();
        QCOMPARE(service->heldIndexOf(QStringLiteral("fetchSubscriptionStatus")), 0); // older's read is out
        auto newer = store->load();
        Settle::runPending();
        // The older load's status read is still held in front, so the list request has to be
        // looked up by name; index 0 would answer the wrong call.
        service->release(service->heldIndexOf(QStringLiteral("listAccounts")),
                         FakeAccountsService::value(numberedAccounts(1))); // newer list
        Settle::runPending();
        // The newer load's reads cancelled the older one's read.
        QCOMPARE(service->cancelledCalls, 1);
        // Only the newer load's status read is left.
        QCOMPARE(service->heldCount(), 1);
        service->release(0, FakeAccountsService::value(status(2))); // newer's read
        await(std::move(newer));
        await(std::move(older));
        QCOMPARE(store->subStatus().value(1).status, qint64(2));
        // One read for each load: the older one was sent before it was cancelled, and a cancelled
        // read is not sent again.
        QCOMPARE(service->callsOf(QStringLiteral("fetchSubscriptionStatus")).size(), 2);
    }

    void newerLoadCancelsTheOlderLoadsRemainingReads()
    {
        service->accounts = numberedAccounts(40);
        service->responder = holding(service, {QStringLiteral("fetchSubscriptionStatus")});
        QSignalSpy published(store.get(), &AccountsStore::subStatusChanged);
        auto older = store->load();
        Settle::runPending();
        QCOMPARE(service->heldCount(), 10); // 30 more wait for a permit
        auto newer = store->load();
        Settle::runPending();
        // The ten reads in flight are cancelled, and the thirty that waited for a permit are never
        // sent.
        QCOMPARE(service->cancelledCalls, 10);
        QCOMPARE(service->heldCount(), 10); // the newer load's first ten
        // Ten permits mean ten answers a round, so forty reads take four rounds; the cap only
        // stops a test that would hang.
        for (int i = 0; i < 20 && service->heldCount() > 0; ++i) {
            service->releaseAll();
            Settle::runPending();
        }
        await(std::move(newer));
        await(std::move(older));
        // 10 of the older load, 40 of the newer; not 80.
        QCOMPARE(service->callsOf(QStringLiteral("fetchSubscriptionStatus")).size(), 50);
        QCOMPARE(store->subStatus().size(), 40);
        QCOMPARE(published.count(), 1); // the superseded load publishes no partial set
    }

    void dyingStoreNeitherPublishesNorReads()
    {
        service->accounts = numberedAccounts(25);
        service->responder = holding(service, {QStringLiteral("fetchSubscriptionStatus")});
        // The returned task is dropped, and the load goes on without it, as the ten held reads
        // show.
        store->load();
        Settle::runPending();
        QCOMPARE(service->heldCount(), 10);
        int emitted = 0;
        // Counts in a local variable, because the store is destroyed and cannot be asked
        // afterwards.
        connect(store.get(), &AccountsStore::subStatusChanged, this, [&emitted] { ++emitted; });
        store.reset(); // 15 reads still wait for a permit; 10 are out
        Settle::runPending();
        QCOMPARE(service->cancelledCalls, 10);
        // Answers that come after the store is gone must neither emit nor start another read.
        service->releaseAll();
        Settle::runPending();
        QCOMPARE(emitted, 0);
        // Still the first ten: the fifteen waiting reads ended with the store.
        QCOMPARE(service->callsOf(QStringLiteral("fetchSubscriptionStatus")).size(), 10);
        QCOMPARE(liveSpawnedTasks(), 0);
    }

    void localFilterCountsAsNewest()
    {
        service->accounts = numberedAccounts(3);
        await(store->load());
        service->responder = holding(service, {QStringLiteral("listAccounts")});
        // A load without a keyword, sent before the keystroke and answered after it.
        auto running = store->load();
        Settle::runPending();
        // The local filter takes its place in the order of loads, after the one just sent.
        store->setKeyword(QStringLiteral("号2"));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{2}));
        service->release(0, FakeAccountsService::value(numberedAccounts(3)));
        await(std::move(running));
        // The late answer holds all three accounts. Had it been taken as the newest, the list
        // would have jumped back to the whole roster while 号2 is typed.
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{2}));
        store->cancelSearch();
    }

    void storeDestroyedWhileLoading()
    {
        service->accounts = numberedAccounts(3);
        service->responder = holding(service, {QStringLiteral("listAccounts")});
        store->load();
        // With this, both a held request and an armed search are pending when the store goes.
        store->setKeyword(QStringLiteral("x"));
        Settle::runPending();
        store.reset();
        service->releaseAll();
        Settle::runPending();
        // The debounce would end here; the search of a destroyed store must not run.
        clock->advance(1000);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).size(), 1);
    }

    void storeDestroyedWhileStatusesAreRead()
    {
        service->accounts = numberedAccounts(25);
        service->responder = holding(service, {QStringLiteral("fetchSubscriptionStatus")});
        store->load();
        Settle::runPending();
        QCOMPARE(service->heldCount(), 10);
        store.reset(); // 15 reads still wait for a permit
        Settle::runPending();
        service->releaseAll();
        Settle::runPending();
        // Releasing the first ten gives permits back, but the fifteen waiting reads do not use
        // them any more.
        QCOMPARE(service->callsOf(QStringLiteral("fetchSubscriptionStatus")).size(), 10);
    }

    // ---- single reads for the account sheet ----

    void loadSubscriptionKeepsOldStatusNextToError_data()
    {
        // Picks the error built in the test: 0 is a business error with a message, 1 one with an
        // empty message, 2 a network error, 3 a decode error.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("business message") << 0 << QStringLiteral("账号不存在");
        // Only a business message with text is shown as it is; an empty one falls back to the
        // store's own sentence, as the other kinds do.
        QTest::newRow("empty business message") << 1 << QStringLiteral("订阅状态读取失败，请重试");
        QTest::newRow("network") << 2 << QStringLiteral("订阅状态读取失败，请重试");
        QTest::newRow("decode") << 3 << QStringLiteral("订阅状态读取失败，请重试");
    }

    void loadSubscriptionKeepsOldStatusNextToError()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // A first good read gives the store an older status that the failing read could overwrite.
        service->statuses.insert(7, status(1, QStringLiteral("2024-03-01")));
        await(store->loadSubscription(7));
        QCOMPARE(store->subscriptions().value(7), status(1, QStringLiteral("2024-03-01")));
        QVERIFY(!store->subErrors().contains(7));

        const APIError error = kind == 0   ? APIError::business(1, QStringLiteral("账号不存在"))
                               : kind == 1 ? APIError::business(2, QString())
                               : kind == 2 ? APIError::network(QStringLiteral("offline"))
                                           : APIError::decode();
        service->responder = [error](const FakeAccountsService::Call &) -> std::optional<FakeAccountsService::Outcome> {
            return FakeAccountsService::fail(error);
        };
        await(store->loadSubscription(7));
        QCOMPARE(store->subErrors().value(7), text);
        // The error stands beside the older status and does not replace it.
        QCOMPARE(store->subscriptions().value(7), status(1, QStringLiteral("2024-03-01")));

        service->responder = [this](const FakeAccountsService::Call &call) { return service->defaultAnswer(call); };
        await(store->loadSubscription(7));
        // A good read clears this account's error, unlike the list's error text, which stays after
        // a later success.
        QVERIFY(!store->subErrors().contains(7));
    }

    void overviewPartFailureBlanksOnlyThatPart()
    {
        AccountMonthlyVideo video;
        video.settled = 3;
        video.started = 5;
        AccountMonthlyConsume consume;
        consume.netTokens = 610;
        service->responder = [&](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            if (call.op == QLatin1String("fetchMonthlyCopy"))
                return FakeAccountsService::fail(APIError::http(500));
            if (call.op == QLatin1String("fetchMonthlyVideo"))
                return FakeAccountsService::value(video);
            if (call.op == QLatin1String("fetchMonthlyConsume"))
                return FakeAccountsService::value(consume);
            // Another operation would be held and the load would not finish; the list of
            // operations at the end shows that none is sent.
            return std::nullopt;
        };
        QList<AccountsStore::AccountOverview> seen;
        // Keeps a copy of the entry at each signal, so the steps in between can be checked after
        // the load has ended.
        connect(store.get(), &AccountsStore::overviewsChanged, this, [&] { seen.append(store->overviews().value(9)); });
        await(store->loadOverview(9, QDateTime(QDate(2024, 5, 20), QTime(10, 0))));

        // Four signals: the start, then one after each of copy, video and consume.
        QCOMPARE(seen.size(), 4);
        QVERIFY(seen.at(0).loading);
        // The copy part failed, its field is empty, and the loading goes on with the next part.
        QVERIFY(!seen.at(1).copy && seen.at(1).loading);
        QCOMPARE(seen.at(2).video, std::optional<AccountMonthlyVideo>(video));
        const auto final = store->overviews().value(9);
        QVERIFY(!final.loading);
        QVERIFY(!final.copy);
        QCOMPARE(final.video, std::optional<AccountMonthlyVideo>(video));
        QCOMPARE(final.consume, std::optional<AccountMonthlyConsume>(consume));
        // One after another, in this order.
        QStringList ops;
        for (const auto &c : service->calls)
            ops.append(c.op);
        QCOMPARE(ops, (QStringList{QStringLiteral("fetchMonthlyCopy"), QStringLiteral("fetchMonthlyVideo"),
                                   QStringLiteral("fetchMonthlyConsume")}));
        // The three reads never overlap; the next one starts after the one before has been
        // answered or has failed.
        QCOMPARE(service->peakInFlight, 1);
    }

    void overviewStartsFromPreviousEntry()
    {
        AccountMonthlyCopy copy;
        copy.total = 4;
        service->responder = [&](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            if (call.op == QLatin1String("fetchMonthlyCopy"))
                return FakeAccountsService::value(copy);
            return service->defaultAnswer(call);
        };
        // The first run stores a copy part that the second run can show while it loads.
        await(store->loadOverview(9, clock->now()));
        QCOMPARE(store->overviews().value(9).copy, std::optional<AccountMonthlyCopy>(copy));

        // A second run shows the previous parts while it loads, then blanks
        // the part that failed.
        service->responder = [this](const FakeAccountsService::Call &call) -> std::optional<FakeAccountsService::Outcome> {
            // Holds only the copy read, which is the first of the three, so the second run stops
            // at its beginning.
            if (call.op == QLatin1String("fetchMonthlyCopy"))
                return std::nullopt;
            return service->defaultAnswer(call);
        };
        auto second = store->loadOverview(9, clock->now());
        Settle::runPending();
        QVERIFY(store->overviews().value(9).loading);
        // The new run begins with the older parts instead of blanking them.
        QCOMPARE(store->overviews().value(9).copy, std::optional<AccountMonthlyCopy>(copy));
        service->release(0, FakeAccountsService::fail(APIError::network(QStringLiteral("offline"))));
        await(std::move(second));
        QVERIFY(!store->overviews().value(9).loading);
        // Now that the read has failed, the older copy part is gone as well: after a run the entry
        // holds what that run could read.
        QVERIFY(!store->overviews().value(9).copy);
        QVERIFY(store->overviews().value(9).video);
    }

    // ---- tag filter and selection ----

    void tagOptionsAreDistinctSortedAndFromListedAccounts()
    {
        // Accounts 1 and 5 share a tag, 3 has an empty one and 4 has none, so eight accounts give
        // five options. The last two tags tell code-point order from UTF-16 order: the emoji
        // begins with the unit D83D, which would sort before FF21 although its code point is the
        // higher one.
        service->accounts = {makeAccount(1, QStringLiteral("a"), QStringLiteral("餐饮")),
                             makeAccount(2, QStringLiteral("b"), QStringLiteral("Beta")),
                             makeAccount(3, QStringLiteral("c"), QString()),
                             makeAccount(4, QStringLiteral("d")),
                             makeAccount(5, QStringLiteral("e"), QStringLiteral("餐饮")),
                             makeAccount(6, QStringLiteral("f"), QStringLiteral("alpha")),
                             makeAccount(7, QStringLiteral("g"), QStringLiteral("😀")),
                             makeAccount(8, QStringLiteral("h"), QStringLiteral("\uFF21"))};
        await(store->load());
        // Code-point order: "B" < "a" < CJK < U+FF21 < U+1F600.
        QCOMPARE(store->tagOptions(), (QStringList{QStringLiteral("Beta"), QStringLiteral("alpha"), QStringLiteral("餐饮"),
                                                   QStringLiteral("\uFF21"), QStringLiteral("😀")}));
        // Only the nickname of account 1 contains an a. The tags Beta and alpha contain one too,
        // but tags are not searched.
        store->setKeyword(QStringLiteral("a"));
        QCOMPARE(store->tagOptions(), (QStringList{QStringLiteral("餐饮")}));
        store->cancelSearch();
    }

    // The tags are indexed once per list: the index must follow every change
    // of the list (local filter, reload) and hold with many distinct tags.
    void tagFilterFollowsEveryListChange()
    {
        QList<TPAccount> accounts;
        QStringList tags;
        // Padded to two digits, 赛道00 to 赛道19, so the list is already in the order in which
        // tagOptions returns it.
        for (int t = 0; t < 20; ++t)
            tags.append(QStringLiteral("赛道%1").arg(t, 2, 10, QLatin1Char('0')));
        // 7 and 20 share no factor, so the sixty accounts spread evenly, three to a tag, and not
        // in tag order: account 1 gets 07, account 2 gets 14, account 3 gets 01.
        for (int i = 1; i <= 60; ++i)
            accounts.append(makeAccount(quint64(i), QStringLiteral("号%1").arg(i), tags.at((i * 7) % tags.size())));
        accounts.append(makeAccount(61, QStringLiteral("空赛道"), QString()));
        accounts.append(makeAccount(62, QStringLiteral("无赛道")));
        service->accounts = accounts;
        await(store->load());
        QCOMPARE(store->tagOptions(), tags);
        auto expected = [&](const QString &tag, const QList<TPAccount> &list) {
            QList<quint64> ids;
            for (const TPAccount &account : list) {
                // An optional without a value is unequal to any string, even an empty one, so an
                // account without a tag is never picked.
                if (account.childTagName == tag)
                    ids.append(account.id);
            }
            return ids;
        };
        for (const QString &tag : {tags.first(), tags.at(13), tags.last()}) {
            store->setTagFilter(tag);
            QCOMPARE(idsOf(store->visibleAccounts()), expected(tag, accounts));
        }
        // An empty tag is no option, yet a filter of "" picks its account.
        store->setTagFilter(QString());
        // Account 62 has no tag at all and stays out; only the present but empty tag of 61 equals
        // the filter.
        QCOMPARE(idsOf(store->visibleAccounts()), (QList<quint64>{61}));

        // Tag 07 belongs to accounts 1, 21 and 41. Of these only account 1 is also a match for 号1,
        // which finds 1 and 10 to 19.
        store->setTagFilter(tags.at(7));
        store->setKeyword(QStringLiteral("号1"));
        store->cancelSearch();
        QCOMPARE(idsOf(store->visibleAccounts()), expected(tags.at(7), matchAccounts(accounts, QStringLiteral("号1"))));
        store->setKeyword(QString());
        store->cancelSearch();
        // The tag filter outlives the search, so all three accounts are back.
        QCOMPARE(idsOf(store->visibleAccounts()), expected(tags.at(7), accounts));

        // A reload that moves accounts to another tag.
        for (TPAccount &account : accounts)
            account.childTagName = tags.at(7);
        service->accounts = accounts.mid(0, 5);
        await(store->load());
        // The five accounts left share one tag. Options or rows of the old index would show up
        // here and in the next two checks.
        QCOMPARE(store->tagOptions(), QStringList{tags.at(7)});
        QCOMPARE(idsOf(store->visibleAccounts()), (QList<quint64>{1, 2, 3, 4, 5}));
        // Positions count from 0 in the list shown, while the ids start at 1.
        QCOMPARE(store->visiblePositions(), (QList<qsizetype>{0, 1, 2, 3, 4}));
    }

    void selectAllWorksOnVisibleRowsOnly()
    {
        service->accounts = {makeAccount(1, QStringLiteral("a"), QStringLiteral("x")),
                             makeAccount(2, QStringLiteral("b"), QStringLiteral("x")),
                             makeAccount(3, QStringLiteral("c"), QStringLiteral("y")),
                             makeAccount(4, QStringLiteral("d"))};
        await(store->load());
        // Ticked before the filter is set, so account 3 becomes a hidden but ticked row.
        store->toggleSelection(3);
        store->setTagFilter(QStringLiteral("x"));
        QCOMPARE(idsOf(store->visibleAccounts()), (QList<quint64>{1, 2}));
        // The state looks at visible rows only; the hidden tick on 3 does not make it "some".
        QCOMPARE(store->visibleSelectionState(), SelectionState::none);
        store->toggleSelection(1);
        QCOMPARE(store->visibleSelectionState(), SelectionState::some);
        // From "some" the box ticks the rest: 2 joins 1, and the hidden 3 is left as it was.
        store->toggleSelectAllVisible();
        QCOMPARE(store->visibleSelectionState(), SelectionState::all);
        QCOMPARE(store->selection(), (QSet<quint64>{1, 2, 3}));
        // From "all" it unticks the visible rows 1 and 2 only, so 3 survives.
        store->toggleSelectAllVisible();
        QCOMPARE(store->visibleSelectionState(), SelectionState::none);
        QCOMPARE(store->selection(), (QSet<quint64>{3}));

        store->setTagFilter(QStringLiteral("none-such"));
        // With no rows visible the state is "none" and not "all", although no visible row is
        // unticked.
        QCOMPARE(store->visibleSelectionState(), SelectionState::none);
        QSignalSpy selectionSpy(store.get(), &AccountsStore::selectionChanged);
        store->toggleSelectAllVisible();
        // Toggling over no rows changes nothing, so no signal is sent either.
        QCOMPARE(selectionSpy.count(), 0);

        // nullopt removes the filter; an empty string would instead look for accounts with an
        // empty tag.
        store->setTagFilter(std::nullopt);
        store->toggleSelectAllVisible();
        QCOMPARE(store->selection(), (QSet<quint64>{1, 2, 3, 4}));
        store->toggleSelection(4);
        QCOMPARE(store->visibleSelectionState(), SelectionState::some);
    }

    // The select-all box's state is kept between changes: every change of
    // the list, the filter or the selection asks it again, however it came.
    void selectAllStateFollowsEveryChange()
    {
        service->accounts = {makeAccount(1, QStringLiteral("ann"), QStringLiteral("x")),
                             makeAccount(2, QStringLiteral("bob"), QStringLiteral("x")),
                             makeAccount(3, QStringLiteral("anna"), QStringLiteral("y"))};
        await(store->load());
        // Ticks accounts 1, 2 and 3, the whole list at this point.
        store->toggleSelectAllVisible();
        QCOMPARE(store->visibleSelectionState(), SelectionState::all);
        // A newer list with an account never ticked.
        service->accounts.append(makeAccount(4, QStringLiteral("dan"), QStringLiteral("x")));
        await(store->load());
        // Accounts 1 to 3 are still ticked and 4 is new, so a state kept from before the reload
        // would wrongly say "all".
        QCOMPARE(store->visibleSelectionState(), SelectionState::some);
        // A tag that shows ticked accounts only, then one that shows the new one.
        store->setTagFilter(QStringLiteral("y"));
        // Only account 3 has this tag, and it is ticked.
        QCOMPARE(store->visibleSelectionState(), SelectionState::all);
        store->setTagFilter(QStringLiteral("x"));
        // Shows 1, 2 and 4, of which 4 is not ticked.
        QCOMPARE(store->visibleSelectionState(), SelectionState::some);
        // A keystroke that narrows the list to ticked accounts.
        store->setTagFilter(std::nullopt);
        store->setKeyword(QStringLiteral("ann"));
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1, 3}));
        // ann and anna are both ticked; the unticked dan is no longer in the list shown.
        QCOMPARE(store->visibleSelectionState(), SelectionState::all);
        // The selection changed by the batch bar and by the renewal layers.
        store->deselect({1});
        // Of the two rows shown only 3 is still ticked.
        QCOMPARE(store->visibleSelectionState(), SelectionState::some);
        store->clearSelection();
        QCOMPARE(store->visibleSelectionState(), SelectionState::none);
        store->toggleSelection(3);
        store->toggleSelection(1);
        QCOMPARE(store->visibleSelectionState(), SelectionState::all);
        // Unticking the visible ones keeps the hidden ticked one.
        store->setKeyword(QString());
        // The whole list is shown again and 4 is ticked, which makes 1, 3 and 4.
        store->toggleSelection(4);
        store->setKeyword(QStringLiteral("ann"));
        // Both visible rows are ticked, so this unticks 1 and 3; account 4 is hidden by the
        // keyword and keeps its tick.
        store->toggleSelectAllVisible();
        QCOMPARE(store->visibleSelectionState(), SelectionState::none);
        QCOMPARE(store->selection(), (QSet<quint64>{4}));
        store->setKeyword(QString());
        // Over the whole list, one tick in four.
        QCOMPARE(store->visibleSelectionState(), SelectionState::some);
    }

    void orderedIdsAndDisplayNames()
    {
        service->accounts = {makeAccount(5, QStringLiteral("五")), makeAccount(3, QStringLiteral("三")),
                             makeAccount(9, QStringLiteral("九"))};
        await(store->load());
        // Listed accounts come first and in list order, so 5 goes before 9. The unknown ids 42 and
        // 7 follow in the order they were given.
        QCOMPARE(store->orderedIds({9, 42, 5, 7}), (QList<quint64>{5, 9, 42, 7}));
        QCOMPARE(store->displayName(3), QStringLiteral("三"));
        // An id that is not listed gets a label made from its number. The largest 64-bit value
        // shows that it is printed unsigned; as a signed number it would read -1.
        QCOMPARE(store->displayName(18446744073709551615ULL), QStringLiteral("账号 #18446744073709551615"));
    }

    void reloadIfSpentFollowsRevision()
    {
        service->accounts = numberedAccounts(1);
        await(store->load()); // another section loaded first
        service->calls.clear();
        // The load above did not record a revision, so the store is still at -1 and revision 0
        // asks for a reload.
        await(store->reloadIfSpent(0));
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).size(), 1);
        QCOMPARE(store->loadedSpendRevision(), 0);
        // The same revision again: nothing has been spent since, so no request is made.
        await(store->reloadIfSpent(0));
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).size(), 1);
        await(store->reloadIfSpent(1));
        QCOMPARE(service->callsOf(QStringLiteral("listAccounts")).size(), 2);
    }

    // ---- free functions ----

    void matchAccountsByNickname_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QList<quint64>>("expected");
        QTest::newRow("empty") << QString() << QList<quint64>{1, 2, 3, 4};
        // Blanks and line breaks are trimmed away, which leaves the empty keyword, and that
        // matches all.
        QTest::newRow("blanks") << QStringLiteral(" \n ") << QList<quint64>{1, 2, 3, 4};
        QTest::newRow("case-insensitive") << QStringLiteral("SHOP") << QList<quint64>{1, 3};
        // Account 3 has this word as its tag but not in its name, so it is not found.
        QTest::newRow("trimmed") << QStringLiteral("  面馆\n") << QList<quint64>{2};
        QTest::newRow("no match") << QStringLiteral("zzz") << QList<quint64>{};
        // Case is ignored beyond the Latin letters too: the account's name is written in Greek
        // capitals.
        QTest::newRow("greek case") << QStringLiteral("σοφια") << QList<quint64>{4};
    }

    void matchAccountsByNickname()
    {
        QFETCH(QString, keyword);
        QFETCH(QList<quint64>, expected);
        TPAccount withTag = makeAccount(3, QStringLiteral("my Shop 2"), QStringLiteral("面馆"));
        const QList<TPAccount> list{makeAccount(1, QStringLiteral("ShopOne")), makeAccount(2, QStringLiteral("老街面馆")),
                                    withTag, makeAccount(4, QStringLiteral("ΣΟΦΙΑ"))};
        QCOMPARE(idsOf(matchAccounts(list, keyword)), expected);
    }

    void readyAccounts_data()
    {
        // One account is tested, so the expected count is 0 or 1. In the rows without a persona
        // mode or with mode 0 the account's own status decides; in those with mode 1 or 2 the
        // avatar facts do, and an account status of 1 does not stand in the way.
        QTest::addColumn<std::optional<qint64>>("personaMode");
        QTest::addColumn<qint64>("accountStatus");
        QTest::addColumn<int>("facts"); // 0 none, 1 complete, 2 no avatar, 3 status 3, 4 no mode, 5 status absent
        QTest::addColumn<int>("subscription"); // 0 none, 1 days left, 2 expired, 3 never subscribed
        QTest::addColumn<int>("ready");
        QTest::newRow("own persona ready, no facts, no status") << std::optional<qint64>() << qint64(3) << 0 << 0 << 1;
        QTest::newRow("mode 0 and status 2") << std::optional<qint64>(0) << qint64(2) << 0 << 1 << 0;
        QTest::newRow("borrowed") << std::optional<qint64>(1) << qint64(1) << 1 << 1 << 1;
        // A subscription that never existed does not block the account, while the expired one in
        // the next row does, with facts just as complete.
        QTest::newRow("benchmark, never subscribed") << std::optional<qint64>(2) << qint64(1) << 1 << 3 << 1;
        QTest::newRow("expired") << std::optional<qint64>(2) << qint64(3) << 1 << 2 << 0;
        QTest::newRow("facts without avatar") << std::optional<qint64>(1) << qint64(3) << 2 << 1 << 0;
        QTest::newRow("avatar not ready") << std::optional<qint64>(1) << qint64(3) << 3 << 1 << 0;
        QTest::newRow("no reference mode") << std::optional<qint64>(1) << qint64(3) << 4 << 1 << 0;
        QTest::newRow("avatar status unknown") << std::optional<qint64>(1) << qint64(3) << 5 << 1 << 0;
    }

    void readyAccounts()
    {
        QFETCH(std::optional<qint64>, personaMode);
        QFETCH(qint64, accountStatus);
        QFETCH(int, facts);
        QFETCH(int, subscription);
        QFETCH(int, ready);
        // Id 1 is also the key of the facts and of the status below; under another key they would
        // not be found for this account.
        TPAccount a = makeAccount(1, QStringLiteral("a"));
        a.personaMode = personaMode;
        a.status = accountStatus;
        QHash<quint64, DashboardAccountFacts> factMap;
        if (facts != 0) {
            // A complete set: avatar id 77, avatar status 4 and a reference mode. Each of the
            // cases 2 to 5 spoils exactly one of these fields.
            DashboardAccountFacts f{77, 4, QStringLiteral("video")};
            if (facts == 2)
                f.avatarId = 0;
            if (facts == 3)
                f.avatarStatus = 3;
            if (facts == 4)
                f.refMode.clear();
            if (facts == 5)
                f.avatarStatus.reset();
            factMap.insert(1, f);
        }
        QHash<quint64, SubscriptionStatus> statuses;
        if (subscription == 1)
            statuses.insert(1, status(1, QStringLiteral("2024-01-10")));
        if (subscription == 2)
            statuses.insert(1, status(1, QStringLiteral("2024-01-01")));
        if (subscription == 3)
            statuses.insert(1, status(0));
        // The time is noon on 2024-01-01. An expiry on 2024-01-10 still leaves days, while one
        // dated that same day already counts as expired.
        QCOMPARE(readyAccountCount({a}, factMap, statuses, QDateTime(QDate(2024, 1, 1), QTime(12, 0))), ready);
    }

    // The whole list a search's reload replaces is freed on a worker thread,
    // not in the turn that replaces it: a probe of one of its names is still
    // shared while the workers are busy, and alone once they are free.
    void replacedWholeListFreedOnAWorker()
    {
        // Long enough to be over the keystroke limit. The search below needs account 1000 to exist
        // and 10000 not to, since 号10000 would match 号1000 as well.
        const int count = int(AccountsStore::filterAtOnce) + 100;
        service->accounts = numberedAccounts(count);
        await(store->load());
        // The service answers with lists of its own from now on: the store
        // holds the only copy of this one.
        service->accounts = numberedAccounts(count);
        // Copying a QString shares its buffer, so the probe and the name in the store's list point
        // to the same data. isDetached() turns true when the probe is the last owner, that is,
        // when the list has been freed.
        const QString probe = store->allAccounts().first().nickname;
        QVERIFY(!probe.isDetached());

        // A search with one match; its reload of the whole list is held.
        service->responder = [raw = service.get()](const FakeAccountsService::Call &call)
            -> std::optional<FakeAccountsService::Outcome> {
            // Lets the search be answered and holds the request for the whole list that follows
            // it.
            if (call.op == QLatin1String("listAccounts") && !call.keyword)
                return std::nullopt;
            return raw->defaultAnswer(call);
        };
        store->setKeyword(QStringLiteral("号1000"));
        // The long list is filtered on a worker, which has to end before the clock starts the
        // search.
        QTRY_VERIFY(!store->filtering());
        clock->advance(250);
        QTRY_VERIFY(service->heldIndexOf(QStringLiteral("listAccounts")) >= 0);
        // The searched answer is in, while the old whole list is still kept, because its
        // replacement is held.
        QCOMPARE(idsOf(store->accounts()), (QList<quint64>{1000}));
        QSignalSpy replaced(store.get(), &AccountsStore::allAccountsChanged);
        {
            // All the worker threads are busy inside this block, so a list handed to them for
            // freeing stays alive until the block ends.
            const HeldWorkers held(workerPool());
            // A freshly built list with strings of its own, so nothing in it shares the probe's
            // buffer.
            service->release(service->heldIndexOf(QStringLiteral("listAccounts")),
                             FakeAccountsService::value(numberedAccounts(count)));
            QTRY_COMPARE(replaced.count(), 1);
            // Lets whatever is queued on this thread run too, so a list freed here in a later turn
            // would also be caught by the next check.
            TestMain::drainEvents();
            QVERIFY(!probe.isDetached());
        }
        // The threads are free again, and the last other owner of the name disappears.
        QTRY_VERIFY(probe.isDetached());
        QCOMPARE(store->allAccounts().size(), count);
    }
};

TESSARAN_TEST_MAIN(TestAccountsStore)
#include "tst_accountsstore.moc"
