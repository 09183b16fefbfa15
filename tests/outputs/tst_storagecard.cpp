/*
 * Drives the storage card of the settings sheet from both ends: clicks on its controls must reach
 * the output store and the settings behind it, and a change in the store must come back to the
 * card. Tests that open a sheet build a Fixture of their own, lay a SettingsPrefs over its
 * settings and find the controls by object name, so those names are part of what is tested. The
 * folder chooser is passed in as a callback, so a click on the change button is answered without a
 * dialog. The remaining cases cover a sheet with no store, a store destroyed under an open sheet,
 * and a store given to the settings button between two sheets.
 */
#include "shell/SettingsEntry.h"
#include "shell/SettingsPrefs.h"
#include "shell/SettingsView.h"
#include "shell/SidebarWidgets.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "OutputsBackend.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

using namespace OutputsTest;

namespace {

// Cards are the direct children of the scrolled widget, while labels are searched for at any depth
// inside each one. "First" follows child order, not screen position. A child without a label is
// skipped, so index 0 is the first child that has one.
QStringList cardTitles(SettingsView &sheet)
{
    // The first label of each card, top to bottom.
    QStringList titles;
    auto *scroll = findByName<QScrollArea>(&sheet, QStringLiteral("settings.scroll"));
    const auto cards = scroll->widget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *card : cards) {
        const auto labels = card->findChildren<QLabel *>();
        if (!labels.isEmpty())
            titles.append(labels.first()->text());
    }
    return titles;
}

