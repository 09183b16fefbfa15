/*
 * Runs the scripted accounts service against a fake clock and checks the rosters, searches,
 * subscriptions, persona modes, benchmark lists and monthly figures it returns. The tests that
 * need a service build it through make(), which ties it to the clock that init() sets to one fixed
 * moment, so expected dates can be written as literals. Calls return tasks, and await() turns a
 * task into its value or its thrown error. Changes live in the service instance, so a test that
 * needs the sample state again builds a new one.
 */
#include "accounts/AccountsService.h"
#include "accounts/ExpiryDayFormatter.h"
#include "accounts/HTTPAccountsService.h"
#include "client/APIError.h"
#include "client/Graphemes.h"
#include "scripted/MockAccountsSamples.h"
#include "scripted/MockAccountsService.h"
#include "shell/ServiceFactories.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QTest>

// The data-driven tests pass these types through QTest columns and fetch them back with QFETCH,
// which goes through Qt's meta type system. The declarations have to stay at global scope and
// ahead of that use.
Q_DECLARE_METATYPE(AccountMonthlyCopy)
Q_DECLARE_METATYPE(AccountMonthlyVideo)
Q_DECLARE_METATYPE(AccountMonthlyConsume)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Typed as 64 bits so that day arithmetic stays in range: 30 days is 2,592,000,000 ms, more than a
// 32-bit int can hold.
constexpr qint64 kDayMs = 86400LL * 1000;

// Keeps the order of the roster, so comparing the result checks order and duplicates as well as
// membership.
QList<quint64> idsOf(const QList<TPAccount> &accounts)
{
    QList<quint64> ids;
    for (const TPAccount &a : accounts)
        ids.append(a.id);
    return ids;
}

QList<quint64> benchIds(const QList<BenchAccount> &list)
{
    QList<quint64> ids;
    for (const BenchAccount &b : list)
        ids.append(b.id);
    return ids;
}

// Hands back a copy of the first match. It is a snapshot: after another service call the tests
// look the account up again instead of reading the old value. Callers that dereference the result
// directly must pass an id known to be in the roster.
std::optional<TPAccount> find(const QList<TPAccount> &accounts, quint64 id)
{
    for (const TPAccount &a : accounts) {
        if (a.id == id)
            return a;
    }
    return std::nullopt;
}

std::optional<BenchAccount> findBench(const QList<BenchAccount> &list, quint64 id)
{
    for (const BenchAccount &b : list) {
        if (b.id == id)
            return b;
    }
    return std::nullopt;
}

// One fixed search result used for adding both accounts and benchmarks. Its handle, counts and
// name reappear in the expectations of those tests, so changing a value here means changing them
// there too.
SearchedUser user()
{
    SearchedUser u;
    u.userId = QStringLiteral("sec_x");
    u.uniqueId = QStringLiteral("handle");
    u.nickName = QStringLiteral("新来的号");
    u.fansCnt = 321;
    u.publishCnt = 12;
    return u;
}

} // namespace

// QTest calls init() before and cleanup() after each test function, and for a data-driven test
// around each row. A new clock every time keeps one test's advances from shifting the dates
// expected by the next.
class TestMockAccountsService : public QObject
{
    Q_OBJECT

private:
    // Owned here and lent to the services as a raw pointer, so it has to outlive whatever work of
    // theirs may still read the time.
    std::unique_ptr<FakeClock> clock;

    // Takes the options by value and overwrites their clock, so a caller can change its own copy
    // afterwards and build a second service from it. Needs init() to have run, as the clock is
    // null before that.
    std::shared_ptr<MockAccountsService> make(MockAccountsService::Options options = {})
    {
        options.clock = clock.get();
        return MockAccountsService::create(options);
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        // The literals in the tests follow from this moment. An expiry 23 days ahead, for
        // instance, reads 2024-06-12: 11 days to the end of May, then 12 more.
        clock->setNow(QDateTime(QDate(2024, 5, 20), QTime(15, 30)));
    }

    void cleanup()
    {
        // Has to come before the reset: work left over from the test gets its turn while the clock
        // it may read still exists.
        Settle::runPending();
        clock.reset();
    }

