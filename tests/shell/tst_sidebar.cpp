/*
 * Checks the sidebar on two levels: the plain functions that work out badges and the usage line
 * from numbers, and the SidebarView that puts the results on screen. The rules are written as
 * tables in the _data functions, where std::optional keeps an unknown number apart from zero. The
 * view tests pass numbers in through setters, read them back from widgets found by object name and
 * watch signals for clicks. Each test has its own settings sandbox, and the prefs made from it
 * must outlive the view that is built on them.
 */
#include "shell/SettingsEntry.h"
#include "shell/SettingsPrefs.h"
#include "shell/SidebarCounts.h"
#include "shell/SidebarView.h"
#include "support/ButtonKeys.h"
#include "support/SettingsSandbox.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QLabel>
#include <QSignalSpy>

// QTest needs these as metatypes because they are column types in the tables below. AppSection is
// also taken out of a recorded signal argument with value<AppSection>().
Q_DECLARE_METATYPE(AppSection)
Q_DECLARE_METATYPE(SidebarCounts)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Gives a literal the exact type of a std::optional<qint64> column. QTest checks the type of each
// streamed value, and a bare 500 would go in as an int.
std::optional<qint64> n(qint64 value)
{
    return value;
}

// Has a type, unlike a bare std::nullopt, so it can be streamed into a table row as well as used
// inside SidebarCounts.
constexpr std::optional<qint64> none = std::nullopt;

} // namespace

class TestSidebar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> sandbox;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SettingsPrefs> prefs;