// Every key the settings hold, with its value.
QVariantMap contents(QSettings &settings)
{
    // A map compares by key and value, so two snapshots are equal only if no key was added,
    // removed or changed.
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

class TestStorageCard : public QObject
{
    Q_OBJECT

private:
    // The sheet gets a plain pointer to the store and the fixture keeps ownership, which lets a
    // test destroy the store while the sheet lives. Callers declare the fixture, the prefs and
    // whatever the callback captures before the sheet, so that the sheet is destroyed first.
    std::unique_ptr<SettingsView> makeSheet(Fixture &f, SettingsPrefs &prefs, std::function<std::optional<QString>()> pick)
    {
        SettingsView::Context context;
        context.pickFolder = std::move(pick);
        auto sheet = std::make_unique<SettingsView>(prefs, std::nullopt, std::nullopt, AppVersionInfo::from("1", "1"),
                                                    std::move(context), f.store.get());
        sheet->show();
        return sheet;
    }

private Q_SLOTS:
    void absentWithoutAStore()
    {
        Fixture f;
        SettingsPrefs prefs(*f.settings, false);
        SettingsView sheet(prefs, std::nullopt, std::nullopt, AppVersionInfo::from("1", "1"), SettingsView::Context{});
        // value(0) gives an empty string for an empty list, so a sheet without cards fails the
        // comparison instead of stopping on a bad index.
        QCOMPARE(cardTitles(sheet).value(0), QStringLiteral("通知与后台"));
        for (const char *id : {"settings.dir", "settings.dir.change", "settings.autodl", "settings.groupbyaccount"})
            QVERIFY(sheet.findChildren<QWidget *>(QString::fromLatin1(id)).isEmpty());
    }

    void switchesAndLayout()
    {
        Fixture f;
        SettingsPrefs prefs(*f.settings, false);
        auto sheet = makeSheet(f, prefs, {});
        QCOMPARE(cardTitles(*sheet).value(0), QStringLiteral("存储与下载"));
        auto *dir = findByName<ElidedLabel>(sheet.get(), QStringLiteral("settings.dir"));
        auto *autodl = findByName<SettingsSwitch>(sheet.get(), QStringLiteral("settings.autodl"));
        auto *group = findByName<SettingsSwitch>(sheet.get(), QStringLiteral("settings.groupbyaccount"));
        QVERIFY(dir && autodl && group);
        QCOMPARE(dir->fullText(), f.store->folderLayoutText());
        // Grouping starts switched on, so both placeholders are shown and the first click below
        // turns it off.
        QVERIFY(dir->fullText().endsWith(QStringLiteral("/〈完成日期〉/〈账号名〉/")));
        QCOMPARE(dir->accessibleDescription(), dir->fullText());
        QCOMPARE(autodl->accessibleDescription(), QStringLiteral("开"));

        // Grouping off: the shorter text; on again: the longer one.
        group->click();
        QVERIFY(!f.store->groupByAccount());
        QCOMPARE(group->accessibleDescription(), QStringLiteral("关"));
        // The home directory is shortened to a tilde: with home /home/u and root /home/u/out, the
        // label reads ~/out/ with grouping off and ~/out/〈完成日期〉/〈账号名〉/ with it on.
        const QString shown = OutputStore::abbreviatedHomePath(f.store->root(), QDir::cleanPath(QDir::homePath()));
        QVERIFY(shown.startsWith(QLatin1Char('~')));
        QCOMPARE(dir->fullText(), shown + QStringLiteral("/"));
        QCOMPARE(f.settings->value(OutputStore::groupByAccountKey).toBool(), false);
        group->click();
        QCOMPARE(dir->fullText(), shown + QStringLiteral("/〈完成日期〉/〈账号名〉/"));

        autodl->click();
        QVERIFY(!f.store->autoDownload());
        QCOMPARE(autodl->accessibleDescription(), QStringLiteral("关"));
        // A change made elsewhere shows too.
        f.store->setAutoDownload(true);
        // No event loop turn lies between the setter and this check, so the switch must follow
        // within the call itself.
        QCOMPARE(autodl->accessibleDescription(), QStringLiteral("开"));
    }

    void changingTheFolder()
    {
        Fixture f;
        SettingsPrefs prefs(*f.settings, false);
        // Captured by reference, so assigning it between clicks sets the chooser's next reply.
        // Empty stands for a cancelled choice.
        std::optional<QString> answer;
        int asked = 0;
        auto sheet = makeSheet(f, prefs, [&] {
            ++asked;
            return answer;
        });
        const QString before = f.store->root();
        auto *change = findByName<QAbstractButton>(sheet.get(), QStringLiteral("settings.dir.change"));
        QCOMPARE(change->text(), QStringLiteral("更改"));
        // Cancelled: nothing changes.
        change->click();
        // Shows that the chooser ran, so the unchanged root below comes from the cancel and not
        // from a dead button.
        QCOMPARE(asked, 1);
        QCOMPARE(f.store->root(), before);
        // An invalid QVariant means the key is absent, not stored as an empty path.
        QCOMPARE(f.settings->value(OutputStore::rootPathKey), QVariant());
        // A folder chosen: stored and shown.
        answer = f.root.path() + QStringLiteral("/picked/");
        change->click();
        // The trailing slash is dropped: a choice of <root>/picked/ is kept as <root>/picked.
        QCOMPARE(f.store->root(), f.root.path() + QStringLiteral("/picked"));
        QCOMPARE(f.settings->value(OutputStore::rootPathKey).toString(), f.root.path() + QStringLiteral("/picked"));
        QCOMPARE(findByName<ElidedLabel>(sheet.get(), QStringLiteral("settings.dir"))->fullText(),
                 f.store->folderLayoutText());
    }

    // The store goes while the sheet is open: the storage card's controls
    // still answer and touch nothing. The chooser runs, but the folder it
    // gives goes nowhere; the switches keep what they showed; no setting is
    // written.
    void storeGoneWhileTheSheetIsOpen()
    {
        Fixture f;
        SettingsPrefs prefs(*f.settings, false);
        int asked = 0;
        auto sheet = makeSheet(f, prefs, [&asked] {
            ++asked;
            return std::optional<QString>(QStringLiteral("/tmp/x"));
        });
        auto *dir = findByName<ElidedLabel>(sheet.get(), QStringLiteral("settings.dir"));
        auto *change = findByName<QAbstractButton>(sheet.get(), QStringLiteral("settings.dir.change"));
        auto *autodl = findByName<SettingsSwitch>(sheet.get(), QStringLiteral("settings.autodl"));
        auto *group = findByName<SettingsSwitch>(sheet.get(), QStringLiteral("settings.groupbyaccount"));
        QVERIFY(dir && change && autodl && group);
        const QString shownFolder = dir->fullText();
        // Both switches must start on, or the checks at the end could not tell a kept value from a
        // flipped one.
        QVERIFY(autodl->value());
        QVERIFY(group->value());

        f.store.reset();
        // Work posted by the store's end runs before the snapshot, so its writes cannot be
        // mistaken for writes caused by the clicks.
        Settle::runPending();
        const QVariantMap written = contents(*f.settings);
        change->click();
        autodl->click();
        group->click();
        // Gives writes or label updates posted by the clicks a chance to happen before the
        // comparisons.
        Settle::runPending();
        QCOMPARE(asked, 1);
        QCOMPARE(contents(*f.settings), written);
        QCOMPARE(f.settings->value(OutputStore::rootPathKey), QVariant());
        QCOMPARE(dir->fullText(), shownFolder);
        QVERIFY(autodl->value());
        QVERIFY(group->value());
        QCOMPARE(autodl->accessibleDescription(), QStringLiteral("开"));
    }

    void folderChooser()
    {
        // Made without a parent, so the test has to delete the dialog itself.
        std::unique_ptr<QFileDialog> dialog(SettingsView::makeFolderDialog(nullptr));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("选择"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择成片下载目录"));
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    }

    void theGearHandsTheStoreOn()
    {
        Fixture f;
        SettingsPrefs prefs(*f.settings, false);
        SettingsEntry entry(prefs, {});
        entry.click();
        QVERIFY(entry.sheet());
        QVERIFY(entry.sheet()->findChildren<QWidget *>(QStringLiteral("settings.dir")).isEmpty());
        entry.sheet()->reject();
        // The entry may let go of its sheet only after events have run, so this polls. The next
        // click must open a new sheet, since the check after it expects the card that the first
        // one lacked.
        QTRY_VERIFY(!entry.sheet());
        entry.setOutput(f.store.get());
        entry.click();
        QVERIFY(entry.sheet());
        QVERIFY(findByName(entry.sheet(), QStringLiteral("settings.dir")));
        entry.sheet()->reject();
        QTRY_VERIFY(!entry.sheet());
    }
};

TESSARAN_TEST_MAIN(TestStorageCard)
#include "tst_storagecard.moc"
