/*
 * Tests the frame of the signed-in window: which section shows, what the sidebar says, and when
 * the recharge, bill and settings sheets and their stores come and go. A test adjusts the result
 * of dependencies() if it has to, builds the root, acts through controls or the root's own
 * methods, and reads the outcome from the root, its stores and the environment. The scripted
 * services run on the system clock, while AppState and the environment get a FakeClock that no
 * test here advances. QPointers watch pages, sheets and stores that must be destroyed, which often
 * happens a turn after the root has let go of them.
 */
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "client/KeychainTokenStore.h"
#include "credits/BillStore.h"
#include "credits/BillView.h"
#include "credits/RechargeStore.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockVideoService.h"
#include "scripted/MockPayService.h"
#include "scripted/MockUserProfileService.h"
#include "shell/AppState.h"
#include "shell/FirstRunView.h"
#include "shell/RootView.h"
#include "shell/SettingsEntry.h"
#include "shell/SettingsView.h"
#include "shell/SidebarView.h"
#include "shell/UserProfileStore.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QDialog>
#include <QLabel>

// Lets Qt carry an AppSection in a QVariant, which the data column of shortcutsSwitchSections
// needs.
Q_DECLARE_METATYPE(AppSection)

// The signed-in window on the scripted back-end: sidebar, sections, first
// run, shortcuts and the recharge and bill sheets.
class TestRootLayout : public QObject
{
    Q_OBJECT

private:
    // Declared before the objects that are given its pointer. Members are destroyed in reverse
    // order, so the clock would outlast them even without cleanup().
    std::unique_ptr<FakeClock> clock;
    RetiredClocks retiredClocks;
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    // Counts calls to the payService factory. One test object serves all tests, so init() sets it
    // back to zero.
    int payServicesMade = 0;

    // An empty enterprise stands for a user without one. Both parameters are captured by value, so
    // the factories can be called long after this method has returned.
    RootDependencies dependencies(bool emptyAccounts = false, QString enterprise = MockUserProfileService::sampleName())
    {
        RootDependencies d = env->dependencies();
        d.accountsService = [emptyAccounts] {
            MockAccountsService::Options options;
            options.clock = &Clock::system();
            options.empty = emptyAccounts;
            return MockAccountsService::create(options);
        };
        // Captures the test object for its counter, which is fine because the root holding the
        // factory ends before the test object does.
        d.payService = [this] {
            ++payServicesMade;
            return std::make_shared<MockPayService>(&Clock::system(), 0);
        };
        d.userProfileService = [enterprise] { return std::make_shared<MockUserProfileService>(enterprise, &Clock::system(), 0); };
        // The dashboard reads the scripted back-end.
        d.videoService = [] { return MockVideoService::create(MockVideoService::Options::on(&Clock::system())); };
        d.copywritingService = [] { return MockCopywritingService::create(&Clock::system()); };
        return d;
    }

