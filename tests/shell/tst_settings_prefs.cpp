/*
 * Checks how the notification and window-close preferences are read from a settings file, stored
 * again and turned into the muting of banners, and how the program's settings and the scripted
 * suite are opened. Tests that touch settings create a SettingsSandbox first and open everything
 * after it. SettingsPrefs works on a QSettings object passed by reference, so that object is
 * declared before it and destroyed after it. Its second argument turns on the scripted mode, in
 * which banners stay muted whatever the preference says. The muted state is read through a free
 * function, outside the preferences object.
 */
#include "client/SettingsFiles.h"
#include "shell/BannersMuted.h"
#include "shell/OutputDefaults.h"
#include "shell/SettingsPrefs.h"
#include "support/SettingsSandbox.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

class SettingsPrefsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStoreGivesDefaultsAndWritesNothing();
    void storedWindowClose_data();
    void storedWindowClose();
    void storedNotify_data();
    void storedNotify();
    void notifyChangesAreStoredAndMuteBanners();
    void scriptedModeKeepsBannersMuted();
    void windowCloseChangesAreStored();
    void valuesSurviveARestart();
    void behaviourTitles();
    void scriptedSuiteStartsEmpty();
    void oversizedValueIsSetAsideBeforeTheSettingsAreRead_data();
    void oversizedValueIsSetAsideBeforeTheSettingsAreRead();
};

// The keys are listed last, after both getters have run, so a default written during construction
// or on reading would be caught.
void SettingsPrefsTest::emptyStoreGivesDefaultsAndWritesNothing()
{
    SettingsSandbox sandbox;
    auto settings = sandbox.settings();
    SettingsPrefs prefs(*settings, false);
    QVERIFY(prefs.notifyEnabled());
    QCOMPARE(prefs.windowClose(), WindowCloseBehavior::Ask);
    QVERIFY(!bannersMuted());
    QVERIFY(settings->allKeys().isEmpty());
}

// Only the exact stored text counts: "quit" gives Quit, while "Quit" and "keepinmenubar" fall back
// to Ask. The number 2 is not taken as a position in the list of behaviours, where Quit would be
// at 2 counted from zero; it gives Ask too.
void SettingsPrefsTest::storedWindowClose_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<WindowCloseBehavior>("behavior");
    QTest::newRow("quit") << QVariant(QStringLiteral("quit")) << WindowCloseBehavior::Quit;
    QTest::newRow("keepInMenuBar") << QVariant(QStringLiteral("keepInMenuBar")) << WindowCloseBehavior::KeepInMenuBar;
    QTest::newRow("ask") << QVariant(QStringLiteral("ask")) << WindowCloseBehavior::Ask;
    QTest::newRow("other case") << QVariant(QStringLiteral("Quit")) << WindowCloseBehavior::Ask;
    QTest::newRow("all lower case") << QVariant(QStringLiteral("keepinmenubar")) << WindowCloseBehavior::Ask;
    QTest::newRow("other text") << QVariant(QStringLiteral("hide")) << WindowCloseBehavior::Ask;
    QTest::newRow("a number") << QVariant(2) << WindowCloseBehavior::Ask;
}

void SettingsPrefsTest::storedWindowClose()
{
    QFETCH(QVariant, stored);
    QFETCH(WindowCloseBehavior, behavior);
    SettingsSandbox sandbox;
    {
        // The block ends the writer's life, and QSettings writes its changes out when destroyed,
        // so the next object finds the value in the file.
        auto writer = sandbox.settings();
        writer->setValue(SettingsPrefs::windowCloseKey, stored);
    }
    auto settings = sandbox.settings();
    SettingsPrefs prefs(*settings, false);
    QCOMPARE(prefs.windowClose(), behavior);
}

// Only a stored false turns notifications off. The text "off" and the number 0 are not accepted as
// booleans and leave the default, which is on.
void SettingsPrefsTest::storedNotify_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("text that is not a boolean") << QVariant(QStringLiteral("off")) << true;
    QTest::newRow("a number") << QVariant(0) << true;
}

void SettingsPrefsTest::storedNotify()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, enabled);
    SettingsSandbox sandbox;
    {
        auto writer = sandbox.settings();
        writer->setValue(SettingsPrefs::notifyEnabledKey, stored);
    }
    // Read back from the file, where a boolean is the text "true" or "false".
    auto settings = sandbox.settings();
    SettingsPrefs prefs(*settings, false);
    QCOMPARE(prefs.notifyEnabled(), enabled);
    // Building the preferences is enough to set the muted state; no setter has been called.
    QCOMPARE(bannersMuted(), !enabled);
}

