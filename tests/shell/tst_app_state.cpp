/*
 * Checks how AppState decides at launch whether the user is logged in, and the text form of the
 * sections. The decision comes from the process-wide token store and the launch arguments. A
 * MemoryTokenStore has answered by the time the constructor returns, while a SlowKeychain answers
 * when its own clock is moved. That clock is separate from the one AppState measures its patience
 * with, so a case chooses which of the two comes first.
 */
#include "ShellTestSupport.h"
#include "shell/AppSection.h"
#include "shell/AppState.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A keychain whose read answers only when its own clock is moved, with a
// token or without one.
class SlowBackend final : public TokenBackend
{
public:
    // The clock is not owned and has to outlive the backend. An empty stored value stands for a
    // keychain without a token.
    SlowBackend(FakeClock *clock, qint64 delayMs, std::optional<QByteArray> stored)
        : m_clock(clock)
        , m_delayMs(delayMs)
        , m_stored(std::move(stored))
    {
    }

    QCoro::Task<ReadResult> read() override
    {
        // Suspends until the keychain's clock has moved far enough. The members are read after
        // that, so the backend must still exist when the read resumes.
        co_await sleepFor(m_delayMs, CancelToken(), m_clock);
        if (!m_stored)
            co_return ReadResult{Outcome::NotFound, {}};
        co_return ReadResult{Outcome::Found, *m_stored};
    }
    // Writing and removing report success but leave m_stored alone, so a read still answers with
    // what the constructor was given.
    QCoro::Task<bool> write(QByteArray) override { co_return true; }
    QCoro::Task<bool> remove() override { co_return true; }

private:
    FakeClock *m_clock;
    qint64 m_delayMs;
    std::optional<QByteArray> m_stored;
};

// Installs the slow store for the whole process while it lives. A case declares it before its
// AppState, which therefore finds it at construction and is destroyed before it. The clock comes
// before the store, whose backend keeps a pointer to it.
struct SlowKeychain
{
    FakeClock keychainClock;
    KeychainTokenStore store;

    SlowKeychain(qint64 delayMs, std::optional<QByteArray> stored)
        : store(std::make_unique<SlowBackend>(&keychainClock, delayMs, std::move(stored)))
    {
        KeychainTokenStore::setInstance(&store);
    }
    ~SlowKeychain()
    {
        // Lets the read finish so its coroutine ends.
        keychainClock.advance(3600 * 1000);
        // The resumed read still needs the store, so it is drained before the store is taken out.
        // The hour above exceeds the longest delay used here, 60000 ms.
        Settle::drain();
        KeychainTokenStore::setInstance(nullptr);
    }
};

} // namespace

class AppStateTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lets flows that were suspended when their test ended run to their end.
    void cleanup() { Settle::drain(); }
    void startsFromTheStoredToken_data();
    void startsFromTheStoredToken();
    void waitsForTheKeychainRead();
    void keychainWithoutTokenSignsOut();
    void keychainThatNeverAnswersCountsAsNoToken();
    void loggedInChanges();
    void sections_data();
    void sections();
    void sectionOrder();
};

void AppStateTest::startsFromTheStoredToken_data()
{
    // An optional keeps "no token" apart from "an empty token": the first is logged out, the
    // second logged in.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<std::optional<QString>>("tokenAfter");
    const std::optional<QString> none;
    const std::optional<QString> old = QStringLiteral("old-token");
    const std::optional<QString> test = AppState::testToken;
    QTest::newRow("no token") << none << QStringList() << false << none;
    QTest::newRow("a token") << old << QStringList() << true << old;
    QTest::newRow("an empty token counts") << std::optional<QString>(QString()) << QStringList() << true
                                           << std::optional<QString>(QString());
    QTest::newRow("reset") << old << QStringList{QStringLiteral("-uiTestReset")} << false << none;
    QTest::newRow("logged in") << none << QStringList{QStringLiteral("-uiTestLoggedIn")} << true << test;
    // The arguments stand in the opposite order to the row's name, yet the test token survives:
    // the reset is applied first, wherever it stands in the list.
    QTest::newRow("reset then logged in") << old
                                          << QStringList{QStringLiteral("-uiTestLoggedIn"), QStringLiteral("-uiTestReset")}
                                          << true << test;
}

void AppStateTest::startsFromTheStoredToken()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QStringList, arguments);
    QFETCH(bool, loggedIn);
    QFETCH(std::optional<QString>, tokenAfter);
    MemoryTokenStore tokens(stored);
    FakeClock clock;
    AppState state(arguments, &clock);
    QVERIFY(state.isReady());
    QCOMPARE(state.isLoggedIn(), loggedIn);
    QCOMPARE(KeychainTokenStore::load(), tokenAfter);
    // The store answered at once, so no give-up timer may be left behind.
    QCOMPARE(clock.pendingCount(), 0);
}