private Q_SLOTS:
    void init()
    {
        sandbox = std::make_unique<SettingsSandbox>();
        settings = sandbox->settings();
        prefs = std::make_unique<SettingsPrefs>(*settings, true);
    }

    void cleanup()
    {
        // Reverse of init(): prefs was made from *settings, and settings came from the sandbox.
        prefs.reset();
        settings.reset();
        sandbox.reset();
    }

    void sectionBadgeFollowsTheRule_data()
    {
        QTest::addColumn<AppSection>("section");
        QTest::addColumn<SidebarCounts>("counts");
        QTest::addColumn<QString>("text"); // empty: no badge
        // The tone is carried as an int and compared as one. Rows without a badge put 0 here, and
        // the test returns before reading it.
        QTest::addColumn<int>("tone");

        const int muted = int(SidebarBadge::Tone::muted);
        const int warning = int(SidebarBadge::Tone::warning);
        const int brand = int(SidebarBadge::Tone::brand);
        // The order is accounts, copywriting, video, so this set gives them 12, 5 and 3. The
        // dashboard and assets rows use the same set to show that they get no badge even when all
        // three numbers are known.
        const SidebarCounts all{n(12), n(5), n(3)};
        QTest::newRow("dashboard never") << AppSection::Dashboard << all << QString() << 0;
        QTest::newRow("assets never") << AppSection::Assets << all << QString() << 0;
        QTest::newRow("accounts 12") << AppSection::Accounts << all << QStringLiteral("12") << muted;
        // Accounts treats zero differently from the other two: a known 0 still gets a badge, while
        // copywriting and video get one only above zero.
        QTest::newRow("accounts 0 shown") << AppSection::Accounts << SidebarCounts{n(0), none, none}
                                          << QStringLiteral("0") << muted;
        QTest::newRow("accounts none") << AppSection::Accounts << SidebarCounts{} << QString() << 0;
        // Badge numbers are neither capped nor grouped: 1234 stays "1234", whereas the balance and
        // the usage line put commas between thousands.
        QTest::newRow("accounts not capped") << AppSection::Accounts << SidebarCounts{n(1234), none, none}
                                             << QStringLiteral("1234") << muted;
        QTest::newRow("copy 5") << AppSection::Copywriting << all << QStringLiteral("5") << warning;
        QTest::newRow("copy 0 hidden") << AppSection::Copywriting << SidebarCounts{none, n(0), none} << QString() << 0;
        QTest::newRow("copy negative hidden") << AppSection::Copywriting << SidebarCounts{none, n(-2), none}
                                              << QString() << 0;
        QTest::newRow("copy none") << AppSection::Copywriting << SidebarCounts{} << QString() << 0;
        QTest::newRow("video 3") << AppSection::Video << all << QStringLiteral("3") << brand;
        QTest::newRow("video 0 hidden") << AppSection::Video << SidebarCounts{none, none, n(0)} << QString() << 0;
        QTest::newRow("video 1") << AppSection::Video << SidebarCounts{none, none, n(1)} << QStringLiteral("1") << brand;
        QTest::newRow("video large") << AppSection::Video << SidebarCounts{none, none, n(10000)}
                                     << QStringLiteral("10000") << brand;
    }

    void sectionBadgeFollowsTheRule()
    {
        QFETCH(AppSection, section);
        QFETCH(SidebarCounts, counts);
        QFETCH(QString, text);
        QFETCH(int, tone);
        const std::optional<SidebarBadge> badge = sectionBadge(section, counts);
        if (text.isEmpty()) {
            // No badge has to mean nullopt; a badge object with empty text would fail here.
            QVERIFY(!badge);
            return;
        }
        QVERIFY(badge);
        QCOMPARE(badge->text, text);
        QCOMPARE(int(badge->tone), tone);
    }

    void todayUsageLineFollowsTheRule_data()
    {
        QTest::addColumn<std::optional<qint64>>("spent");
        QTest::addColumn<std::optional<qint64>>("balance");
        QTest::addColumn<std::optional<QString>>("line");

        // Makes the optional<QString> that the column holds, decoding the literal as UTF-8 for the
        // Chinese text and the minus sign. A row that expects no line at all uses an optional
        // without a value instead.
        auto line = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
        QTest::newRow("no spent") << none << n(5000) << std::optional<QString>();
        QTest::newRow("zero") << n(0) << n(5000) << line("今日已用 0");
        // The estimate is the balance divided by today's spending, rounded down: 12000 / 500 gives
        // 24 days.
        QTest::newRow("24 days") << n(500) << n(12000) << line("今日已用 500 · 约够 24 天");
        // The estimate is left out when it falls outside 1 to 30 days. Here 40000 / 1000 is 40,
        // and in the next row 900 / 1000 rounds down to 0, so both show only the amount.
        QTest::newRow("40 days: no suffix") << n(1000) << n(40000) << line("今日已用 1,000");
        QTest::newRow("0 days: no suffix") << n(1000) << n(900) << line("今日已用 1,000");
        // The upper limit is inclusive: 3000 / 100 is 30 and is shown, while 3100 / 100 is 31 and
        // is not.
        QTest::newRow("exactly 30 days") << n(100) << n(3000) << line("今日已用 100 · 约够 30 天");
        QTest::newRow("31 days") << n(100) << n(3100) << line("今日已用 100");
        // 199 / 100 is 1.99 and rounds down to 1, the smallest figure that is shown.
        QTest::newRow("exactly 1 day") << n(100) << n(199) << line("今日已用 100 · 约够 1 天");
        QTest::newRow("no balance") << n(500) << none << line("今日已用 500");
        QTest::newRow("balance 0") << n(500) << n(0) << line("今日已用 500");
        QTest::newRow("negative balance") << n(500) << n(-20000) << line("今日已用 500");
        // Negative amounts are written with the minus sign U+2212, not a hyphen, and get no
        // estimate even though there is a balance of 12000.
        QTest::newRow("negative spent") << n(-300) << n(12000) << line("今日已用 \u2212300");
        QTest::newRow("negative spent grouped") << n(-12345) << none << line("今日已用 \u221212,345");
        QTest::newRow("grouped with suffix") << n(12500) << n(250000) << line("今日已用 12,500 · 约够 20 天");
        // The lowest qint64 has no positive counterpart in its own type, so formatting by negating
        // it first would overflow. All its digits must still come out, grouped.
        QTest::newRow("lowest value") << n(std::numeric_limits<qint64>::min()) << none
                                      << line("今日已用 \u22129,223,372,036,854,775,808");
    }

    void todayUsageLineFollowsTheRule()
    {
        QFETCH(std::optional<qint64>, spent);
        QFETCH(std::optional<qint64>, balance);
        QFETCH(std::optional<QString>, line);
        // Whole optionals are compared, so a missing line and a line with text cannot pass for
        // each other.
        QCOMPARE(todayUsageLine(spent, balance), line);
    }

    void rowsShowBadgesAndSelection()
    {
        SidebarView sidebar(*prefs, {});
        // Video gets 0 on purpose: its row must stay without a badge, which shows below as an
        // empty accessible description.
        sidebar.setCounts(SidebarCounts{n(1234), n(5), n(0)});
        auto *accounts = findByName<SidebarSectionRow>(&sidebar, QStringLiteral("sidebar.accounts"));
        auto *copy = findByName<SidebarSectionRow>(&sidebar, QStringLiteral("sidebar.copywriting"));
        auto *video = findByName<SidebarSectionRow>(&sidebar, QStringLiteral("sidebar.video"));
        auto *dashboard = findByName<SidebarSectionRow>(&sidebar, QStringLiteral("sidebar.dashboard"));
        QVERIFY(accounts && copy && video && dashboard);
        QVERIFY(findByName(&sidebar, QStringLiteral("sidebar.assets")));
        QCOMPARE(accounts->accessibleDescription(), QStringLiteral("1234"));
        QCOMPARE(copy->accessibleDescription(), QStringLiteral("5"));
        QCOMPARE(video->accessibleDescription(), QString());
        QCOMPARE(dashboard->accessibleDescription(), QString());
        QCOMPARE(accounts->text(), QStringLiteral("账号"));
        QCOMPARE(dashboard->text(), QStringLiteral("仪表台"));
        QCOMPARE(findByName(&sidebar, QStringLiteral("sidebar.assets"))->property("text").toString(),
                 QStringLiteral("数字资产"));
        // The dashboard is selected before anyone calls setSelection(). Choosing another row has
        // to clear it again, since only one is meant to be marked.
        QVERIFY(dashboard->isSelectedRow());
        QVERIFY(!accounts->isSelectedRow());

        sidebar.setSelection(AppSection::Video);
        QVERIFY(video->isSelectedRow());
        QVERIFY(!dashboard->isSelectedRow());
    }

    void noAccountsDimsEveryRowButTheDashboard()
    {
        SidebarView sidebar(*prefs, {});
        // The clicks below aim at positions inside the rows, so the view needs a real size and has
        // to be on screen for its rows to be laid out.
        sidebar.resize(SidebarView::sidebarWidth, 700);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        // It is the known count of 0 that dims the rows. An unknown count, tried further down,
        // does not.
        sidebar.setCounts(SidebarCounts{n(0), none, none});
        sidebar.setSelection(AppSection::Accounts);
        QSignalSpy chosen(&sidebar, &SidebarView::sectionChosen);
        for (AppSection section : AppSections::all()) {
            SidebarSectionRow *row = sidebar.row(section);
            QVERIFY(row);
            QCOMPARE(row->isDimmed(), section != AppSection::Dashboard);
            // Dimmed rows stay enabled and selectable.
            QVERIFY(row->isEnabled());
            // Clicks 4 pixels from the right edge, so the row has to answer over its whole width
            // and not only where its label is.
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
            QCOMPARE(chosen.count(), 1);
            // takeFirst() also empties the spy, so the count of 1 holds again for the next
            // section.
            QCOMPARE(chosen.takeFirst().at(0).value<AppSection>(), section);
        }
        QCOMPARE(sidebar.row(AppSection::Accounts)->accessibleDescription(), QStringLiteral("0"));

        // Tries both ways out of the dimmed state: a count that is no longer known, then a count
        // above zero.
        sidebar.setCounts(SidebarCounts{});
        for (AppSection section : AppSections::all())
            QVERIFY(!sidebar.row(section)->isDimmed());
        sidebar.setCounts(SidebarCounts{n(3), none, none});
        for (AppSection section : AppSections::all())
            QVERIFY(!sidebar.row(section)->isDimmed());
    }

    void balanceFigureAndRecharge()
    {
        SidebarView sidebar(*prefs, {});
        auto *balance = findByName<QLabel>(&sidebar, QStringLiteral("sidebar.balance"));
        QVERIFY(balance);
        // An unknown balance is a dash, so it cannot be read as a balance of 0. The same must hold
        // after a known figure is taken back with none.
        QCOMPARE(balance->text(), QStringLiteral("—"));
        sidebar.setBalanceTokens(n(1234567));
        QCOMPARE(balance->text(), QStringLiteral("1,234,567"));
        QCOMPARE(balance->accessibleDescription(), QStringLiteral("1,234,567"));
        sidebar.setBalanceTokens(none);
        QCOMPARE(balance->text(), QStringLiteral("—"));

        int recharges = 0;
        QObject::connect(&sidebar, &SidebarView::rechargeRequested, &sidebar, [&recharges]() { ++recharges; });
        auto *button = findByName<QAbstractButton>(&sidebar, QStringLiteral("sidebar.recharge"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("充值"));
        button->click();
        QCOMPARE(recharges, 1);
    }

    void buttonsAnswerReturnAndSpace_data()
    {
        // These names become the rows of the test below, which fetches name, key and modifiers. A
        // button added to the sidebar is covered only when its object name is added here.
        addPressKeyRows({QStringLiteral("sidebar.dashboard"), QStringLiteral("sidebar.accounts"),
                         QStringLiteral("sidebar.copywriting"), QStringLiteral("sidebar.video"),
                         QStringLiteral("sidebar.assets"), QStringLiteral("sidebar.notify"),
                         QStringLiteral("sidebar.recharge"), QStringLiteral("sidebar.settings")});
    }

    // Each of the sidebar's buttons is pressed by Return, Enter and Space
    // alike, as every button of the program is.
    void buttonsAnswerReturnAndSpace()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        SidebarView sidebar(*prefs, {});
        sidebar.show();
        // A widget has keyboard focus only in an active window, so the test activates the sidebar
        // and waits before it sends a key.
        sidebar.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&sidebar));
        auto *button = findByName<QAbstractButton>(&sidebar, name);
        QVERIFY(button);
        QCOMPARE(clicksFromKey(button, key, modifiers), 1);
        // Pressing sidebar.settings opens the settings sheet, which is dismissed here before the
        // sidebar goes out of scope. In a row where no sheet was opened there is nothing to close.
        if (SettingsView *sheet = sidebar.settingsEntry()->sheet())
            sheet->reject();
    }

    void usageLineAndBreakdown()
    {
        SidebarView sidebar(*prefs, {});
        // isVisible() also depends on the parents: in a sidebar that is not shown, the usage label
        // would never count as visible.
        sidebar.show();
        auto *usage = findByName<QLabel>(&sidebar, QStringLiteral("sidebar.usage"));
        QVERIFY(usage);
        QVERIFY(!usage->isVisible());
        sidebar.setBalanceTokens(n(3000));
        // The arguments are net spending, gross charge and refund: 500 less 200 is 300. With a
        // balance of 3000 that lasts 3000 / 300 = 10 days.
        sidebar.setTodaySpending(n(300), n(500), n(200));
        QVERIFY(usage->isVisible());
        QCOMPARE(usage->text(), QStringLiteral("今日已用 300 · 约够 10 天"));
        QCOMPARE(usage->accessibleDescription(), usage->text());
        QCOMPARE(usage->toolTip(), QStringLiteral("已扣 500 \u2212 退回 200"));
        // More refunded than spent today (an earlier day's refund).
        sidebar.setTodaySpending(n(-100), n(800), n(300));
        // 800 less 300 is 500, not the net of −100, so the hover text carries the note 含往日退回,
        // saying that refunds for earlier days are included. A negative net also drops the
        // estimate, although the balance is still 3000.
        QCOMPARE(usage->text(), QStringLiteral("今日已用 \u2212100"));
        QCOMPARE(usage->toolTip(), QStringLiteral("已扣 800 \u2212 退回 300 · 含往日退回"));
        // Without a gross figure the hover text is empty.
        sidebar.setTodaySpending(n(0), none, none);
        QCOMPARE(usage->toolTip(), QString());
        // Without a spent figure there is no line.
        sidebar.setTodaySpending(none, none, none);
        QVERIFY(!usage->isVisible());
    }

    void enterpriseNameShownOnlyWhenPresent_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << std::optional<QString>() << false;
        // A name that is present but empty must be treated like no name, so the label stays
        // hidden.
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("name") << std::optional<QString>(QStringLiteral("微澜传媒")) << true;
    }

    void enterpriseNameShownOnlyWhenPresent()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(bool, shown);
        SidebarView sidebar(*prefs, {});
        sidebar.setEnterpriseName(name);
        auto *org = findByName<QLabel>(&sidebar, QStringLiteral("sidebar.org"));
        QVERIFY(org);
        // The sidebar is not shown in this test, so the label's own hidden flag is read instead of
        // isVisible().
        QCOMPARE(!org->isHidden(), shown);
        // *name may be read only under this condition: shown is true only in the row that has a
        // name.
        if (shown)
            QCOMPARE(org->accessibleDescription(), *name);
        // The gear stays in every case.
        QVERIFY(findByName<SettingsEntry>(&sidebar, QStringLiteral("sidebar.settings")));
    }

    void brandTexts()
    {
        SidebarView sidebar(*prefs, {});
        auto *brand = findByName<QLabel>(&sidebar, QStringLiteral("sidebar.brand"));
        auto *edition = findByName<QLabel>(&sidebar, QStringLiteral("sidebar.brand.edition"));
        QVERIFY(brand && edition);
        QCOMPARE(brand->text(), QStringLiteral("Quellit"));
        QCOMPARE(edition->text(), QStringLiteral("企业版"));
        // Nothing here shows or resizes the sidebar, so 210 is the width the view gives itself
        // when it is built.
        QCOMPARE(sidebar.width(), 210);
    }
};

TESSARAN_TEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