void SettingsPrefsTest::notifyChangesAreStoredAndMuteBanners()
{
    SettingsSandbox sandbox;
    auto settings = sandbox.settings();
    SettingsPrefs prefs(*settings, false);
    QSignalSpy changed(&prefs, &SettingsPrefs::notifyEnabledChanged);
    // On is already the value, so this call writes no key and sends no signal. The off and on that
    // follow are real changes and make the two signals counted at the end; the last one stores
    // true although that is also the default.
    prefs.setNotifyEnabled(true);
    QVERIFY(!settings->contains(SettingsPrefs::notifyEnabledKey));
    QCOMPARE(changed.size(), 0);
    prefs.setNotifyEnabled(false);
    QCOMPARE(settings->value(SettingsPrefs::notifyEnabledKey).toBool(), false);
    QVERIFY(bannersMuted());
    prefs.setNotifyEnabled(true);
    QCOMPARE(settings->value(SettingsPrefs::notifyEnabledKey).toBool(), true);
    QVERIFY(!bannersMuted());
    QCOMPARE(changed.size(), 2);
}

void SettingsPrefsTest::scriptedModeKeepsBannersMuted()
{
    SettingsSandbox sandbox;
    auto settings = sandbox.settings();
    SettingsPrefs prefs(*settings, true);
    QVERIFY(prefs.uiTestSilenced());
    QVERIFY(bannersMuted());
    // Outside the scripted mode, turning notifications off and on again would clear the muting.
    prefs.setNotifyEnabled(false);
    prefs.setNotifyEnabled(true);
    QVERIFY(bannersMuted());
}

void SettingsPrefsTest::windowCloseChangesAreStored()
{
    SettingsSandbox sandbox;
    auto settings = sandbox.settings();
    SettingsPrefs prefs(*settings, false);
    QSignalSpy changed(&prefs, &SettingsPrefs::windowCloseChanged);
    prefs.setWindowClose(WindowCloseBehavior::Ask);
    QVERIFY(!settings->contains(SettingsPrefs::windowCloseKey));
    prefs.setWindowClose(WindowCloseBehavior::Quit);
    QCOMPARE(settings->value(SettingsPrefs::windowCloseKey).toString(), QStringLiteral("quit"));
    // With the key taken out behind the object's back, a second write of Quit would show as the
    // key coming back. The setter compares with the value the object holds, not with the file.
    settings->remove(SettingsPrefs::windowCloseKey);
    prefs.setWindowClose(WindowCloseBehavior::Quit);
    QVERIFY(!settings->contains(SettingsPrefs::windowCloseKey)); // same value: nothing written
    prefs.setWindowClose(WindowCloseBehavior::KeepInMenuBar);
    QCOMPARE(settings->value(SettingsPrefs::windowCloseKey).toString(), QStringLiteral("keepInMenuBar"));
    // The two signals are Ask to Quit and Quit to KeepInMenuBar; the calls that set the current
    // value add none.
    QCOMPARE(changed.size(), 2);
}

void SettingsPrefsTest::valuesSurviveARestart()
{
    SettingsSandbox sandbox;
    {
        // Both objects go at the end of the block, the preferences first, and the pair made after
        // it reads the values like a new start of the program.
        auto settings = sandbox.settings();
        SettingsPrefs prefs(*settings, false);
        prefs.setNotifyEnabled(false);
        prefs.setWindowClose(WindowCloseBehavior::KeepInMenuBar);
    }
    auto settings = sandbox.settings();
    SettingsPrefs prefs(*settings, false);
    QVERIFY(!prefs.notifyEnabled());
    QCOMPARE(prefs.windowClose(), WindowCloseBehavior::KeepInMenuBar);
    QVERIFY(QFile::exists(sandbox.filePath()));
}

// The raw texts are what settings files hold. If one changed, a choice stored under the old text
// would no longer be recognised and would read as Ask.
void SettingsPrefsTest::behaviourTitles()
{
    QStringList raw;
    QStringList titles;
    for (WindowCloseBehavior behavior : WindowCloseBehaviors::all()) {
        raw.append(WindowCloseBehaviors::rawValue(behavior));
        titles.append(WindowCloseBehaviors::title(behavior));
    }
    QCOMPARE(raw, (QStringList{QStringLiteral("ask"), QStringLiteral("keepInMenuBar"), QStringLiteral("quit")}));
    QCOMPARE(titles, (QStringList{QStringLiteral("每次问我"), QStringLiteral("保留在菜单栏"), QStringLiteral("退出程序")}));
}