void AppStateTest::waitsForTheKeychainRead()
{
    SlowKeychain keychain(1000, QByteArray("kept"));
    FakeClock clock;
    AppState state(QStringList(), &clock);
    QSignalSpy ready(&state, &AppState::ready);
    QVERIFY(!state.isReady());
    QVERIFY(!state.isLoggedIn());
    keychain.keychainClock.advance(1000);
    // The signal may already have come while the clock was being advanced. wait() sees only later
    // signals and would then run into its minute, so the count is looked at first.
    QVERIFY(ready.size() == 1 || ready.wait(60000));
    QVERIFY(state.isReady());
    QVERIFY(state.isLoggedIn());
    // The give-up timer was dropped.
    QCOMPARE(clock.pendingCount(), 0);
    QCOMPARE(ready.size(), 1);
}

void AppStateTest::keychainWithoutTokenSignsOut()
{
    SlowKeychain keychain(500, std::nullopt);
    FakeClock clock;
    AppState state(QStringList(), &clock);
    QSignalSpy ready(&state, &AppState::ready);
    keychain.keychainClock.advance(500);
    // The clock of AppState is never moved here, so becoming ready can only come from the
    // keychain's answer and not from giving up.
    QVERIFY(QTest::qWaitFor([&] { return state.isReady(); }, 60000));
    QVERIFY(!state.isLoggedIn());
}

void AppStateTest::keychainThatNeverAnswersCountsAsNoToken()
{
    // The store does hold a token, so a late answer that was wrongly taken up would show as logged
    // in at the end.
    SlowKeychain keychain(60000, QByteArray("late"));
    FakeClock clock;
    AppState state(QStringList(), &clock);
    QSignalSpy ready(&state, &AppState::ready);
    // The keychain's clock stands still while the state's clock runs to one millisecond before the
    // limit and then onto it.
    clock.advance(AppState::tokenWaitMs - 1);
    QVERIFY(!state.isReady());
    clock.advance(1);
    QVERIFY(state.isReady());
    QVERIFY(!state.isLoggedIn());
    QCOMPARE(ready.size(), 1);
    // A read that comes back later does not change the decision.
    keychain.keychainClock.advance(60000);
    Settle::drain();
    QCOMPARE(ready.size(), 1);
    QVERIFY(!state.isLoggedIn());
}

void AppStateTest::loggedInChanges()
{
    MemoryTokenStore tokens;
    FakeClock clock;
    AppState state(QStringList(), &clock);
    QSignalSpy changed(&state, &AppState::loggedInChanged);
    // The state starts logged out, so this changes nothing and stays silent. Of the next three
    // calls the repeated true is silent too, which leaves two signals: true, then false.
    state.setLoggedIn(false);
    QCOMPARE(changed.size(), 0);
    state.setLoggedIn(true);
    state.setLoggedIn(true);
    state.setLoggedIn(false);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
}

void AppStateTest::sections_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<AppSection>>("section");
    QTest::newRow("dashboard") << QStringLiteral("dashboard") << std::optional<AppSection>(AppSection::Dashboard);
    QTest::newRow("accounts") << QStringLiteral("accounts") << std::optional<AppSection>(AppSection::Accounts);
    QTest::newRow("copywriting") << QStringLiteral("copywriting") << std::optional<AppSection>(AppSection::Copywriting);
    QTest::newRow("video") << QStringLiteral("video") << std::optional<AppSection>(AppSection::Video);
    QTest::newRow("assets") << QStringLiteral("assets") << std::optional<AppSection>(AppSection::Assets);
    // This row and the two after it show that the text must match exactly: case is not folded,
    // spaces are not trimmed, and an empty text is no section.
    QTest::newRow("capital") << QStringLiteral("Video") << std::optional<AppSection>();
    QTest::newRow("spaced") << QStringLiteral(" video") << std::optional<AppSection>();
    QTest::newRow("empty") << QString() << std::optional<AppSection>();
}

void AppStateTest::sections()
{
    QFETCH(QString, text);
    QFETCH(std::optional<AppSection>, section);
    QCOMPARE(AppSections::fromRawValue(text), section);
    // A text that names a section must also come back unchanged from it.
    if (section)
        QCOMPARE(AppSections::rawValue(*section), text);
}

void AppStateTest::sectionOrder()
{
    // Compares the complete list, so a section added, dropped or moved shows up here.
    QStringList raw;
    for (AppSection section : AppSections::all())
        raw.append(AppSections::rawValue(section));
    QCOMPARE(raw, (QStringList{QStringLiteral("dashboard"), QStringLiteral("accounts"), QStringLiteral("copywriting"),
                               QStringLiteral("video"), QStringLiteral("assets")}));
}

TESSARAN_TEST_MAIN(AppStateTest)
#include "tst_app_state.moc"
