/*
 * Tests the settings sheet, first as a bare view over a sandboxed settings file and then as the
 * dialog that a SettingsEntry button opens. Before each test init() makes the sandbox, a QSettings
 * from it and a SettingsPrefs over that, and cleanup() takes them down in reverse. Widgets are
 * looked up by object name and judged by text, accessible description and state, while saved
 * values are read back with a second QSettings. In the tests with a SettingsEntry, a choice made
 * in the sheet is held until the sheet is dismissed, so they run the event loop before they expect
 * a signal.
 */
#include "client/AppVersionInfo.h"
#include "shell/SettingsEntry.h"
#include "shell/SettingsPrefs.h"
#include "shell/SettingsView.h"
#include "shell/SidebarWidgets.h"
#include "support/SettingsSandbox.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>

// Lets std::optional<QString> serve as a QTest column type: addColumn and QFETCH look the type up
// as a metatype.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestSettingsSheet : public QObject
{
    Q_OBJECT

private:
    // The declaration order matters: members are destroyed in reverse, so prefs would still go
    // before settings, and settings before the sandbox, if cleanup() had not run.
    std::unique_ptr<SettingsSandbox> sandbox;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SettingsPrefs> prefs;

    // What a fresh reader of the settings file sees.
    QVariant stored(const QString &key)
    {
        // Pending changes are written out before the reader opens the file. A key that was never
        // stored comes back as an invalid QVariant, which notifySwitchPersists uses to show that
        // nothing has been written yet.
        settings->sync();
        QSettings reader(sandbox->filePath(), QSettings::IniFormat);
        return reader.value(key);
    }

    // Builds a sheet that has no parent and is not shown, with the fixed version 2.3.4 build 77 so
    // that versionLine can expect exact text. A balance or name left out is passed as nullopt,
    // meaning not known. The caller owns the sheet and must drop it before cleanup() resets prefs;
    // a local variable in the test does that.
    std::unique_ptr<SettingsView> makeSheet(std::optional<qint64> balance = std::nullopt,
                                            std::optional<QString> name = std::nullopt,
                                            SettingsView::Context context = {})
    {
        return std::make_unique<SettingsView>(*prefs, balance, std::move(name), AppVersionInfo::from("2.3.4", "77"),
                                              std::move(context));
    }

private Q_SLOTS:
    void init()
    {
        sandbox = std::make_unique<SettingsSandbox>();
        // When a check in init() fails, QTest skips the test function, so no test goes on with a
        // sandbox that could not be made.
        QVERIFY(sandbox->isValid());
        settings = sandbox->settings();
        prefs = std::make_unique<SettingsPrefs>(*settings, false);
    }

    void cleanup()
    {
        // prefs works on *settings, so it goes first. The sandbox goes last because the QSettings
        // destructor may still write pending changes to its file.
        prefs.reset();
        settings.reset();
        sandbox.reset();
    }

    // Clicks the switch to off, on and off again. After each of the first two clicks the
    // preference, the accessible description and the stored value must agree; the third leaves
    // "off" in the file for a new set of objects to read.
    void notifySwitchPersists()
    {
        auto sheet = makeSheet();
        auto *toggle = findByName<SettingsSwitch>(sheet.get(), QStringLiteral("settings.notify"));
        QVERIFY(toggle);
        QVERIFY(toggle->value());
        QCOMPARE(toggle->accessibleDescription(), QStringLiteral("开"));
        // The switch is on by default, and building the sheet must not write that default to the
        // file.
        QVERIFY(!stored(SettingsPrefs::notifyEnabledKey).isValid());

        toggle->click();
        QVERIFY(!prefs->notifyEnabled());
        QVERIFY(!toggle->value());
        QCOMPARE(toggle->accessibleDescription(), QStringLiteral("关"));
        // An ini file can hand a value back as text, so the raw QVariant need not hold a bool.
        // storedBool() does the reading, and its optional also tells a missing value from false.
        QCOMPARE(SettingsPrefs::storedBool(stored(SettingsPrefs::notifyEnabledKey)), std::optional<bool>(false));

        toggle->click();
        QVERIFY(prefs->notifyEnabled());
        QCOMPARE(toggle->accessibleDescription(), QStringLiteral("开"));
        QCOMPARE(SettingsPrefs::storedBool(stored(SettingsPrefs::notifyEnabledKey)), std::optional<bool>(true));

        // A new settings object over the same file starts from what was stored.
        toggle->click();
        // Puts the result of the third click into the file before a second QSettings is opened on
        // it.
        settings->sync();
        auto reread = sandbox->settings();
        SettingsPrefs again(*reread, false);
        QVERIFY(!again.notifyEnabled());
        auto second = std::make_unique<SettingsView>(again, std::nullopt, std::nullopt, AppVersionInfo::current(),
                                                     SettingsView::Context{});
        QCOMPARE(findByName<SettingsSwitch>(second.get(), QStringLiteral("settings.notify"))->accessibleDescription(),
                 QStringLiteral("关"));
    }

    void windowClosePickerPersists()
    {
        auto sheet = makeSheet();
        auto *picker = findByName<QComboBox>(sheet.get(), QStringLiteral("settings.windowclose"));
        QVERIFY(picker);
        // The order of the items matters to the rest of the test, which works with positions: 1 is
        // keeping the program in the menu bar and 2 is quitting.
        QCOMPARE(picker->count(), 3);
        QCOMPARE(picker->itemText(0), QStringLiteral("每次问我"));
        QCOMPARE(picker->itemText(1), QStringLiteral("保留在菜单栏"));
        QCOMPARE(picker->itemText(2), QStringLiteral("退出程序"));
        QCOMPARE(picker->currentIndex(), 0);
        QCOMPARE(picker->accessibleDescription(), QStringLiteral("每次问我"));
        QCOMPARE(picker->width(), 128);

        // Stands in for a choice by the user. QComboBox does not send activated() when code sets
        // the index, and sending it by hand does not move the index, so the checks that follow see
        // only what the slots behind the signal did.
        Q_EMIT picker->activated(2);
        QCOMPARE(prefs->windowClose(), WindowCloseBehavior::Quit);
        QCOMPARE(stored(SettingsPrefs::windowCloseKey).toString(), QStringLiteral("quit"));
        QCOMPARE(picker->accessibleDescription(), QStringLiteral("退出程序"));

        // A change made elsewhere (the close dialog remembering an answer)
        // shows in the open sheet.
        prefs->setWindowClose(WindowCloseBehavior::KeepInMenuBar);
        QCOMPARE(picker->currentIndex(), 1);
        QCOMPARE(picker->accessibleDescription(), QStringLiteral("保留在菜单栏"));
        QCOMPARE(stored(SettingsPrefs::windowCloseKey).toString(), QStringLiteral("keepInMenuBar"));
    }

    void balanceLine_data()
    {
        QTest::addColumn<qint64>("balance");
        // Tells a missing balance from a balance of zero. With known false the number in the first
        // column is ignored and nullopt is passed, which shows as a dash; with known true, 0 shows
        // as 0.
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << qint64(0) << false << QStringLiteral("微信登录 · 词元余额 —");
        QTest::newRow("zero") << qint64(0) << true << QStringLiteral("微信登录 · 词元余额 0");
        QTest::newRow("grouped") << qint64(1234567) << true << QStringLiteral("微信登录 · 词元余额 1,234,567");
    }

    void balanceLine()
    {
        QFETCH(qint64, balance);
        QFETCH(bool, known);
        QFETCH(QString, text);
        auto sheet = makeSheet(known ? std::optional<qint64>(balance) : std::nullopt);
        auto *label = findByName<QLabel>(sheet.get(), QStringLiteral("settings.account.balance"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        // Runs in every row, so a sheet that began with a dash must take a later balance just as
        // one that began with a number: 5000 becomes 5,000 on the label already found.
        sheet->setBalanceTokens(5000);
        QCOMPARE(label->text(), QStringLiteral("微信登录 · 词元余额 5,000"));
    }

    void versionLine()
    {
        auto sheet = makeSheet();
        auto *version = findByName<QLabel>(sheet.get(), QStringLiteral("settings.version"));
        QVERIFY(version);
        QCOMPARE(version->accessibleDescription(), QStringLiteral("企业版 2.3.4 (V77)"));
        // A marketing version of a single space counts as absent and shows as a dash, not as a gap
        // in the text.
        QCOMPARE(SettingsView::versionText(AppVersionInfo::from(" ", "")), QStringLiteral("企业版 — (V—)"));
        // The version of the running build is not fixed, so the expected text is put together from
        // its own fields.
        const AppVersionInfo current = AppVersionInfo::current();
        QCOMPARE(SettingsView::versionText(current),
                 QStringLiteral("企业版 ") + current.marketing + QStringLiteral(" (V") + current.build + ")");
    }

    void enterpriseName_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("shown"); // empty: no name line, no avatar
        QTest::addColumn<QString>("initial");
        // A missing name and a name of three spaces expect the same result, because the spaces
        // trim away to nothing.
        QTest::newRow("none") << std::optional<QString>() << QString() << QString();
        QTest::newRow("spaces") << std::optional<QString>(QStringLiteral("   ")) << QString() << QString();
        // The leading space and the trailing newline are trimmed before the name is shown, and the
        // initial is the first character of what remains, 微 for 微澜传媒.
        QTest::newRow("padded") << std::optional<QString>(QStringLiteral(" 微澜传媒\n")) << QStringLiteral("微澜传媒")
                                << QStringLiteral("微");
    }

    void enterpriseName()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, shown);
        QFETCH(QString, initial);
        auto sheet = makeSheet(std::nullopt, name);
        auto *org = findByName<QLabel>(sheet.get(), QStringLiteral("settings.account.org"));
        QVERIFY(org);
        auto avatars = sheet->findChildren<EnterpriseAvatar *>();
        // The avatar is found by its type and has to exist in every row, so without a name it is
        // hidden, not left out. This check also keeps first() from being called on an empty list.
        QCOMPARE(avatars.size(), 1);
        // The sheet is never shown here, so isVisible() would be false whatever the name.
        // isHidden() gives the widget's own state.
        QCOMPARE(org->isHidden(), shown.isEmpty());
        QCOMPARE(avatars.first()->isHidden(), shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(org->text(), shown);
            QCOMPARE(org->accessibleDescription(), shown);
            QCOMPARE(avatars.first()->initial(), initial);
        }
    }

    void cardsWithoutOutputsStore()
    {
        auto sheet = makeSheet();
        QCOMPARE(sheet->size(), QSize(620, 560));
        // With a default Context these widgets must not exist at all. findChildren also returns
        // hidden widgets, so an empty list means more than that they are out of sight.
        for (const char *id : {"settings.dir", "settings.dir.change", "settings.autodl", "settings.groupbyaccount"})
            QVERIFY(sheet->findChildren<QWidget *>(QString::fromUtf8(id)).isEmpty());
        auto *hint = findByName<QLabel>(sheet.get(), QStringLiteral("settings.regen.hint"));
        QVERIFY(hint);
        QCOMPARE(hint->accessibleDescription(), QStringLiteral("每段最多 5 次,10 词元/秒 · 平台规则,不可改"));
        auto *limit = findByName<QLabel>(sheet.get(), QStringLiteral("settings.regen"));
        QVERIFY(limit);
        QCOMPARE(limit->text(), QStringLiteral("5 次"));
        // The titled cards, in order.
        QStringList titles;
        // findChildren lists the labels in the order of the widget tree, so titles ends up in that
        // order too. The storage title 存储与下载 is in the filter although it is not expected: if that
        // card were built, its title would make the comparison fail.
        for (QLabel *label : sheet->findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("存储与下载") || label->text() == QStringLiteral("通知与后台")
                || label->text() == QStringLiteral("生成"))
                titles << label->text();
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("通知与后台"), QStringLiteral("生成")}));
    }

    void buttonsRunTheirActions()
    {
        QStringList ran;
        auto sheet = makeSheet();
        // The view is connected directly, with no SettingsEntry in between, so every click adds
        // its word at once and ran records the order of the clicks.
        QObject::connect(sheet.get(), &SettingsView::billRequested, sheet.get(), [&ran]() { ran << "bill"; });
        QObject::connect(sheet.get(), &SettingsView::logoutRequested, sheet.get(), [&ran]() { ran << "logout"; });
        QObject::connect(sheet.get(), &SettingsView::closeRequested, sheet.get(), [&ran]() { ran << "close"; });
        QObject::connect(sheet.get(), &SettingsView::updateCheckRequested, sheet.get(), [&ran]() { ran << "update"; });
        for (const char *id : {"settings.account.bill", "settings.logout", "settings.close", "settings.update"}) {
            auto *button = findByName<QAbstractButton>(sheet.get(), QString::fromUtf8(id));
            QVERIFY(button);
            button->click();
        }
        QCOMPARE(ran, (QStringList{"bill", "logout", "close", "update"}));
        QCOMPARE(findByName<QAbstractButton>(sheet.get(), QStringLiteral("settings.logout"))->text(),
                 QStringLiteral("退出登录"));
        QCOMPARE(findByName<QAbstractButton>(sheet.get(), QStringLiteral("settings.account.bill"))->text(),
                 QStringLiteral("消费记录 ›"));
    }

    void signOutRunsAfterTheSheetClosed()
    {
        QWidget host;
        host.resize(400, 300);
        SettingsEntry entry(*prefs, {}, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        int logouts = 0;
        bool sheetGoneAtLogout = false;
        QObject::connect(&entry, &SettingsEntry::logoutRequested, &entry, [&]() {
            ++logouts;
            sheetGoneAtLogout = !entry.sheet();
            // entry.sheet() could already be null while the dialog is still on screen, so the
            // top-level windows are searched as well, and a visible SettingsView overrules the
            // first answer.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<SettingsView *>(w) && w->isVisible())
                    sheetGoneAtLogout = false;
        });
        entry.click();
        // QPointer becomes null when the sheet is deleted, so the test can wait for the deletion
        // further down without touching a dead object.
        QPointer<SettingsView> sheet = entry.sheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->isModal() || sheet->windowModality() != Qt::NonModal);

        auto *logout = findByName<QAbstractButton>(sheet, QStringLiteral("settings.logout"));
        QVERIFY(logout);
        logout->click();
        // Not inside the click: the sheet is dismissed first.
        QCOMPARE(logouts, 0);
        QTRY_COMPARE(logouts, 1);
        QVERIFY(sheetGoneAtLogout);
        QTRY_VERIFY(!sheet);
        // The count is compared again after Settle::drain(), so a sign-out sent twice would show
        // up here. hasPendingAction() then confirms that no choice is kept for the next time the
        // sheet closes.
        Settle::drain();
        QCOMPARE(logouts, 1);
        QVERIFY(!entry.hasPendingAction());
    }

    void billRunsOnceThenCloseRunsNothing()
    {
        QWidget host;
        SettingsEntry entry(*prefs, {}, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        int bills = 0;
        int logouts = 0;
        QObject::connect(&entry, &SettingsEntry::billRequested, &entry, [&]() { ++bills; });
        QObject::connect(&entry, &SettingsEntry::logoutRequested, &entry, [&]() { ++logouts; });

        entry.click();
        QVERIFY(entry.sheet());
        findByName<QAbstractButton>(entry.sheet(), QStringLiteral("settings.account.bill"))->click();
        QTRY_COMPARE(bills, 1);
        QVERIFY(!entry.sheet());

        // Opens a second sheet from the same entry. Had the bill choice been kept after it ran,
        // closing this sheet would run it again and bills would reach 2.
        entry.click();
        QVERIFY(entry.sheet());
        findByName<QAbstractButton>(entry.sheet(), QStringLiteral("settings.close"))->click();
        QTRY_VERIFY(!entry.sheet());
        Settle::drain();
        QCOMPARE(bills, 1);
        QCOMPARE(logouts, 0);
    }

    void entryDestroyedWithAChoiceParkedSendsNothing()
    {
        auto host = std::make_unique<QWidget>();
        // The host owns the entry as its child, yet the test deletes it by hand below. Qt removes
        // a deleted child from its parent, so the host does not delete it a second time.
        auto *entry = new SettingsEntry(*prefs, {}, host.get());
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        int logouts = 0;
        QObject::connect(entry, &SettingsEntry::logoutRequested, host.get(), [&]() { ++logouts; });
        entry->click();
        QPointer<SettingsView> sheet = entry->sheet();
        QVERIFY(sheet);
        findByName<QAbstractButton>(sheet, QStringLiteral("settings.logout"))->click();
        // The sheet is gone and the choice waits for a later turn.
        QVERIFY(entry->hasPendingAction());
        QPointer<SettingsEntry> gone(entry);
        delete entry;
        QVERIFY(!gone);
        QVERIFY(!sheet);
        // Gives a call still queued for the deleted entry the chance to run. Without these two
        // lines logouts would be 0 simply because nothing had been delivered.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(logouts, 0);
    }

    void entryHandsCurrentValuesToTheSheet()
    {
        QWidget host;
        SettingsEntry entry(*prefs, {}, &host);
        // Values set before the click must be there when the sheet opens, and a value set while it
        // is open must reach the same label: 900 first, then 1,200.
        entry.setBalanceTokens(900);
        entry.setEnterpriseName(QStringLiteral("甲乙"));
        entry.click();
        QVERIFY(entry.sheet());
        auto *balance = findByName<QLabel>(entry.sheet(), QStringLiteral("settings.account.balance"));
        QCOMPARE(balance->text(), QStringLiteral("微信登录 · 词元余额 900"));
        QCOMPARE(findByName<QLabel>(entry.sheet(), QStringLiteral("settings.account.org"))->text(), QStringLiteral("甲乙"));
        entry.setBalanceTokens(1200);
        QCOMPARE(balance->text(), QStringLiteral("微信登录 · 词元余额 1,200"));
        QCOMPARE(findByName<QLabel>(entry.sheet(), QStringLiteral("settings.version"))->accessibleDescription(),
                 SettingsView::versionText(AppVersionInfo::current()));
        // Dismisses the sheet without pressing one of its buttons, then waits until the entry has
        // let go of it, before entry and host are destroyed at the end of the scope.
        entry.sheet()->reject();
        QTRY_VERIFY(!entry.sheet());
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file;
// its meta-object code has to be compiled together with the class.
TESSARAN_TEST_MAIN(TestSettingsSheet)
#include "tst_settingssheet.moc"