void SettingsPrefsTest::scriptedSuiteStartsEmpty()
{
    SettingsSandbox sandbox;
    {
        // Leaves two values under the suite's own name, format and scope, as an earlier scripted
        // run could; opening the suite must drop them.
        QSettings earlier(QSettings::IniFormat, QSettings::UserScope, OutputDefaults::scriptedSuiteName, QString());
        earlier.setValue(QStringLiteral("video.output.autoDownload"), false);
        earlier.setValue(SettingsPrefs::windowCloseKey, QStringLiteral("quit"));
    }
    // The caller owns the returned object.
    std::unique_ptr<QSettings> suite(OutputDefaults::openScriptedSuite());
    QVERIFY(suite);
    QVERIFY(suite->allKeys().isEmpty());
    QVERIFY(suite->fileName() != sandbox.filePath());
    QVERIFY(suite->fileName().endsWith(QStringLiteral("cc.vusk.uitest.video.output.ini")));
    // The program's own settings are a different file.
    suite->setValue(QStringLiteral("x"), 1);
    // Writes the value out now, so the program's settings opened next would show it if both used
    // one file.
    suite->sync();
    QVERIFY(!sandbox.settings()->contains(QStringLiteral("x")));
}

void SettingsPrefsTest::oversizedValueIsSetAsideBeforeTheSettingsAreRead_data()
{
    QTest::addColumn<bool>("scripted");
    QTest::newRow("program settings") << false;
    QTest::newRow("scripted suite") << true;
}

// A settings file with one value far longer than the program writes (corrupt
// or foreign; QSettings would take seconds over it): the settings open
// without it, keep every other value, and the file as it was stays beside.
void SettingsPrefsTest::oversizedValueIsSetAsideBeforeTheSettingsAreRead()
{
    QFETCH(bool, scripted);
    SettingsSandbox sandbox;
    // The comparison with fileName further down confirms that this is the file which really gets
    // opened.
    const QString path = scripted ? SettingsFiles::filesOf(QSettings::IniFormat, OutputDefaults::scriptedSuiteName, QString()).first()
                                  : sandbox.path() + QStringLiteral("/cc.vusk/TessaranDesktop.conf");
    QByteArray big;
    // Each pass adds two bytes, so the value ends at exactly four times the limit. QSettings
    // splits an unquoted ini value at commas, which makes this one entry with a very long list.
    while (big.size() < 4 * SettingsFiles::maxEntryBytes)
        big += "a,";
    // Normal entries stand before and after the long one and in a second group, so the loss of a
    // neighbour would show.
    const QByteArray original = "[General]\nsettings.notifyEnabled=false\nforeign=" + big + "\nsettings.windowClose=quit\n"
                                "[video.output]\nautoDownload=false\n";
    // QFile creates the file but not the folders above it.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    // Has to be set before the settings are opened, since the message comes during the open. The
    // test fails if the message never comes; its count of 1 is the single long entry.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] .* held 1 entries")));

    std::unique_ptr<QSettings> settings(scripted ? OutputDefaults::openScriptedSuite() : OutputDefaults::openProgramSettings());

    QVERIFY(settings);
    QCOMPARE(settings->fileName(), path);
    QVERIFY(!settings->contains(QStringLiteral("foreign")));
    QFile kept(path + QStringLiteral(".oversized"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The copy must match byte for byte, with the long value still in it.
    QCOMPARE(kept.readAll(), original);
    if (scripted) {
        // Emptied, as every scripted launch.
        QVERIFY(settings->allKeys().isEmpty());
        return;
    }
    // An ini file has no boolean type, so the value comes back as the text "false".
    QCOMPARE(settings->value(QStringLiteral("video.output/autoDownload")), QVariant(QStringLiteral("false")));
    // QSettings gives keys under [General] no group prefix, so the preferences find both of
    // theirs, one from each side of the removed entry.
    SettingsPrefs prefs(*settings, false);
    QVERIFY(!prefs.notifyEnabled());
    QCOMPARE(prefs.windowClose(), WindowCloseBehavior::Quit);
}

TESSARAN_TEST_MAIN(SettingsPrefsTest)
#include "tst_settings_prefs.moc"