    void factoryPicksHTTPOutsideScriptedMode()
    {
        const auto service = makeAccountsService(Clock::system(), false);
        QVERIFY(dynamic_cast<HTTPAccountsService *>(service.get()));
        // The first service is still held here, so its address can't be reused, and unequal
        // pointers do show that a second call builds a second object.
        QVERIFY(makeAccountsService(Clock::system(), false) != service);
        // The argument turns up as the empty switch, while the other switches checked below stay
        // off.
        const auto options = MockAccountsService::Options::fromProcess(true);
        QVERIFY(options.empty);
        QVERIFY(!options.longSearch && !options.slowRenewDelayMs && !options.benchFree && !options.benchRetry
                && !options.benchRefunded);
    }

    void sampleAccounts()
    {
        const auto service = make();
        const QList<TPAccount> accounts = await(service->listAccounts(std::nullopt));
        QCOMPARE(idsOf(accounts), (QList<quint64>{1, 2, 3, 4, 5}));
        const QDateTime now = clock->now();
        const qint64 nowMs = now.toMSecsSinceEpoch();

        // These lists run in parallel: index i describes the account with id i + 1. A new sample
        // account needs an entry in each of them and a higher loop bound.
        const QList<qint64> fans{128000, 21000, 3204, 9842, 12000};
        const QList<qint64> statuses{3, 3, 2, 1, 3};
        const QList<qint64> videos{128, 76, 41, 0, 58};
        // Offsets in days from the fake now. The negative ones are expired accounts, and they are
        // the same two that are false in the vip list below.
        const QList<qint64> days{23, 12, 30, -2, -1};
        const QList<bool> vip{true, true, true, false, false};
        const QStringList tags{QStringLiteral("美食探店"), QStringLiteral("餐饮门店"), QStringLiteral("职场副业"),
                               QStringLiteral("餐饮门店"), QStringLiteral("数码测评")};
        const QList<int> nicknameLengths{7, 7, 5, 4, 5};
        for (int i = 0; i < 5; ++i) {
            const TPAccount &a = accounts.at(i);
            QCOMPARE(a.fansCount, fans.at(i));
            QCOMPARE(a.status, statuses.at(i));
            QCOMPARE(a.videoCount, videos.at(i));
            QCOMPARE(a.vipExpiryTime, nowMs + days.at(i) * kDayMs);
            QCOMPARE(a.isVip, vip.at(i));
            QCOMPARE(a.childTagName, std::optional<QString>(tags.at(i)));
            QCOMPARE(a.secUserId, std::optional<QString>(QStringLiteral("s%1").arg(i + 1)));
            QCOMPARE(a.personaMode, std::optional<qint64>(0));
            // The source id is present and zero, while the source nickname below has no value at
            // all. The two forms are not interchangeable in these comparisons.
            QCOMPARE(a.personaSourceTpaId, std::optional<quint64>(0));
            QVERIFY(!a.personaSourceNickname);
            QVERIFY(!a.avatar);
            // Counts graphemes rather than QString::size(), which counts UTF-16 units and can be
            // larger for a single visible character.
            QCOMPARE(graphemeCount(a.nickname), nicknameLengths.at(i));
            QCOMPARE(a.nickname, MockAccountsSamples::accountNickname(a.id));
        }
        QCOMPARE(accounts.at(0).lastOutputAt, std::optional<QString>(QStringLiteral("05-20 21:40")));
        QCOMPARE(accounts.at(0).lastOutputTitle, std::optional<QString>(QStringLiteral("夜市探店·毛肚自由")));
        QCOMPARE(accounts.at(0).todayOutputCount, std::optional<qint64>(3));
        QCOMPARE(accounts.at(1).lastOutputAt, std::optional<QString>(QStringLiteral("05-17 12:08")));
        QCOMPARE(accounts.at(1).lastOutputTitle, std::optional<QString>(QStringLiteral("开业当天的排队")));
        // No value is expected here, which differs from a count of zero: an optional holding 0
        // would fail this check.
        QVERIFY(!accounts.at(1).todayOutputCount);
        // Account 3 has the optional set to an empty string, whereas accounts 4 and 5 below leave
        // theirs unset. Comparing with a wrapped QString() tells the two cases apart.
        QCOMPARE(accounts.at(2).lastOutputAt, std::optional<QString>(QString()));
        QCOMPARE(accounts.at(2).lastOutputTitle, std::optional<QString>(QString()));
        QVERIFY(!accounts.at(3).lastOutputAt && !accounts.at(4).lastOutputTitle);
    }

