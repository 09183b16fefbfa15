/*
 * Checks the functions that turn a title, a task id and a URL into a file name and folder, and
 * that tell whether a path stays inside a folder. One part is cleaned by
 * sanitizeFileNameComponent, the suffix comes from outputFileExtension, and outputFileName joins
 * them as title-id.ext within kMaxNameBytes. That limit counts UTF-8 bytes while cuts fall between
 * whole visible characters, which is why emoji, combining marks and Hangul appear so often. The
 * last tests cover the root folder, which depends on the program's arguments, and the check for a
 * file with content.
 */
#include "outputs/DownloadNaming.h"
#include "outputs/FileDownloader.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace DownloadNaming;

namespace {

// Each emoji is also two UTF-16 units in a QString, so emoji(40) has a size() of 80 but takes 160
// bytes. Comparing size() with a byte limit would therefore mislead.
QString emoji(int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QString::fromUcs4(U"\U0001F600", 1); // four bytes in UTF-8
    return s;
}

// Measures in the unit of kMaxNameBytes; QString::size() counts UTF-16 units instead.
qsizetype utf8(const QString &s)
{
    return s.toUtf8().size();
}

} // namespace

// Lets the optional serve as a column type for addColumn and QFETCH. The macro has to stand at
// global scope, outside the namespace above.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestDownloadNaming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Unusable characters become one underscore each, and dots and spaces are stripped from both
    // ends. When nothing is left, or nothing was given, the result is the fixed label in unnamed,
    // so a component is not empty.
    void sanitize_data()
    {
        QTest::addColumn<std::optional<QString>>("input");
        QTest::addColumn<QString>("expected");
        const QString unnamed = QStringLiteral("未标注账号");
        QTest::newRow("absent") << std::optional<QString>() << unnamed;
        QTest::newRow("empty") << std::optional<QString>(QString()) << unnamed;
        QTest::newRow("dots and spaces") << std::optional<QString>(QStringLiteral(" . .. . ")) << unnamed;
        QTest::newRow("dot dot") << std::optional<QString>(QStringLiteral("..")) << unnamed;
        // The ends are stripped and the inner characters replaced: "  ..a/b:c..  " loses its outer
        // spaces and dots to give "a/b:c", then "/" and ":" turn into underscores.
        QTest::newRow("mixed") << std::optional<QString>(QStringLiteral("  ..a/b:c..  ")) << QStringLiteral("a_b_c");
        QTest::newRow("separator") << std::optional<QString>(QStringLiteral("a/b")) << QStringLiteral("a_b");
        // The two leading dots go and the slash becomes an underscore, so a step to the parent
        // folder ends as the plain name "_x".
        QTest::newRow("parent path") << std::optional<QString>(QStringLiteral("../x")) << QStringLiteral("_x");
        QTest::newRow("colon") << std::optional<QString>(QStringLiteral("A:B")) << QStringLiteral("A_B");
        QTest::newRow("forbidden") << std::optional<QString>(QStringLiteral("a\\*?\"<>|b")) << QStringLiteral("a_______b");
        QTest::newRow("controls") << std::optional<QString>(QStringLiteral("a\tb\nc")) << QStringLiteral("a_b_c");
        QTest::newRow("nul") << std::optional<QString>(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"))
                             << QStringLiteral("a_b");
        QTest::newRow("bidi override") << std::optional<QString>(QStringLiteral("a\u202Eb")) << QStringLiteral("a_b");
        QTest::newRow("70 letters") << std::optional<QString>(QString(70, QLatin1Char('x'))) << QString(60, QLatin1Char('x'));
        QTest::newRow("chinese") << std::optional<QString>(QStringLiteral("小王")) << QStringLiteral("小王");
        // Dots and any space character go together, until none is left at an end.
        QTest::newRow("dots and ideographic spaces")
            << std::optional<QString>(QStringLiteral("..\u3000..\u3000..")) << unnamed;
        QTest::newRow("dot, no-break space, dot") << std::optional<QString>(QStringLiteral(".\u00A0.")) << unnamed;
        QTest::newRow("single dot") << std::optional<QString>(QStringLiteral(".")) << unnamed;
        QTest::newRow("hidden name") << std::optional<QString>(QStringLiteral(".profile")) << QStringLiteral("profile");
        QTest::newRow("space before a hidden name")
            << std::optional<QString>(QStringLiteral("\u3000.x.\u2003")) << QStringLiteral("x");
        QTest::newRow("inner dots stay") << std::optional<QString>(QStringLiteral("a..b")) << QStringLiteral("a..b");
        // The cut to 60 characters leaves 59 letters and the dot. Stripping only before the cut
        // would let that dot stay at the end, so the ends have to be stripped after it as well.
        QTest::newRow("dot at the 60 character cut")
            << std::optional<QString>(QString(59, QLatin1Char('x')) + QStringLiteral(". tail")) << QString(59, QLatin1Char('x'));
    }

    void sanitize()
    {
        QFETCH(std::optional<QString>, input);
        QFETCH(QString, expected);
        QCOMPARE(sanitizeFileNameComponent(input), expected);
    }

    // Dots and spaces alternate, so stripping the dots once and then the spaces once would uncover
    // the next pair of dots. Each kind of space gets a row named after its code point, such as
    // U+3000.
    void sanitizeNeverGivesADotName_data()
    {
        QTest::addColumn<QString>("input");
        const QString spaces = QStringLiteral(" \u3000\u00A0\u2003\u2028\t");
        for (const QChar space : spaces) {
            const QString s(space);
            QTest::addRow("U+%04X", unsigned(space.unicode())) << QString(QStringLiteral("..") + s + QStringLiteral("..") + s + QStringLiteral(".."));
        }
        // These are 81 dots, more than the 60 character limit, so a cut alone would still leave a
        // name made of dots.
        QTest::newRow("leading dot after cut") << QStringLiteral(".") + QString(80, QLatin1Char('.'));
    }

    void sanitizeNeverGivesADotName()
    {
        QFETCH(QString, input);
        const QString name = sanitizeFileNameComponent(input);
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
        QVERIFY(name != QStringLiteral(".") && name != QStringLiteral(".."));
    }

    void sanitizeCutsEmojiByBytes()
    {
        // 70 four-byte characters: 60 characters would be 240 bytes, so the
        // name stops at 50 whole characters.
        const QString cut = sanitizeFileNameComponent(emoji(70));
        // 50 emoji are 200 bytes and one more would make 204. Both limits apply to a component,
        // the characters and the bytes, and here the bytes run out first.
        QCOMPARE(cut, emoji(50));
        QVERIFY(utf8(cut) <= kMaxNameBytes);
    }

    // A suffix counts only if it is one to five ASCII letters or digits, and it is given in lower
    // case; in the other cases mp4 is used. The percent-encoded rows show that the test for ASCII
    // is made on the decoded text.
    void extension_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper") << QStringLiteral("https://cdn.example/v/x.MOV") << QStringLiteral("mov");
        // The last dot of the whole URL is in the query, so searching the full string would give
        // "b". Likewise "dot in folder" needs the last path segment alone, or it would give
        // "mov/x".
        QTest::newRow("query") << QStringLiteral("https://cdn.example/v/x.webm?sig=a.b") << QStringLiteral("webm");
        QTest::newRow("none") << QStringLiteral("https://cdn.example/v/x") << QStringLiteral("mp4");
        QTest::newRow("six letters") << QStringLiteral("https://cdn.example/x.abcdef") << QStringLiteral("mp4");
        QTest::newRow("five letters") << QStringLiteral("https://cdn.example/x.abcde") << QStringLiteral("abcde");
        QTest::newRow("hyphen") << QStringLiteral("https://cdn.example/x.m-4") << QStringLiteral("mp4");
        QTest::newRow("hidden name") << QStringLiteral("https://cdn.example/.MOV") << QStringLiteral("mp4");
        QTest::newRow("trailing dot") << QStringLiteral("https://cdn.example/x.") << QStringLiteral("mp4");
        QTest::newRow("empty") << QString() << QStringLiteral("mp4");
        QTest::newRow("not a url") << QStringLiteral("http://[bad") << QStringLiteral("mp4");
        QTest::newRow("dot in folder") << QStringLiteral("https://cdn.example/a.mov/x") << QStringLiteral("mp4");
        QTest::newRow("digits") << QStringLiteral("https://cdn.example/x.Mp4") << QStringLiteral("mp4");
        QTest::newRow("ts") << QStringLiteral("https://cdn.example/x.ts") << QStringLiteral("ts");
        // Letters and digits outside ASCII: each is several bytes.
        QTest::newRow("accented letters") << QStringLiteral("https://cdn.example/x.%C3%A9%C3%A9") << QStringLiteral("mp4");
        QTest::newRow("Chinese letters") << QStringLiteral("https://cdn.example/x.%E8%A7%86%E9%A2%91") << QStringLiteral("mp4");
        QTest::newRow("Arabic-Indic digit") << QStringLiteral("https://cdn.example/x.mp%D9%A4") << QStringLiteral("mp4");
        QTest::newRow("fullwidth letters") << QStringLiteral("https://cdn.example/x.%EF%BD%8D%EF%BD%90") << QStringLiteral("mp4");
        // The letter and its 100 accents are one visible character but 201 bytes, so a limit of
        // five characters would let it through.
        QTest::newRow("letter with 100 marks")
            << QStringLiteral("https://cdn.example/x.a") + QStringLiteral("%CC%81").repeated(100) << QStringLiteral("mp4");
        // A run of Hangul leading consonants is one character of any length.
        QTest::newRow("one long Hangul character")
            << QStringLiteral("https://cdn.example/x.") + QStringLiteral("%E1%84%80").repeated(80) << QStringLiteral("mp4");
    }

    void extension()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(outputFileExtension(url), expected);
    }

    // Title and id are cleaned separately and joined with a hyphen. A title has a tighter limit
    // than the 60 characters of a plain component: 50 letters come out as 40.
    void fileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("taskId");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString mov = QStringLiteral("https://cdn.example/v/x.MOV");
        QTest::newRow("separator") << QStringLiteral("a/b") << QStringLiteral("t1") << mov << QStringLiteral("a_b-t1.mov");
        QTest::newRow("empty title") << QString() << QStringLiteral("t1") << mov << QStringLiteral("成片-t1.mov");
        // The label for an unnamed account would say nothing as a title, so a title that equals it
        // gets the same replacement as an empty one. An id keeps the label, as the row "dot dot
        // id" shows.
        QTest::newRow("unnamed title") << QStringLiteral("未标注账号") << QStringLiteral("t1") << mov
                                       << QStringLiteral("成片-t1.mov");
        QTest::newRow("parent title") << QStringLiteral("../x") << QStringLiteral("t1") << mov << QStringLiteral("_x-t1.mov");
        QTest::newRow("50 characters") << QString(50, QLatin1Char('a')) << QStringLiteral("t1") << mov
                                       << QString(40, QLatin1Char('a')) + QStringLiteral("-t1.mov");
        QTest::newRow("dot dot id") << QStringLiteral("x") << QStringLiteral("..") << mov << QStringLiteral("x-未标注账号.mov");
        QTest::newRow("slash id") << QStringLiteral("x") << QStringLiteral("a/b") << mov << QStringLiteral("x-a_b.mov");
    }

    void fileName()
    {
        QFETCH(QString, title);
        QFETCH(QString, taskId);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(outputFileName(title, taskId, url), expected);
    }

    void fileNameByteCap()
    {
        const QString url = QStringLiteral("https://cdn.example/x.mp4");
        // Title alone long: 40 emoji (160 bytes) + "-t1.mp4" fits.
        QCOMPARE(outputFileName(emoji(70), QStringLiteral("t1"), url), emoji(40) + QStringLiteral("-t1.mp4"));

        // Title and task id long: the title gives way first and keeps a
        // short head; the task id is then cut at a character, and the
        // "-<id>.mp4" tail stays.
        const QString both = outputFileName(emoji(70), emoji(70), url);
        QVERIFY2(utf8(both) <= kMaxNameBytes, qPrintable(QString::number(utf8(both))));
        QVERIFY(both.endsWith(QStringLiteral(".mp4")));
        // chopped(4) takes off ".mp4". Splitting at the hyphen is then clear, because neither run
        // of emoji contains one.
        const QStringList parts = both.chopped(4).split(QLatin1Char('-'));
        QCOMPARE(parts.size(), 2);
        QVERIFY(!parts.at(0).isEmpty());
        QVERIFY(emoji(70).startsWith(parts.at(0)));
        QVERIFY(emoji(70).startsWith(parts.at(1)));
        QVERIFY(parts.at(1).size() > parts.at(0).size());
        // No character is split.
        QCOMPARE(QString::fromUtf8(both.toUtf8()), both);
        // All the emoji are alike, so the startsWith checks would also accept a part ending in
        // half a surrogate pair. Such a half does not survive the conversion to UTF-8, which the
        // round trip reveals.
        QVERIFY(!both.contains(QChar::ReplacementCharacter));

        // A long title with a short id: the title is cut to what fits.
        const QString id = QString(55, QLatin1Char('i'));
        // With the title at its 40 emoji the name would be 160 + 1 + 55 + 4 = 220 bytes. The id is
        // all ASCII and below 60 characters, so it has to come out whole and the title alone gives
        // way.
        const QString titleCut = outputFileName(emoji(70), id, url);
        QVERIFY(utf8(titleCut) <= kMaxNameBytes);
        QVERIFY(titleCut.endsWith(QLatin1Char('-') + id + QStringLiteral(".mp4")));
    }

    void fileNameByteCapHoldsForAnyURL_data()
    {
        QTest::addColumn<QString>("url");
        // Five characters: three runs of 60 Hangul leading consonants (180
        // bytes each) with a letter between them.
        const QString run = QStringLiteral("%E1%84%80").repeated(60);
        // Three runs of 180 bytes and two letters make 542 bytes. A suffix like this would break
        // the limit by itself, however short the title and id were cut.
        QTest::newRow("five characters, 542 bytes")
            << QStringLiteral("https://cdn.example/x.") + run + QLatin1Char('a') + run + QLatin1Char('a') + run;
        QTest::newRow("five accented letters") << QStringLiteral("https://cdn.example/x.") + QStringLiteral("%C3%A9").repeated(5);
        QTest::newRow("five ASCII letters") << QStringLiteral("https://cdn.example/x.abcde");
    }

    void fileNameByteCapHoldsForAnyURL()
    {
        QFETCH(QString, url);
        const QString name = outputFileName(emoji(70), emoji(70), url);
        QVERIFY2(utf8(name) <= kMaxNameBytes, qPrintable(QString::number(utf8(name))));
        QVERIFY(!name.startsWith(QLatin1Char('.')));
        // The suffix is measured in bytes, not characters: five accented letters would be 10 bytes
        // and must have been replaced, while "abcde" just fits.
        const QString ext = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
        QVERIFY2(utf8(ext) >= 1 && utf8(ext) <= 5, qPrintable(ext));
    }

    void cutToBytes()
    {
        QCOMPARE(cutToUtf8Bytes(QStringLiteral("abc"), 2), QStringLiteral("ab"));
        // Seven bytes hold one emoji of four; the three bytes left over cannot take a second, so
        // they stay unused.
        QCOMPARE(cutToUtf8Bytes(emoji(3), 7), emoji(1));
        QCOMPARE(cutToUtf8Bytes(emoji(3), 0), QString());
        // A family emoji is one character of 25 bytes: never split.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        // Four emoji of 4 bytes and three joiners of 3 bytes make the 25. With 24 the first
        // character does not fit and nothing is returned; with 25 it fits exactly and the "x" is
        // dropped.
        QCOMPARE(cutToUtf8Bytes(family + QStringLiteral("x"), 24), QString());
        QCOMPARE(cutToUtf8Bytes(family + QStringLiteral("x"), 25), family);
    }

    // Five minutes past midnight and one minute before it fall on the same day. Formatting the
    // time in UTC would move the first to the day before in zones east of it, and the second to
    // the day after in zones far enough west.
    void dayFolder()
    {
        QCOMPARE(outputDayFolderName(QDateTime(QDate(2025, 3, 1), QTime(0, 5))), QStringLiteral("2025-03-01"));
        QCOMPARE(outputDayFolderName(QDateTime(QDate(2025, 3, 1), QTime(23, 59))), QStringLiteral("2025-03-01"));
    }

    // The path is compared after "." and ".." are resolved, and the match has to end at a
    // separator: "Quellit2" begins with the folder's text but is a sibling. The folder itself does
    // not count as inside, and neither does a relative path.
    void insideFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("child") << QStringLiteral("/r/Quellit") << QStringLiteral("/r/Quellit/a/b.mp4") << true;
        QTest::newRow("trailing slash") << QStringLiteral("/r/Quellit/") << QStringLiteral("/r/Quellit/b.mp4") << true;
        QTest::newRow("escape") << QStringLiteral("/r/Quellit") << QStringLiteral("/r/Quellit/../x.mp4") << false;
        QTest::newRow("sibling prefix") << QStringLiteral("/r/Quellit") << QStringLiteral("/r/Quellit2/x.mp4") << false;
        QTest::newRow("itself") << QStringLiteral("/r/Quellit") << QStringLiteral("/r/Quellit/.") << false;
        QTest::newRow("relative") << QStringLiteral("/r") << QStringLiteral("r/x") << false;
        // The root already ends in a slash. Adding another would give "//", which "/x" does not
        // start with, so this case needs its own care.
        QTest::newRow("root folder") << QStringLiteral("/") << QStringLiteral("/x") << true;
    }

    void insideFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QCOMPARE(isInsideFolder(folder, path), inside);
    }

    void rootFolders()
    {
        // An absent root becomes an empty string here, which then fails the endsWith check below
        // instead of being dereferenced.
        const QString scripted = outputsRootPath({QStringLiteral("-uiTestMockLogin")}).value_or(QString());
        QVERIFY(scripted.endsWith(QStringLiteral("/tessaran-uitest-outputs/Quellit")));
        // Inside this user's private (0700) temporary folder.
        const QString privateFolder = scripted.chopped(QStringLiteral("/tessaran-uitest-outputs/Quellit").size());
        // What remains after the two fixed folder names are taken off is the private folder, which
        // must already exist. None of the read or write bits for group and others may be set on
        // it.
        QFileInfo info(privateFolder);
        QVERIFY(info.isDir());
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther | QFile::WriteGroup),
                 QFile::Permissions());
        QVERIFY(!QDir::cleanPath(scripted).startsWith(QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/tessaran-uitest")));

        const QString normal = outputsRootPath({}).value_or(QString());
        QVERIFY(normal.endsWith(QStringLiteral("/Quellit")));
        QVERIFY(QDir::isAbsolutePath(normal));
    }

    // The scripted run's folder lies only inside the private folder the
    // check gives; without one there is none (never the unchecked path of
    // the shared temporary folder).
    void scriptedRootNeedsThePrivateFolder_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<QString>>("privateFolder");
        QTest::addColumn<std::optional<QString>>("root");
        const QStringList scripted{QStringLiteral("-uiTestMockLogin")};
        // The flag stands last, behind another option and its value, so it has to be found at any
        // position.
        const QStringList scriptedLater{QStringLiteral("-uiTestMockDelayMs"), QStringLiteral("200"),
                                        QStringLiteral("-uiTestMockLogin")};
        const std::optional<QString> none;
        const std::optional<QString> mine(QStringLiteral("/run/private/me"));
        QTest::newRow("scripted, no private folder") << scripted << none << none;
        QTest::newRow("scripted among others, no private folder") << scriptedLater << none << none;
        QTest::newRow("scripted, private folder")
            << scripted << mine << std::optional<QString>(QStringLiteral("/run/private/me/tessaran-uitest-outputs/Quellit"));
    }

    void scriptedRootNeedsThePrivateFolder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<QString>, privateFolder);
        QFETCH(std::optional<QString>, root);
        // Stands in for the real check of the private folder, so the outcome depends on the row
        // and not on the machine.
        const auto folder = [privateFolder] { return privateFolder; };
        QCOMPARE(outputsRootPath(arguments, folder), root);
        QCOMPARE(usableOutputsRoot(arguments, folder), root);
        // A normal run never asks for it.
        QVERIFY(outputsRootPath({}, folder).has_value());
    }

    void content()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("e"));
        const QString full = dir.filePath(QStringLiteral("f"));
        // The temporary QFile creates a file of zero bytes and closes it at the end of the
        // statement.
        QFile(empty).open(QIODevice::WriteOnly);
        QFile f(full);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The written byte may still be in QFile's buffer; without the close the file could look
        // empty to the check below.
        f.close();
        QVERIFY(!fileHasContent(empty));
        QVERIFY(fileHasContent(full));
        QVERIFY(!fileHasContent(dir.filePath(QStringLiteral("missing"))));
        // A directory may report a size above zero, so the size alone is not enough to call it a
        // file with content.
        QVERIFY(!fileHasContent(dir.path()));
    }
};

TESSARAN_TEST_MAIN(TestDownloadNaming)
#include "tst_downloadnaming.moc"
