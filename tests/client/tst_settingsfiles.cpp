/*
 * Tests that SettingsFiles::check cuts oversized entries out of a settings file, keeps a
 * byte-for-byte copy beside it and leaves files it has no reason to cut unchanged. Most cases
 * build a file from kBefore, a middle part under test and kAfter, run the check, then look at the
 * returned count and copy name. The result is also read back through QSettings, since the
 * program's own values must survive as that class sees them. The last two cases use a
 * SettingsSandbox instead and cover which files belong to a name and the guard that checks them at
 * most once in a process.
 */
#include "client/SettingsFiles.h"
#include "support/SettingsSandbox.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A value of about size bytes that QSettings reads slowly: a list of many
// short items.
QByteArray slowValue(qsizetype size)
{
    QByteArray out;
    // The loop adds two bytes at a time, so an odd size is passed by one: 5 gives 6 bytes. The
    // spare two bytes keep the buffer from growing again.
    out.reserve(size + 2);
    while (out.size() < size)
        out += "a,";
    return out;
}

// Lines of lineBytes each, size bytes in all, each ended by `ending`.
QByteArray linesOf(qsizetype size, qsizetype lineBytes, const QByteArray &ending)
{
    QByteArray out;
    // Whole lines only, so the result ends with the ending and may run past size: 250 bytes of
    // 100-byte lines ended by a line feed give three lines, 303 bytes.
    while (out.size() < size)
        out += QByteArray(lineBytes, 'x') + ending;
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates missing parent folders first, because some cases write into folders that do not
    // exist yet. A short write counts as failure, and the file is closed on return, before a check
    // reads it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so comparing it with non-empty original bytes
    // still fails the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the program keeps in its settings, around whatever is tried.
const QByteArray kBefore = "[General]\nnotify=false\nwindowClose=quit\n";
// The doubled backslashes put the escapes themselves into the file. QSettings decodes \x89c6\x9891
// to the two characters expected in kProgramValues.
const QByteArray kAfter = "[video.output]\nautoDownload=false\nrootPath=/home/u/\\x89c6\\x9891\n";

using Values = QMap<QString, QVariant>;

// Keys under [General] carry no group prefix in QSettings, the others do. Values read from an INI
// file come back as text, hence the string "false" and not a bool.
const Values kProgramValues{{QStringLiteral("notify"), QStringLiteral("false")},
                            {QStringLiteral("windowClose"), QStringLiteral("quit")},
                            {QStringLiteral("video.output/autoDownload"), QStringLiteral("false")},
                            {QStringLiteral("video.output/rootPath"), QStringLiteral("/home/u/视频")}};

} // namespace