    void listingTwiceGivesTheSameRoster()
    {
        const auto service = make();
        QCOMPARE(await(service->listAccounts(std::nullopt)).size(), 5);
        // An empty keyword filters nothing, just like no keyword. Repeating the call also shows
        // that reading the list doesn't add the samples a second time.
        QCOMPARE(await(service->listAccounts(QString())).size(), 5);
        QCOMPARE(service->accounts().size(), 5);
    }

    void everyCallSuspends()
    {
        const auto service = make();
        auto task = service->listAccounts(std::nullopt);
        // Must be checked before await(), which drives the task to its end. A mock that answered
        // at once would hide ordering mistakes in code that expects to be suspended.
        QVERIFY(!task.isReady());
        // The task is moved into await(), so the local variable must not be used after this.
        QCOMPARE(await(std::move(task)).size(), 5);
    }

    // QTest pairs this with the test of the same name and runs that once per row. Column names and
    // types must match the QFETCH calls there exactly.
    void listAccountsByKeyword_data()
    {
        QTest::addColumn<std::optional<QString>>("keyword");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::newRow("none") << std::optional<QString>() << QList<quint64>{1, 2, 3, 4, 5};
        QTest::newRow("empty") << std::optional<QString>(QString()) << QList<quint64>{1, 2, 3, 4, 5};
        QTest::newRow("substring") << std::optional<QString>(QStringLiteral("面馆")) << QList<quint64>{4};
        QTest::newRow("shared part") << std::optional<QString>(QStringLiteral("的")) << QList<quint64>{1, 2};
        // The leading space is part of the keyword, so this finds nothing although the same word
        // without it matches account 4.
        QTest::newRow("untrimmed") << std::optional<QString>(QStringLiteral(" 面馆")) << QList<quint64>{};
        QTest::newRow("no match") << std::optional<QString>(QStringLiteral("不存在")) << QList<quint64>{};
    }

    void listAccountsByKeyword()
    {
        QFETCH(std::optional<QString>, keyword);
        QFETCH(QList<quint64>, ids);
        // The temporary service lives until the end of the full expression, which is long enough
        // for await() to finish the call.
        QCOMPARE(idsOf(await(make()->listAccounts(keyword))), ids);
    }

    void emptyRosterAddsFrom101()
    {
        MockAccountsService::Options options;
        options.empty = true;
        const auto service = make(options);
        // With no samples to filter, a keyword and no keyword both give an empty list.
        QVERIFY(await(service->listAccounts(QStringLiteral("x"))).isEmpty());
        QVERIFY(await(service->listAccounts(std::nullopt)).isEmpty());
        await(service->addAccount(user()));
        await(service->addAccount(user()));
        const auto accounts = await(service->listAccounts(std::nullopt));
        // The same user was added twice and got two rows with different ids, so adding doesn't
        // merge duplicates. Numbering starts at 101, clear of the sample ids 1 to 5.
        QCOMPARE(idsOf(accounts), (QList<quint64>{101, 102}));
        const TPAccount &a = accounts.first();
        QCOMPARE(a.nickname, QStringLiteral("新来的号"));
        QCOMPARE(a.fansCount, qint64(321));
        QCOMPARE(a.videoCount, qint64(12));
        QCOMPARE(a.status, qint64(2));
        QVERIFY(a.isVip);
        // A new account starts with 30 days counted from the fake now, which is why it already
        // counts as vip.
        QCOMPARE(a.vipExpiryTime, clock->now().toMSecsSinceEpoch() + 30 * kDayMs);
        QCOMPARE(a.secUserId, std::optional<QString>(QStringLiteral("sec_x")));
        QVERIFY(!a.childTagName && !a.avatar && !a.lastOutputAt);
        QCOMPARE(a.personaMode, std::optional<qint64>(0));
    }