    // Takes the dependencies by value and moves them on, so a test can change a field first, as
    // the update check test does.
    std::unique_ptr<RootView> showRoot(RootDependencies deps)
    {
        auto root = std::make_unique<RootView>(*appState, std::move(deps));
        root->resize(1200, 780);
        root->show();
        root->activateWindow();
        // Only a warning: tests that click or call methods do not need the focus, and one that
        // presses keys fails at its own compare.
        if (!QTest::qWaitForWindowActive(root.get()))
            qWarning("the root view's window did not become active");
        return root;
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        // No timer interval: a reported stall is judged by its length alone.
        env = std::make_unique<RootTestEnvironment>(clock.get(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, clock.get());
        QTRY_VERIFY(appState->isReady());
        payServicesMade = 0;
    }

    void cleanup()
    {
        // Work that the destroyed period left in flight (scripted calls
        // queued behind each other, a cancelled login poll) ends on the
        // event loop.
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        // These two were given pointers to the clock, so both go before it is handed on.
        appState.reset();
        env.reset();
        retiredClocks.retire(std::move(clock));
    }

    void sidebarShowsCountsBalanceAndEnterprise()
    {
        auto root = showRoot(dependencies());
        QCOMPARE(root->selection(), AppSection::Dashboard);
        // The optional stays empty until the service has answered, so this waits for an answer and
        // the check below makes sure it is not zero.
        QTRY_VERIFY(root->accountsStore().totalCount().has_value());
        const qint64 count = *root->accountsStore().totalCount();
        QVERIFY(count > 0);
        auto *accounts = findByName<SidebarSectionRow>(root.get(), QStringLiteral("sidebar.accounts"));
        QVERIFY(accounts);
        QCOMPARE(accounts->accessibleDescription(), QString::number(count));
        QVERIFY(!accounts->isDimmed());
        // The scripted balance of 5000 is shown with a thousands separator.
        QTRY_COMPARE(findByName<QLabel>(root.get(), QStringLiteral("sidebar.balance"))->text(), QStringLiteral("5,000"));
        QTRY_COMPARE(findByName<QLabel>(root.get(), QStringLiteral("sidebar.org"))->accessibleDescription(),
                     MockUserProfileService::sampleName());
        // One payment service for the period, the dashboard's too.
        QCOMPARE(payServicesMade, 1);
        // With accounts the dashboard is not the first-run page.
        QVERIFY(!qobject_cast<FirstRunView *>(root->sectionContent()));
    }

    void noEnterpriseShowsNoName()
    {
        auto root = showRoot(dependencies(false, QString()));
        QTRY_VERIFY(root->profile().loaded());
        // Gives the label its chance to appear after the profile has loaded; checked at once, it
        // could be hidden just because nothing had been drawn yet.
        TestMain::drainEvents();
        QVERIFY(findByName<QLabel>(root.get(), QStringLiteral("sidebar.org"))->isHidden());
        QVERIFY(findByName(root.get(), QStringLiteral("sidebar.settings"))->isVisible());
    }

    // QTest runs the test once for each row, with init() and cleanup() around each run. The key
    // travels as an int and is turned back into a Qt::Key when it is used.
    void shortcutsSwitchSections_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<AppSection>("section");
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << AppSection::Dashboard;
        QTest::newRow("Ctrl+2") << int(Qt::Key_2) << AppSection::Accounts;
        QTest::newRow("Ctrl+3") << int(Qt::Key_3) << AppSection::Copywriting;
        QTest::newRow("Ctrl+4") << int(Qt::Key_4) << AppSection::Video;
        QTest::newRow("Ctrl+5") << int(Qt::Key_5) << AppSection::Assets;
    }