// QTest runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// its namesake.
class SettingsFilesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oversizedEntriesAreSetAside_data()
    {
        QTest::addColumn<QByteArray>("middle");
        QTest::addColumn<int>("setAside");
        QTest::addColumn<QStringList>("gone");
        // Four times the bound, so each big entry is clearly over it whatever its key or line
        // endings add.
        const qsizetype big = 4 * SettingsFiles::maxEntryBytes;
        QTest::newRow("long value") << "big=" + slowValue(big) + "\n" << 1 << QStringList{"big"};
        QTest::newRow("long value, last line without a break") << "big=" + slowValue(big) << 1 << QStringList{"big"};
        // Each line is short, but a line break inside quotes does not end a value, so all of it
        // must count as one entry. The key also follows the closing quote and must survive.
        QTest::newRow("quoted over many short lines")
            << "big=\"" + linesOf(big, 100, "\n") + "\"\nalso=1\n" << 1 << QStringList{"big"};
        // A backslash before a line break carries the value on, here with a two-byte CRLF break.
        // The entry ends only after "end".
        QTest::newRow("continued by backslashes")
            << "big=" + linesOf(big, 100, "\\\r\n") + "end\r\nalso=1\r\n" << 1 << QStringList{"big"};
        // A comment counts as an entry set aside, though no key disappears with it.
        QTest::newRow("long comment") << "; " + QByteArray(big, 'c') + "\nalso=1\n" << 1 << QStringList{};
        QTest::newRow("comment after a long value")
            << "big=" + QByteArray(big, 'v') + " ; note\nalso=1\n" << 1 << QStringList{"big"};
        // Two are counted: the header and foreign. Dropping the header alone would move foreign
        // into [General], where the key would then be found.
        QTest::newRow("long group header and its keys")
            << "[" + QByteArray(big, 'g') + "]\nforeign=1\n\n" << 2 << QStringList{"foreign"};
        QTest::newRow("several") << "big=" + slowValue(big) + "\nalso=1\nmore=" + slowValue(big) + "\n" << 2
                                 << QStringList{"big", "more"};
    }

    void oversizedEntriesAreSetAside()
    {
        QFETCH(QByteArray, middle);
        QFETCH(int, setAside);
        QFETCH(QStringList, gone);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        // The header again after the middle: the program's group goes on.
        const QByteArray original = kBefore + middle + "\n" + kAfter;
        QVERIFY(writeFile(path, original));
        // Owner-only rights differ from what a new file usually gets, so the comparison below
        // shows it if just one of the two files keeps them.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // QTest fails the test if an announced message does not arrive, so this must come before
        // the check and also pins the count in the warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] .*settings\\.conf held %1 entries")
                                                                   .arg(setAside)));

        const SettingsFiles::Checked checked = SettingsFiles::check(path);

        QCOMPARE(checked.entriesSetAside, setAside);
        QCOMPARE(checked.keptCopy, path + QStringLiteral(".oversized"));
        QCOMPARE(readFile(checked.keptCopy), original);
        // All that is left is the program's few lines and at most a short neighbour, far below
        // 1024 bytes.
        QVERIFY(QFileInfo(path).size() < 1024);
        QCOMPARE(QFileInfo(path).permissions(), QFileInfo(checked.keptCopy).permissions());
        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.status(), QSettings::NoError);
        for (auto it = kProgramValues.cbegin(); it != kProgramValues.cend(); ++it)
            QCOMPARE(settings.value(it.key()), it.value());
        for (const QString &key : std::as_const(gone))
            QVERIFY2(!settings.contains(key), qPrintable(key));
        // A short entry next to an oversized one must not be taken along with it.
        if (middle.contains("also="))
            QCOMPARE(settings.value(QStringLiteral("also")), QVariant(QStringLiteral("1")));
        // Nothing more to do the next time.
        const SettingsFiles::Checked again = SettingsFiles::check(path);
        QCOMPARE(again.entriesSetAside, 0);
        QVERIFY(again.keptCopy.isEmpty());
    }

    // Entries no longer than a program might write, but so many that the
    // file is far longer than the program's: the longest go until the file
    // is within its bound; the program's short values stay.
    void theLongestGoUntilTheFileFits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        QByteArray middle;
        // 30 values of 50000 bytes and one of 60000 make about 1.56 million bytes. Setting aside
        // the longest and ten others leaves 20, about 1 million, which fits; 21 would not.
        for (int i = 0; i < 30; ++i)
            middle += "f" + QByteArray::number(i) + "=" + QByteArray(50000, 'v') + "\n";
        middle += "longest=" + QByteArray(60000, 'w') + "\n";
        QVERIFY(writeFile(path, kBefore + middle + kAfter));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] .*held 11 entries")));

        const SettingsFiles::Checked checked = SettingsFiles::check(path);

        QCOMPARE(checked.entriesSetAside, 11);
        QVERIFY(QFileInfo(path).size() <= SettingsFiles::maxFileBytes);
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = kProgramValues.cbegin(); it != kProgramValues.cend(); ++it)
            QCOMPARE(settings.value(it.key()), it.value());
        QVERIFY(!settings.contains(QStringLiteral("longest")));
        // childKeys counts only keys without a group: notify and windowClose, plus the 20
        // remaining f entries.
        QCOMPARE(settings.childKeys().size(), 2 + 20);
    }

    // Many entries of the length the program writes (records of its own,
    // a folder path each) make a file longer than the bound: none of them
    // is set aside, and the file is left as it is.
    void theProgramsOwnEntriesAlwaysStay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        QByteArray middle = "[records]\n";
        // Each record is roughly 140 bytes, so 9000 of them come to about 1.26 million. The keys
        // run from 100000 to 108999, and i % 7 varies the message from 40 to 46 bytes.
        for (int i = 0; i < 9000; ++i)
            middle += QByteArray::number(100000 + i) + "=\"{\\\"tpa_id\\\":7,\\\"batch_id\\\":0,\\\"lost_at\\\":"
                      "\\\"2026-12-17T10:00:00.000Z\\\",\\\"message\\\":\\\"" + QByteArray(40 + i % 7, 'm') + "\\\"}\"\n";
        // By far the longest entry here, so it would be the first to go if length alone decided.
        middle += "folder=" + QByteArray(4000, 'p') + "\n";
        QVERIFY(writeFile(path, kBefore + middle + kAfter));
        // Without this the case would prove nothing, as a file within the bound is left alone
        // anyway.
        QVERIFY(QFileInfo(path).size() > SettingsFiles::maxFileBytes);
        const QByteArray before = readFile(path);

        const SettingsFiles::Checked checked = SettingsFiles::check(path);

        QCOMPARE(checked.entriesSetAside, 0);
        QVERIFY(checked.keptCopy.isEmpty());
        QCOMPARE(readFile(path), before);
        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("records/folder")).toByteArray().size(), 4000);
    }

    void ordinaryFilesAreLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("middle");
        QTest::newRow("short") << QByteArray("a=1\n");
        // Every line has the same key, about 14,000 times over. The unchanged bytes expected below
        // mean that repeated keys are not merged either.
        QTest::newRow("many short entries") << linesOf(600 * 1024, 40, "=1\n");
        // "a=" and the value together are exactly maxEntryBytes. An entry at the bound stays, and
        // its line break does not count towards it.
        QTest::newRow("entries just within the bound")
            << "a=" + QByteArray(SettingsFiles::maxEntryBytes - 2, 'v') + "\nb=" + QByteArray(SettingsFiles::maxEntryBytes - 2, 'v') + "\n";
    }

    void ordinaryFilesAreLeftAlone()
    {
        QFETCH(QByteArray, middle);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        const QByteArray original = kBefore + middle + kAfter;
        QVERIFY(writeFile(path, original));
        const SettingsFiles::Checked checked = SettingsFiles::check(path);
        QCOMPARE(checked.entriesSetAside, 0);
        QVERIFY(checked.keptCopy.isEmpty());
        QCOMPARE(readFile(path), original);
        // Neither a copy nor another visible file may be left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.conf")});
        QVERIFY(SettingsFiles::check(dir.filePath(QStringLiteral("missing.conf"))).keptCopy.isEmpty());
    }

    // A copy kept earlier stays as it is; the new one takes a free name.
    void anEarlierCopyIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        QVERIFY(writeFile(path + QStringLiteral(".oversized"), "earlier"));
        QVERIFY(writeFile(path + QStringLiteral(".oversized.1"), "earlier too"));
        const QByteArray original = kBefore + "big=" + slowValue(2 * SettingsFiles::maxEntryBytes) + "\n" + kAfter;
        QVERIFY(writeFile(path, original));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] ")));
        const SettingsFiles::Checked checked = SettingsFiles::check(path);
        // The plain name and .1 are taken, so the next number is used.
        QCOMPARE(checked.keptCopy, path + QStringLiteral(".oversized.2"));
        QCOMPARE(readFile(checked.keptCopy), original);
        QCOMPARE(readFile(path + QStringLiteral(".oversized")), QByteArray("earlier"));
        QCOMPARE(readFile(path + QStringLiteral(".oversized.1")), QByteArray("earlier too"));
    }

    // A file that cannot be written again is left to QSettings, and said.
    void aFileThatCannotBeRewrittenStays()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("locked"));
        const QString path = folder + QStringLiteral("/settings.conf");
        const QByteArray original = kBefore + "big=" + slowValue(2 * SettingsFiles::maxEntryBytes) + "\n" + kAfter;
        QVERIFY(writeFile(path, original));
        // Without write permission on the folder no new file can be made in it, while the settings
        // file itself can still be read.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        // Declared after dir and so run before dir is destroyed, which lets the temporary folder
        // be removed. It also runs when a check or the skip below leaves the test early.
        const auto unlock = qScopeGuard([&folder] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (QFileInfo(folder).isWritable())
            QSKIP("the folder stays writable (run as root)");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] .*could not be set aside")));
        const SettingsFiles::Checked checked = SettingsFiles::check(path);
        QCOMPARE(checked.entriesSetAside, 0);
        QVERIFY(checked.keptCopy.isEmpty());
        // With no copy kept, the oversized entry must still be in the file, or it would be lost.
        QCOMPARE(readFile(path), original);
    }

    // The files QSettings reads for a name, in the sandbox's folders.
    void filesOfANameAreThoseQSettingsReads()
    {
        SettingsSandbox sandbox;
        QVERIFY(sandbox.isValid());
        const QString user = sandbox.path();
        const QString system = sandbox.path() + QStringLiteral("/system");
        // The order is that of QSettings' lookup: the user's application file, the user's
        // organization file, then the same two for the system.
        QCOMPARE(SettingsFiles::filesOf(QSettings::NativeFormat, QStringLiteral("cc.vusk"), QStringLiteral("TessaranDesktop")),
                 (QStringList{user + QStringLiteral("/cc.vusk/TessaranDesktop.conf"), user + QStringLiteral("/cc.vusk.conf"),
                              system + QStringLiteral("/cc.vusk/TessaranDesktop.conf"), system + QStringLiteral("/cc.vusk.conf")}));
        // Without an application name only the organization's files remain.
        QCOMPARE(SettingsFiles::filesOf(QSettings::IniFormat, QStringLiteral("suite"), QString()),
                 (QStringList{user + QStringLiteral("/suite.ini"), system + QStringLiteral("/suite.ini")}));
        // The application's file is the one QSettings writes.
        QCOMPARE(SettingsFiles::filesOf(QSettings::IniFormat, QStringLiteral("cc.vusk"), QStringLiteral("TessaranDesktop")).first(),
                 sandbox.filePath());
    }

    // Both of the user's files are checked, each once in the process.
    void guardChecksEachFileOnce()
    {
        SettingsSandbox sandbox;
        const QStringList files =
            SettingsFiles::filesOf(QSettings::IniFormat, QStringLiteral("cc.vusk"), QStringLiteral("TessaranDesktop"));
        const QByteArray original = kBefore + "big=" + slowValue(2 * SettingsFiles::maxEntryBytes) + "\n" + kAfter;
        QVERIFY(writeFile(files[0], original));
        QVERIFY(writeFile(files[1], original));
        // One warning is expected for each file, told apart by file name.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] .*TessaranDesktop\\.ini held 1 entries")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] .*cc\\.vusk\\.ini held 1 entries")));
        SettingsFiles::guardDefault();
        QVERIFY(QFileInfo::exists(files[0] + QStringLiteral(".oversized")));
        QVERIFY(QFileInfo::exists(files[1] + QStringLiteral(".oversized")));
        // Opened after the guard, so that it reads the shortened files.
        const auto settings = sandbox.settings();
        QCOMPARE(settings->value(QStringLiteral("windowClose")), QVariant(QStringLiteral("quit")));
        QVERIFY(!settings->contains(QStringLiteral("big")));

        // Not again: the second guard reads nothing.
        QVERIFY(writeFile(files[0], original));
        // No warning is announced this time, and the oversized entry put back above must still be
        // there afterwards.
        SettingsFiles::guardDefault();
        QCOMPARE(readFile(files[0]), original);
    }
};

// The moc output is included after the class because Q_OBJECT is used in a .cpp file and the
// generated code needs the full class definition.
TESSARAN_TEST_MAIN(SettingsFilesTest)
#include "tst_settingsfiles.moc"