    // Under lostAnswers the 1st, 4th, 7th … add loses its answer as a
    // dropped connection; the 4th, 10th … after adding the account.
    void addsLoseTheirAnswers()
    {
        MockAccountsService::Options options;
        options.empty = true;
        options.lostAnswers = true;
        const auto service = make(options);
        QList<bool> lost;
        QList<qsizetype> rosterSizes;
        for (int i = 0; i < 10; ++i) {
            bool threw = false;
            // The error thrown by the call comes out of await(). It is caught inside the loop so
            // that the roster is read after failed adds too.
            try {
                await(service->addAccount(user()));
            } catch (const APIError &error) {
                threw = true;
                QVERIFY(error.isNetwork());
                QCOMPARE(error.networkError(), QNetworkReply::RemoteHostClosedError);
            }
            lost.append(threw);
            rosterSizes.append(await(service->listAccounts(std::nullopt)).size());
        }
        QCOMPARE(lost, (QList<bool>{true, false, false, true, false, false, true, false, false, true}));
        // Ten adds lose four answers, but two of those four accounts are stored, giving 6 + 2 = 8.
        // The size grows from 2 to 3 on the fourth add despite its error, and stays at 5 on the
        // seventh. A caller can't tell from the error alone whether the account exists.
        QCOMPARE(rosterSizes, (QList<qsizetype>{0, 1, 2, 3, 4, 5, 5, 6, 7, 8}));
        // Off: every add answers.
        options.lostAnswers = false;
        const auto plain = make(options);
        await(plain->addAccount(user()));
        QCOMPARE(await(plain->listAccounts(std::nullopt)).size(), 1);
    }

    void searchUsers()
    {
        const auto service = make();
        // An empty query returns the three fixed sample users.
        QList<SearchedUser> found = await(service->searchUsers(QString()));
        QCOMPARE(found.size(), 3);
        QCOMPARE(found.at(0).userId, QStringLiteral("sec_n1"));
        QCOMPARE(found.at(1).userId, QStringLiteral("sec_n2"));
        QCOMPARE(found.at(2).userId, QStringLiteral("sec_n3"));
        QCOMPARE(graphemeCount(found.at(0).nickName), 7);
        QCOMPARE(found.at(0).uniqueId.size(), 11);
        QCOMPARE(found.at(1).uniqueId.size(), 9);
        QCOMPARE(found.at(2).uniqueId.size(), 14);
        QCOMPARE(graphemeCount(found.at(2).nickName), 4);

        // The first four characters of a sample's uniqueId are enough to find it, and they single
        // out one user.
        found = await(service->searchUsers(found.at(1).uniqueId.left(4)));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().userId, QStringLiteral("sec_n2"));

        found = await(service->searchUsers(QStringLiteral("无人")));
        // A query that fits no sample yields 20 generated users whose names begin with the query.
        // The last has 26000 fans, twenty times the 1300 of the first.
        QCOMPARE(found.size(), 20);
        QCOMPARE(found.first().nickName, QStringLiteral("无人的日常"));
        QCOMPARE(found.first().userId, QStringLiteral("sec_long_0"));
        QCOMPARE(found.first().uniqueId, QStringLiteral("long_0"));
        QCOMPARE(found.first().fansCnt, qint64(1300));
        QCOMPARE(found.first().publishCnt, qint64(0));
        QCOMPARE(found.last().nickName, QStringLiteral("无人不加班"));
        QCOMPARE(found.last().userId, QStringLiteral("sec_long_19"));
        QCOMPARE(found.last().fansCnt, qint64(26000));
        QCOMPARE(found.last().publishCnt, qint64(133));
        QVERIFY(!found.last().avatarUrl);