    // Starts away from the target, so that a shortcut that did nothing would be noticed: the
    // Ctrl+4 row begins on Assets and the other rows begin on Video.
    void shortcutsSwitchSections()
    {
        QFETCH(int, key);
        QFETCH(AppSection, section);
        auto root = showRoot(dependencies());
        // From a section other than the target.
        root->setSelection(section == AppSection::Video ? AppSection::Assets : AppSection::Video);
        QTest::keyClick(root.get(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(root->selection(), section);
        // The marked row has to follow the selection, also when the change did not come from the
        // sidebar.
        QVERIFY(root->sidebar()->row(section)->isSelectedRow());
        // A digit without Ctrl does nothing.
        const AppSection other = section == AppSection::Dashboard ? AppSection::Accounts : AppSection::Dashboard;
        // Leaves the target first, since a bare digit that wrongly switched to it could not be
        // seen from there. The Ctrl+1 row uses Accounts for this and the others use Dashboard.
        root->setSelection(other);
        QTest::keyClick(root.get(), Qt::Key(key));
        QCOMPARE(root->selection(), other);
    }

    void sidebarRowsSwitchSections()
    {
        auto root = showRoot(dependencies());
        // The root opens on the dashboard, so the list ends with it instead of starting with it;
        // each click is then a real change and must bring different content.
        for (AppSection section : {AppSection::Assets, AppSection::Copywriting, AppSection::Dashboard}) {
            QWidget *before = root->sectionContent();
            root->sidebar()->row(section)->click();
            QCOMPARE(root->selection(), section);
            QVERIFY(root->sectionContent() != before);
        }
    }

    void firstRunPageWithoutAccounts()
    {
        // Built by hand because showRoot() runs the event loop, and the count might arrive before
        // the two checks below that need it unknown.
        auto root = std::make_unique<RootView>(*appState, dependencies(true));
        // Not before the count is known.
        QVERIFY(!root->accountsStore().totalCount().has_value());
        QVERIFY(!qobject_cast<FirstRunView *>(root->sectionContent()));
        root->resize(1200, 780);
        root->show();
        root->activateWindow();
        // Strict here, because the Ctrl+1 press at the end depends on the window being active.
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        QTRY_VERIFY(qobject_cast<FirstRunView *>(root->sectionContent()));
        QCOMPARE(root->accountsStore().totalCount(), std::optional<qint64>(0));
        // Every row but the dashboard is dimmed.
        QVERIFY(!root->sidebar()->row(AppSection::Dashboard)->isDimmed());
        QVERIFY(root->sidebar()->row(AppSection::Video)->isDimmed());

        // Watches the page, which must be deleted once its button has led to another section.
        QPointer<QWidget> page = root->sectionContent();
        auto *cta = findByName<QAbstractButton>(page, QStringLiteral("firstrun.cta"));
        QVERIFY(cta);
        cta->click();
        QCOMPARE(root->selection(), AppSection::Accounts);
        QVERIFY(root->accountsStore().showAddSheet());
        QVERIFY(!qobject_cast<FirstRunView *>(root->sectionContent()));
        QTRY_VERIFY(!page);

        // The accounts section presents the add sheet (window-modal); closing it
        // gives the window its shortcuts back.
        QTRY_VERIFY(QApplication::activeModalWidget());
        // Closes the dialog itself and then waits for the store's flag, so the check covers the
        // way back from the sheet to the store.
        QApplication::activeModalWidget()->close();
        QTRY_VERIFY(!root->accountsStore().showAddSheet());
        root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        // Back on the dashboard the page returns while the count is 0.
        QTest::keyClick(root.get(), Qt::Key_1, Qt::ControlModifier);
        // No waiting, as the count of 0 is already known and the page must be chosen at once.
        QVERIFY(qobject_cast<FirstRunView *>(root->sectionContent()));
    }

    void rechargeSheetOpensReplacesAndCloses()
    {
        auto root = showRoot(dependencies());
        auto *button = findByName<QAbstractButton>(root.get(), QStringLiteral("sidebar.recharge"));
        QVERIFY(button);
        button->click();
        // Both are watched from here, because the next opening has to destroy them and not just
        // hide them.
        QPointer<RechargeStore> first = root->rechargeStore();
        QPointer<QDialog> firstSheet = root->rechargeSheet();
        QVERIFY(first && firstSheet);
        // Opened from the sidebar there is no shortfall to explain, so the store has no gap.
        QVERIFY(!first->gap());
        QVERIFY(firstSheet->isVisible());
        // The packages come from the payment service after the sheet is already visible.
        QTRY_VERIFY(!first->packages().isEmpty());

        // Opening again replaces the store.
        RechargeGapContext gap;
        gap.source = RechargeGapContext::Source::settleRetry;
        gap.needTokens = 300;
        root->openRecharge(gap);
        QVERIFY(root->rechargeStore());
        QVERIFY(root->rechargeStore() != first.data());
        // The context must arrive unchanged, with its source and the 300 tokens needed.
        QCOMPARE(root->rechargeStore()->gap(), std::optional<RechargeGapContext>(gap));
        // The new store is in place at once, but the old store and its sheet may be deleted in a
        // later turn, so their end is waited for.
        QTRY_VERIFY(!first);
        QTRY_VERIFY(!firstSheet);

        // The renewal layers reach the same sheet through the accounts store.
        QPointer<RechargeStore> second = root->rechargeStore();
        root->accountsStore().requestRecharge();
        QVERIFY(root->rechargeStore() && root->rechargeStore() != second.data());
        // The request carries no gap, and the one for 300 tokens from the opening before must not
        // linger.
        QVERIFY(!root->rechargeStore()->gap());

        // Closing it with the panel's close control clears the store.
        QPointer<QDialog> sheet = root->rechargeSheet();
        auto *close = findByName<QAbstractButton>(sheet, QStringLiteral("recharge.close"));
        QVERIFY(close);
        close->click();
        // The root lets go of the store within the click; only the dialog's deletion may come
        // later.
        QCOMPARE(root->rechargeStore(), nullptr);
        QTRY_VERIFY(!sheet);
        // So does a dismissal by the system (Escape).
        root->openRecharge(std::nullopt);
        sheet = root->rechargeSheet();
        QVERIFY(sheet);
        // QDialog itself calls reject() when Escape is pressed, so this takes the same path
        // without needing the focus.
        sheet->reject();
        QCOMPARE(root->rechargeStore(), nullptr);
        QTRY_VERIFY(!sheet);
        // The panel gave the balance centre its payment service.
        QVERIFY(env->balance.hasService());
    }

    void billOpensAfterTheSettingsSheetClosed()
    {
        auto root = showRoot(dependencies());
        SettingsEntry *entry = root->sidebar()->settingsEntry();
        entry->click();
        QPointer<SettingsView> settingsSheet = entry->sheet();
        QVERIFY(settingsSheet);
        findByName<QAbstractButton>(settingsSheet, QStringLiteral("settings.account.bill"))->click();
        // Straight after the click there must be no bill yet, since the settings sheet has to
        // close first. The bill then comes in a later turn, when the entry no longer has a sheet.
        QCOMPARE(root->billStore(), nullptr);
        QTRY_VERIFY(root->billStore());
        QVERIFY(!entry->sheet());
        QPointer<BillView> bill = root->billSheet();
        QVERIFY(bill && bill->isVisible());
        QCOMPARE(root->billStore()->pageSize(), 50);
        // The rows are read from the scripted service after the sheet is up, so they are waited
        // for.
        QTRY_VERIFY(!root->billStore()->items().isEmpty());

        // Each opening makes a new store.
        QPointer<BillStore> first = root->billStore();
        // Opens the bill again while one is still showing. The root must hold a different store
        // right away, and the first must be destroyed soon after.
        root->openBill();
        QVERIFY(root->billStore() && root->billStore() != first.data());
        QTRY_VERIFY(!first);
        root->billSheet()->reject();
        // Rejecting the sheet has to clear the root's store too, without waiting.
        QCOMPARE(root->billStore(), nullptr);
    }

    void settingsUpdateCheckRunsTheProgramsCheck()
    {
        // Declared before the root, so it outlives the callback that holds a reference to it.
        int checks = 0;
        RootDependencies deps = dependencies();
        deps.checkForUpdates = [&checks] { ++checks; };
        auto root = showRoot(std::move(deps));
        SettingsEntry *entry = root->sidebar()->settingsEntry();
        entry->click();
        QPointer<SettingsView> sheet = entry->sheet();
        QVERIFY(sheet);
        findByName<QAbstractButton>(sheet, QStringLiteral("settings.update"))->click();
        QCOMPARE(checks, 1);
        // The check leaves the sheet open.
        QVERIFY(entry->sheet());
        sheet->reject();
        QTRY_VERIFY(!sheet);
        // Counted again after the sheet has closed, to show that closing it does not start another
        // check.
        QCOMPARE(checks, 1);
    }

    void settingsSheetShowsBalanceAndName()
    {
        auto root = showRoot(dependencies());
        // Balance and name have to be in before the sheet opens, because its labels are compared
        // without waiting.
        QTRY_COMPARE(env->balance.tokens(), std::optional<qint64>(5000));
        QTRY_VERIFY(root->profile().enterpriseName().has_value());
        root->sidebar()->settingsEntry()->click();
        SettingsView *sheet = root->sidebar()->settingsEntry()->sheet();
        QVERIFY(sheet);
        QCOMPARE(findByName<QLabel>(sheet, QStringLiteral("settings.account.balance"))->text(),
                 QStringLiteral("微信登录 · 词元余额 5,000"));
        QCOMPARE(findByName<QLabel>(sheet, QStringLiteral("settings.account.org"))->text(),
                 MockUserProfileService::sampleName());
        // The balance follows the balance centre while the sheet is open.
        env->balance.setTokens(7100);
        // The event loop does not run between setting 7100 and this compare, so the label must
        // follow within setTokens().
        QCOMPARE(findByName<QLabel>(sheet, QStringLiteral("settings.account.balance"))->text(),
                 QStringLiteral("微信登录 · 词元余额 7,100"));
        sheet->reject();
    }

    void theWatchdogHearsTheSectionOnScreen()
    {
        QStringList lines;
        env->watchdog.setSink([&lines](const QString &line) { lines << line; });
        const QDateTime sent = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // Fakes a reply that came four seconds after its ping, with the pings ten seconds apart.
        // stall(1) is sent at second 10 and answered at second 14. Each of these is long enough to
        // be reported.
        auto stall = [&](int i) { env->watchdog.handlePong(sent.addSecs(i * 10), sent.addSecs(i * 10 + 4)); };

        auto root = std::make_unique<RootView>(*appState, dependencies());
        // Reported before any selection was made, so the root must have named its starting section
        // to the watchdog when it was built. The root is never shown in this test.
        stall(0);
        QVERIFY(lines.last().endsWith(QStringLiteral("section=dashboard\n")));
        root->setSelection(AppSection::Video);
        stall(1);
        QVERIFY(lines.last().endsWith(QStringLiteral("section=video\n")));
        // The section is changed once by method and once by a sidebar click; the watchdog must
        // hear of both.
        root->sidebar()->row(AppSection::Assets)->click();
        stall(2);
        QVERIFY(lines.last().endsWith(QStringLiteral("section=assets\n")));
        // One line for each stall: the changes of section write nothing themselves.
        QCOMPARE(lines.size(), 3);
    }

    void signOutClearsTheState()
    {
        auto root = showRoot(dependencies());
        // Makes sure the test starts signed in, or the check after signOut() would pass for no
        // reason.
        QVERIFY(appState->isLoggedIn());
        root->signOut();
        QVERIFY(!appState->isLoggedIn());
        // An empty optional means that no token is stored at all, which is not the same as a
        // stored empty string.
        QCOMPARE(KeychainTokenStore::load(), std::optional<QString>());
    }
};

TESSARAN_TEST_MAIN(TestRootLayout)
#include "tst_rootlayout.moc"