        // Blank is treated differently from empty: three spaces find nobody, while the empty
        // string above gives the samples.
        QVERIFY(await(service->searchUsers(QStringLiteral("   "))).isEmpty());
    }

    void longSearchSwitch()
    {
        MockAccountsService::Options options;
        options.longSearch = true;
        const auto service = make(options);
        const auto found = await(service->searchUsers(QString()));
        QCOMPARE(found.size(), 20);
        QStringList names;
        for (const auto &u : found)
            names.append(u.nickName);
        // With an empty query there is nothing in front of the suffixes, so the names are exactly
        // the suffix list, in its order.
        QCOMPARE(names, MockAccountsService::longSearchSuffixes());
        // With the switch on, an ordinary query gets the 20 rows as well.
        QCOMPARE(await(service->searchUsers(QStringLiteral("noodle"))).size(), 20);
    }

    void subscriptionStatuses()
    {
        const auto service = make();
        // Account 3 belongs here although its own status field is 2. The subscription status goes
        // with the expiry, which is still ahead for accounts 1 to 3 and past for 4 and 5.
        for (quint64 id : {1, 2, 3}) {
            const auto status = await(service->fetchSubscriptionStatus(id));
            QCOMPARE(status.status, qint64(1));
            QVERIFY(status.expiresAt);
        }
        const auto s1 = await(service->fetchSubscriptionStatus(1));
        QCOMPARE(s1.expiresAt, std::optional<QString>(QStringLiteral("2024-06-12")));
        for (quint64 id : {4, 5})
            QCOMPARE(await(service->fetchSubscriptionStatus(id)).status, qint64(2));
        // An expired subscription still reports its date: two days before 20 May.
        QCOMPARE(await(service->fetchSubscriptionStatus(4)).expiresAt, std::optional<QString>(QStringLiteral("2024-05-18")));
        const auto unknown = await(service->fetchSubscriptionStatus(999));
        // An unknown id isn't an error. It gives a default-constructed status.
        QCOMPARE(unknown, SubscriptionStatus{});
    }

    void renewal()
    {
        const auto service = make();
        clock->advance(3600 * 1000); // renewals count from the moment of the call
        const RenewResult result = await(service->renewSubscription(4, QStringLiteral("r1")));
        // Account 4 expired on 18 May, yet the 30 days run from the renewal on 20 May: 11 days
        // left in May plus 19 in June. Counting from the old expiry would give 17 June.
        QCOMPARE(result.expiresAt, std::optional<QString>(QStringLiteral("2024-06-19")));
        QVERIFY(!result.replayed);
        const auto status = await(service->fetchSubscriptionStatus(4));
        QCOMPARE(status.status, qint64(1));
        QCOMPARE(status.expiresAt, std::optional<QString>(QStringLiteral("2024-06-19")));
        const auto account = find(await(service->listAccounts(std::nullopt)), 4);
        QVERIFY(account->isVip);
        // The clock has moved on by an hour since the service was built, so this exact comparison
        // fails if the service uses its creation time.
        QCOMPARE(account->vipExpiryTime, clock->now().toMSecsSinceEpoch() + 30 * kDayMs);

        // The same request id renews again; an unknown account changes nothing.
        QVERIFY(!await(service->renewSubscription(4, QStringLiteral("r1"))).replayed);
        const auto before = await(service->listAccounts(std::nullopt));
        const RenewResult unknown = await(service->renewSubscription(999, std::nullopt));
        // An unknown account still gets a plausible answer dated 30 days from now, so the result
        // alone doesn't show that something was renewed. The roster comparison below does.
        QCOMPARE(unknown.expiresAt, std::optional<QString>(QStringLiteral("2024-06-19")));
        QVERIFY(!unknown.replayed);
        QCOMPARE(await(service->listAccounts(std::nullopt)), before);
    }

    void slowRenewalHoldsOnlyItself()
    {
        MockAccountsService::Options options;
        options.slowRenewDelayMs = MockAccountsService::slowRenewMs;
        const auto service = make(options);
        // The task is kept instead of awaited, so that other calls can be made while it is
        // pending.
        auto renewal = service->renewSubscription(5, QStringLiteral("r"));
        Settle::runPending();
        QVERIFY(!renewal.isReady());
        // The list and status reads behind it answer at once.
        QCOMPARE(await(service->listAccounts(std::nullopt)).size(), 5);
        // Still expired at this point: the renewal takes effect at the end of its delay, not when
        // it is requested.
        QCOMPARE(await(service->fetchSubscriptionStatus(5)).status, qint64(2));
        // The delay runs on the fake clock and is 900 ms: not ready after 899, ready after 1 more.
        // Pending work is run after each advance so that the task can react before it is checked.
        clock->advance(899);
        Settle::runPending();
        QVERIFY(!renewal.isReady());
        clock->advance(1);
        Settle::runPending();
        QVERIFY(renewal.isReady());
        QVERIFY(await(std::move(renewal)).expiresAt);
        QCOMPARE(await(service->fetchSubscriptionStatus(5)).status, qint64(1));
    }

    void personaModes()
    {
        auto service = make();
        // Borrowing sets mode 1, stores the source id, fills in the nickname from the sample
        // benchmark 902 and moves the account's status from 2 to 3.
        await(service->borrowPersona(3, 902));
        TPAccount a = *find(service->accounts(), 3);
        QCOMPARE(a.personaMode, std::optional<qint64>(1));
        QCOMPARE(a.personaSourceTpaId, std::optional<quint64>(902));
        QCOMPARE(a.personaSourceNickname, std::optional<QString>(MockAccountsService::sampleBenchAccounts().at(1).nickname));
        QCOMPARE(a.status, qint64(3));

        // A new service puts account 3 back to its sample state, otherwise the status 3 left by
        // the borrowing would spoil the check for 2 below.
        service = make();
        await(service->setPersonaMode(3, 0, std::nullopt));
        a = *find(service->accounts(), 3);
        QCOMPARE(a.personaMode, std::optional<qint64>(0));
        QCOMPARE(a.personaSourceTpaId, std::optional<quint64>(0));
        QVERIFY(!a.personaSourceNickname);
        QCOMPARE(a.status, qint64(2));

        // Mode 0 keeps a source id that is passed in but doesn't look up a nickname for it, even
        // though 901 is a sample benchmark.
        await(service->setPersonaMode(1, 0, 901));
        a = *find(service->accounts(), 1);
        QCOMPARE(a.personaSourceTpaId, std::optional<quint64>(901));
        QVERIFY(!a.personaSourceNickname);

        await(service->setPersonaMode(4, 2, 903));
        a = *find(service->accounts(), 4);
        QCOMPARE(a.status, qint64(1));
        QCOMPARE(a.personaMode, std::optional<qint64>(2));
        QCOMPARE(a.personaSourceNickname, std::optional<QString>(MockAccountsService::sampleBenchAccounts().at(2).nickname));

        // An id that matches no benchmark is stored all the same, and the nickname left from 903
        // is cleared rather than kept.
        await(service->setPersonaMode(4, 2, 5555));
        a = *find(service->accounts(), 4);
        QCOMPARE(a.personaSourceTpaId, std::optional<quint64>(5555));
        QVERIFY(!a.personaSourceNickname);

        // A benchmark added to a stored list names itself too.
        await(service->addBenchmarkUser(2, user()));
        // The benchmark was added to account 2's list but is used by account 5, so the nickname
        // lookup isn't limited to the account's own list.
        await(service->setPersonaMode(5, 2, 904));
        QCOMPARE(find(service->accounts(), 5)->personaSourceNickname, std::optional<QString>(QStringLiteral("新来的号")));

        const auto before = service->accounts();
        await(service->borrowPersona(999, 901));
        QCOMPARE(service->accounts(), before);
    }

    void instancesKeepSeparateState()
    {
        const auto first = make();
        const auto second = make();
        await(first->addAccount(user()));
        await(first->deleteBenchmark(1, 901));
        QCOMPARE(await(first->listAccounts(std::nullopt)).size(), 6);
        QCOMPARE(await(second->listAccounts(std::nullopt)).size(), 5);
        // Both an added account and a deleted benchmark in the first service leave the second
        // untouched, sample benchmarks included.
        QCOMPARE(benchIds(await(second->listBenchmarks(1))), (QList<quint64>{901, 902, 903}));
    }

    void benchmarkLists()
    {
        auto service = make();
        QCOMPARE(benchIds(await(service->listBenchmarks(1))), (QList<quint64>{901, 902, 903}));
        BenchPage page = await(service->listPersonaBenchmarks(1));
        QCOMPARE(benchIds(page.list), (QList<quint64>{901, 902, 903}));
        // On an optional<bool> this tests that no value is set. A value of false would fail here.
        QVERIFY(!page.benchFree);
        const BenchAccount first = page.list.first();
        QCOMPARE(first.fansCount, std::optional<qint64>(2410000));
        QCOMPARE(first.benchStatus, std::optional<qint64>(2));
        QCOMPARE(first.childTagName, std::optional<QString>(QStringLiteral("美食探店")));
        QVERIFY(!first.avatar && !first.secUserId && !first.benchRefunded);
        QCOMPARE(graphemeCount(first.nickname), 5);
        QCOMPARE(graphemeCount(page.list.at(1).nickname), 4);
        QCOMPARE(page.list.at(2).benchStatus, std::optional<qint64>(1));

        MockAccountsService::Options options;
        options.benchFree = true;
        service = make(options);
        page = await(service->listPersonaBenchmarks(1));
        QCOMPARE(page.benchFree, std::optional<bool>(true));
        QCOMPARE(benchIds(await(service->listBenchmarks(1))), (QList<quint64>{901, 902, 903}));
    }

    void failedFixtures()
    {
        MockAccountsService::Options options;
        options.benchRetry = true;
        options.benchRefunded = true;
        const auto service = make(options);
        QList<BenchAccount> list = await(service->listBenchmarks(1));
        // The failed fixtures come after the regular rows, with ids far above theirs.
        QCOMPARE(benchIds(list), (QList<quint64>{901, 902, 903, 9904, 9905}));
        QCOMPARE(findBench(list, 9904)->benchStatus, std::optional<qint64>(3));
        // Here the flag is present and false, unlike the ordinary samples, where it has no value.
        QCOMPARE(findBench(list, 9904)->benchRefunded, std::optional<bool>(false));
        QCOMPARE(findBench(list, 9904)->nickname, QStringLiteral("加失败过的对标号"));
        QCOMPARE(findBench(list, 9904)->secUserId, std::optional<QString>(QStringLiteral("sec_n1")));
        QCOMPARE(findBench(list, 9905)->benchStatus, std::optional<qint64>(3));
        QCOMPARE(findBench(list, 9905)->benchRefunded, std::optional<bool>(true));
        QCOMPARE(findBench(list, 9905)->fansCount, std::optional<qint64>(890000));

        // A retry shows in every account's listing; the other fixture stays failed.
        await(service->addBenchmark(1, 9904));
        list = await(service->listBenchmarks(2));
        QCOMPARE(findBench(list, 9904)->benchStatus, std::optional<qint64>(1));
        QCOMPARE(findBench(list, 9904)->benchRefunded, std::optional<bool>(false));
        QCOMPARE(findBench(list, 9905)->benchStatus, std::optional<qint64>(3));

        // Deleting a fixture stores the sample list; the fixture comes back.
        await(service->deleteBenchmark(1, 9904));
        QCOMPARE(benchIds(await(service->listBenchmarks(1))), (QList<quint64>{901, 902, 903, 9904, 9905}));
    }

    void addingAndDeletingBenchmarks()
    {
        const auto service = make();
        await(service->addBenchmarkUser(1, user()));
        QList<BenchAccount> list = await(service->listBenchmarks(1));
        // The new id is one above the highest sample. It lands in account 1's list alone, and
        // account 2 below still shows the three samples.
        QCOMPARE(benchIds(list), (QList<quint64>{901, 902, 903, 904}));
        const BenchAccount added = list.last();
        QCOMPARE(added.nickname, QStringLiteral("新来的号"));
        QCOMPARE(added.fansCount, std::optional<qint64>(321));
        QCOMPARE(added.benchStatus, std::optional<qint64>(1));
        QCOMPARE(added.secUserId, std::optional<QString>(QStringLiteral("sec_x")));
        QVERIFY(!added.avatar && !added.childTagName && !added.benchRefunded);
        await(service->addBenchmarkUser(1, user()));
        QCOMPARE(benchIds(await(service->listBenchmarks(1))).last(), quint64(905));
        QCOMPARE(benchIds(await(service->listBenchmarks(2))), (QList<quint64>{901, 902, 903}));

        await(service->deleteBenchmark(3, 901));
        await(service->addBenchmarkUser(3, user()));
        // The list is down to two rows before the add, yet the new id is 904. Going by the row
        // count would give 903, which is already taken.
        QCOMPARE(benchIds(await(service->listBenchmarks(3))), (QList<quint64>{902, 903, 904}));

        // Retrying a benchmark of an account without a stored list changes no list.
        await(service->addBenchmark(2, 902));
        QCOMPARE(await(service->listBenchmarks(2)), MockAccountsService::sampleBenchAccounts());
        // On a stored list it marks the row as running again.
        await(service->addBenchmark(1, 904));
        QCOMPARE(findBench(await(service->listBenchmarks(1)), 904)->benchStatus, std::optional<qint64>(1));
    }

    void nextBenchIds()
    {
        QCOMPARE(nextMockBenchId(MockAccountsService::sampleBenchAccounts()), quint64(904));
        QList<BenchAccount> list;
        for (quint64 id : {9000, 9001, 9002})
            list.append(BenchAccount{id, QStringLiteral("x"), {}, {}, {}, {}, {}, {}});
        // Ids in the 9000s don't push the numbering up: one above the highest would be 9003, but
        // three rows lead to 904, the same as for the three samples.
        QCOMPARE(nextMockBenchId(list), quint64(904));
        QCOMPARE(nextMockBenchId({}), quint64(901));
    }

    void monthlyOverviews_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<AccountMonthlyCopy>("copy");
        QTest::addColumn<AccountMonthlyVideo>("video");
        QTest::addColumn<AccountMonthlyConsume>("consume");
        QTest::newRow("1") << quint64(1) << AccountMonthlyCopy{42, 14, false} << AccountMonthlyVideo{12, 15, false}
                           << AccountMonthlyConsume{8916, 336, 456, false};
        QTest::newRow("2") << quint64(2) << AccountMonthlyCopy{9, 4, false} << AccountMonthlyVideo{1, 2, false}
                           << AccountMonthlyConsume{1600, 0, 0, false};
        // Accounts 3 and 4 have no activity, which is expected as default-constructed values
        // rather than as an error.
        QTest::newRow("3") << quint64(3) << AccountMonthlyCopy{} << AccountMonthlyVideo{} << AccountMonthlyConsume{};
        QTest::newRow("4") << quint64(4) << AccountMonthlyCopy{} << AccountMonthlyVideo{} << AccountMonthlyConsume{};
        QTest::newRow("5") << quint64(5) << AccountMonthlyCopy{3, 1, false} << AccountMonthlyVideo{}
                           << AccountMonthlyConsume{580, 0, 0, false};
    }

    void monthlyOverviews()
    {
        QFETCH(quint64, id);
        QFETCH(AccountMonthlyCopy, copy);
        QFETCH(AccountMonthlyVideo, video);
        QFETCH(AccountMonthlyConsume, consume);
        const auto service = make();
        const DateInterval month = monthInterval(clock->now());
        QCOMPARE(await(service->fetchMonthlyCopy(id, month)), copy);
        QCOMPARE(await(service->fetchMonthlyVideo(id, month)), video);
        QCOMPARE(await(service->fetchMonthlyConsume(id, month)), consume);

        // A month after now: every in-month row sits at its start and counts.
        const DateInterval later = monthInterval(clock->now().addMonths(2));
        QCOMPARE(await(service->fetchMonthlyCopy(id, later)), copy);
        QCOMPARE(await(service->fetchMonthlyConsume(id, later)), consume);
    }

    void overviewTaskRowsUseTheirOwnHost()
    {
        const DateInterval month = monthInterval(clock->now());
        const auto rows = sampleOverviewTaskRows(month, *clock);
        QCOMPARE(rows.size(), 18);
        QVERIFY(rows.first().compositeURL.startsWith(QStringLiteral("https://")));
        QVERIFY(rows.first().compositeURL.endsWith(QStringLiteral("/v0.mp4")));
        QVERIFY(rows.last().compositeURL.endsWith(QStringLiteral("/old.mp4")));
        // The last row is dated one day before the interval starts, so the samples include a row
        // that a monthly total has to leave out.
        QCOMPARE(*rows.last().createdAt, month.start.addSecs(-86400));
    }
};

// Supplies the program's entry point for this class. The moc include after it is needed because a
// class with Q_OBJECT is defined in a source file, and it must follow the class definition.
TESSARAN_TEST_MAIN(TestMockAccountsService)
#include "tst_mockaccountsservice.moc"
