/*
 * Checks, mostly from tables, the functions and small value types that turn counts, dates, server
 * messages and errors into text for a user, and the cuts that keep such text to whole characters.
 * A slot ending in _data fills a table, and QTest then runs its namesake once for each row, which
 * fetches its values by column name. The date rows assume a local time of UTC+8, which
 * initTestCase checks before the other slots run. The two tests that change the process-wide
 * default locale put it back before they compare, so a failure there does not reach the tests
 * after them.
 */
#include "support/TestMain.h"

#include "BuildConfig.h"
#include "accounts/SubscriptionStatus.h"
#include "client/APIError.h"
#include "client/AppVersionInfo.h"
#include "client/DateFormat.h"
#include "client/Graphemes.h"
#include "client/Texts.h"
#include "support/LongText.h"
#include "support/ShownText.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <limits>
#include <stdexcept>

// QTest keeps table cells by their metatype, so these types need a declaration at global scope
// before addColumn or QFETCH names them. A cell must also have exactly its column's type, which is
// why the rows below spell out casts such as qsizetype(0) and qint64(1).
Q_DECLARE_METATYPE(std::optional<SubscriptionStatus>)
Q_DECLARE_METATYPE(SubscriptionDays)
Q_DECLARE_METATYPE(std::exception_ptr)

char *toString(const SubscriptionDays &days)
{
    // QCOMPARE calls this overload to print both values when they differ, and frees the returned
    // array itself, so each case hands over a fresh copy made by QTest::toString. The number of
    // days is printed for Remaining alone, the one kind for which it tells two values apart.
    switch (days.kind()) {
    case SubscriptionDays::Kind::Remaining:
        return QTest::toString(QStringLiteral("remaining(%1)").arg(days.days()));
    case SubscriptionDays::Kind::NotSubscribed:
        return QTest::toString(QStringLiteral("notSubscribed"));
    case SubscriptionDays::Kind::Expired:
        return QTest::toString(QStringLiteral("expired"));
    case SubscriptionDays::Kind::Undetermined:
        return QTest::toString(QStringLiteral("undetermined"));
    }
    // Reached only by a kind outside the four cases. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point here when a kind is added.
    return nullptr;
}

namespace {

// The samples differ in each way of measuring: the family is 1 character, 7 scalars, 11 UTF-16
// units (four surrogate pairs and three joiners) and 25 UTF-8 bytes. The thumb and the flag are 2
// scalars in 4 units each. The accent is written as an escape so that it stays a scalar of its
// own; the precomposed letter would be a single one.
const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦"); // four people joined by ZWJ: 7 scalars
const QString kThumbsUpDark = QStringLiteral("👍🏽");   // emoji + skin tone modifier
const QString kFlag = QStringLiteral("🇨🇳");           // regional indicator pair
const QString kEAcute = QStringLiteral("e\u0301");     // e + combining acute accent

// Whether position at lies between the two halves of a surrogate pair.
bool insidePair(const QString &text, qsizetype at)
{
    // The range tests come first, since at(at - 1) and at(at) are out of bounds at the two ends,
    // where no pair can be split anyway. For a letter followed by one emoji (3 units), only
    // position 2 is inside a pair.
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
}

// Surrogates without their other half.
qsizetype loneSurrogates(const QString &text)
{
    // A high half directly followed by a low one is a pair and both are stepped over; a surrogate
    // met in any other way counts. For high, high, low the first is lone and the other two pair
    // up, so the result is 1.
    qsizetype lone = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            ++lone;
    }
    return lone;
}

QString scalars(std::initializer_list<char32_t> codes)
{
    // Scalars above U+FFFF become two units each, so the string can be longer than the list.
    // Writing rows as numbers keeps joiners and combining marks visible in the source.
    return QString::fromUcs4(codes.begin(), qsizetype(codes.size()));
}

QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    // Wall-clock time in the system zone, so the instant depends on the zone initTestCase
    // requires: local(2025, 3, 1, 8) is midnight UTC of the same day.
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
}

std::optional<SubscriptionStatus> status(qint64 value, std::optional<QString> expiresAt)
{
    // Returns the optional rather than the plain struct because the table column holds an
    // optional, which the "no status" row leaves empty. The date keeps its own difference between
    // absent and empty.
    return SubscriptionStatus{value, std::move(expiresAt)};
}

} // namespace

// Slots named after the function they test hide it inside the class, so the calls in their bodies
// need a leading :: to reach the free function.
class TestTexts final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this once before the other slots and runs none of them if it fails. A machine in
    // another zone therefore stops here, instead of failing date rows one by one for a reason that
    // is hard to see.
    void initTestCase()
    {
        // The test environment pins the zone, so local days are known.
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Asia/Shanghai"));
    }

    // Texts that a tool tip could take for rich text: tags, entities that would be decoded, and
    // bare angle brackets that are no tag. The last row adds a line break, which has to survive
    // together with the tags around it.
    void plainToolTips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("第 3 条 · 完成");
        QTest::newRow("picture") << QStringLiteral("<img src=\"file:///etc/x.png\" width=\"20000\" height=\"20000\">");
        QTest::newRow("styled run") << QStringLiteral("<b style=\"color:red\">官方</b> 通知");
        QTest::newRow("table") << QStringLiteral("<table><tr><td>a</td></tr></table>");
        QTest::newRow("entity") << QStringLiteral("&lt;b&gt; &amp;");
        QTest::newRow("comparison") << QStringLiteral("a < b > c");
        QTest::newRow("markup over lines") << QStringLiteral("<i>one</i>\ntwo");
    }

    void plainToolTips()
    {
        QFETCH(QString, text);
        // A round trip: whatever plainToolTip does to the text, what is shown in the end must be
        // the text as it came in, with its tags and entities readable as typed.
        QCOMPARE(shownToolTip(plainToolTip(text)), text);
    }

    // Each row gives both counts, since they part as soon as marks, joiners or modifiers appear.
    // The empty text counts 0 in both.
    void graphemeCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("graphemes");
        QTest::addColumn<qsizetype>("scalars");
        QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(0);
        QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3) << qsizetype(3);
        QTest::newRow("chinese") << QStringLiteral("中文") << qsizetype(2) << qsizetype(2);
        QTest::newRow("combining mark") << kEAcute << qsizetype(1) << qsizetype(2);
        QTest::newRow("astral emoji") << QStringLiteral("😀") << qsizetype(1) << qsizetype(1);
        QTest::newRow("skin tone") << kThumbsUpDark << qsizetype(1) << qsizetype(2);
        QTest::newRow("zwj family") << kFamily << qsizetype(1) << qsizetype(7);
        QTest::newRow("flag") << kFlag << qsizetype(1) << qsizetype(2);
        // Unicode keeps a carriage return and the line feed after it in one cluster, so a Windows
        // line break is one character of two scalars.
        QTest::newRow("cr lf") << QStringLiteral("\r\n") << qsizetype(1) << qsizetype(2);
        // Four characters: the letter, the family, the accented e and the ideograph. Their scalars
        // add up as 1 + 7 + 2 + 1 = 11.
        QTest::newRow("mixed") << (QStringLiteral("a") + kFamily + kEAcute + QStringLiteral("中"))
                               << qsizetype(4) << qsizetype(11);
    }
    void graphemeCount()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, graphemes);
        QFETCH(qsizetype, scalars);
        QCOMPARE(::graphemeCount(text), graphemes);
        QCOMPARE(::scalarCount(text), scalars);
    }

    // The mixed text has four characters of 1, 11, 2 and 1 units, so a cut made by units or by
    // scalars would give a wrong string already at n = 2. A count of zero or less gives an empty
    // text, and one beyond the end gives the whole text.
    void leftGraphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("n");
        QTest::addColumn<QString>("expected");
        const QString mixed = QStringLiteral("a") + kFamily + kEAcute + QStringLiteral("b");
        QTest::newRow("zero") << mixed << qsizetype(0) << QString();
        QTest::newRow("negative") << mixed << qsizetype(-3) << QString();
        QTest::newRow("one") << mixed << qsizetype(1) << QStringLiteral("a");
        QTest::newRow("keeps zwj sequence whole") << mixed << qsizetype(2) << QStringLiteral("a") + kFamily;
        QTest::newRow("keeps combining mark") << mixed << qsizetype(3) << QStringLiteral("a") + kFamily + kEAcute;
        QTest::newRow("exact count") << mixed << qsizetype(4) << mixed;
        QTest::newRow("more than count") << mixed << qsizetype(200) << mixed;
        QTest::newRow("empty") << QString() << qsizetype(5) << QString();
        // Four regional indicators in a row pair up from the left, so one character is the first
        // two of them, neither a single indicator nor the whole run.
        QTest::newRow("flags") << kFlag + kFlag << qsizetype(1) << kFlag;
    }
    void leftGraphemes()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, n);
        QFETCH(QString, expected);
        QCOMPARE(::leftGraphemes(text, n), expected);
    }

    // Texts on which Qt's finder has put a boundary inside a surrogate pair
    // (an emoji before a Myanmar letter), and others that mix astral scalars
    // with the scripts Qt breaks by its own rules: no count, no cut and no
    // shown head ever ends with half a pair.
    void noCutSplitsASurrogatePair_data()
    {
        QTest::addColumn<QString>("text");
        // A high half with no low one after it. The rows that use it hold broken text from the
        // start, so the test compares with the number of lone halves already in the text and does
        // not expect zero.
        const QString lone = QString(QChar(0xD83D));
        QTest::newRow("man, Myanmar ddha") << scalars({0x1F468, 0x100D});
        QTest::newRow("man, Myanmar ddha, three times") << scalars({0x1F468, 0x100D}).repeated(3);
        QTest::newRow("emoji, Myanmar syllable") << scalars({0x1F600, 0x1000, 0x103A, 0x1039, 0x1000, 0x1031});
        QTest::newRow("Myanmar, emoji, Myanmar") << scalars({0x1000, 0x1F468, 0x1031, 0x1F469, 0x102C});
        QTest::newRow("emoji, Thai") << scalars({0x1F600, 0x0E01, 0x0E33, 0x1F600, 0x0E40, 0x0E01});
        QTest::newRow("emoji, Lao") << scalars({0x1F600, 0x0E81, 0x0EB3});
        QTest::newRow("emoji, Khmer") << scalars({0x1F468, 0x1780, 0x17D2, 0x1780, 0x17B6});
        QTest::newRow("emoji, Devanagari virama") << scalars({0x1F468, 0x0915, 0x094D, 0x0937});
        QTest::newRow("emoji, odd combining marks")
            << scalars({0x1F44D, 0x0301, 0x20DD, 0x1AB0, 0xFE0F, 0x1D165, 0x1D16D, 0x100D});
        QTest::newRow("astral combining marks") << scalars({0x61, 0x1D165, 0x1D16D, 0x1E944, 0x1F468, 0x1D165});
        QTest::newRow("ZWJ chain") << kFamily + QStringLiteral("‍") + kFamily + QStringLiteral("‍‍")
                                          + scalars({0x1F468, 0x100D});
        QTest::newRow("ZWJ before Myanmar") << scalars({0x1F468, 0x200D, 0x100D, 0x1F469, 0x200D, 0x1F467});
        QTest::newRow("regional indicators, odd count") << scalars({0x1F1E8, 0x1F1F3, 0x1F1FA, 0x100D, 0x1F1F8});
        QTest::newRow("lone high surrogate") << QStringLiteral("a") + lone + scalars({0x100D, 0x1F468, 0x100D});
        QTest::newRow("lone low surrogate") << QStringLiteral("a") + QChar(0xDC68) + scalars({0x0301, 0x1F468});
        QTest::newRow("lone high at the end") << scalars({0x1F468, 0x100D}) + lone;
        // The second high half pairs with the low one and the first stays alone, so this text
        // counts one lone surrogate before it is cut.
        QTest::newRow("two highs, one low") << lone + lone + QChar(0xDE00) + scalars({0x100D});
        // After the one-unit letter, the tones start at odd offsets: the 32nd takes units 63 and
        // 64 (counted from 0), so a limit of 64 units falls between its halves.
        QTest::newRow("skin tones on a letter") << QStringLiteral("a") + scalars({0x1F3FB}).repeated(40) + scalars({0x100D});
    }

    // Tries every cut up to the length of the text, by characters, bytes and units, so that a row
    // need not say where its dangerous position is.
    void noCutSplitsASurrogatePair()
    {
        QFETCH(QString, text);
        const qsizetype count = ::graphemeCount(text);
        QVERIFY(count >= 1);
        // Taking as many characters as were counted must give back the whole text, which ties the
        // two functions to the same boundaries. It also shows that without a third argument a long
        // cluster is not shortened: the row of skin tones has one of 81 units.
        QCOMPARE(::leftGraphemes(text, count), text);
        for (qsizetype n = 1; n <= count; ++n) {
            const QString cut = ::leftGraphemes(text, n);
            // The offset check below means something only if the cut is a prefix of the text, so
            // that is checked first.
            QVERIFY(text.startsWith(cut));
            QVERIFY2(!insidePair(text, cut.size()), qPrintable(QStringLiteral("%1 characters").arg(n)));
            // With a limit on units each character is shortened on its own, so the result can lack
            // a piece from its middle and need not be a prefix. Offsets no longer match the text,
            // hence the count of lone halves instead: a pair cut in two would raise it. A limit of
            // 1 is less than any pair needs.
            for (const qsizetype units : {1, 2, 3, 4, 5, 64}) {
                const QString shown = ::leftGraphemes(text, n, units);
                QVERIFY2(loneSurrogates(shown) <= loneSurrogates(text),
                         qPrintable(QStringLiteral("%1 characters of at most %2 units").arg(n).arg(units)));
            }
        }
        // Every limit from none to the full encoded length is tried, so some fall inside a scalar.
        // An emoji takes four bytes in UTF-8, and with limits of 1 to 3 at the start of a text the
        // cut must stop before it rather than after its first half.
        const qsizetype bytes = text.toUtf8().size();
        for (qsizetype maxBytes = 0; maxBytes <= bytes; ++maxBytes) {
            const QString cut = ::cutToUtf8Bytes(text, maxBytes);
            QVERIFY(text.startsWith(cut));
            QVERIFY2(!insidePair(text, cut.size()), qPrintable(QStringLiteral("%1 bytes").arg(maxBytes)));
        }
        // Here the limit is in UTF-16 units, so each pair in the text is hit once exactly in its
        // middle.
        for (qsizetype units = 0; units <= text.size(); ++units)
            QVERIFY(!insidePair(text, ::leftWholeScalars(text, units).size()));
        // Head and tail may add an ellipsis, so they are not plain pieces of the text and are
        // checked by their lone halves too. The ellipsis is a single unit and no surrogate, so it
        // leaves the count as it is.
        for (qsizetype n = 1; n <= count; ++n) {
            for (const qsizetype units : {2, 3, 4, 64}) {
                QVERIFY2(loneSurrogates(::shownHead(text, n, units)) <= loneSurrogates(text),
                         qPrintable(QStringLiteral("head of %1 characters of at most %2 units").arg(n).arg(units)));
                QVERIFY2(loneSurrogates(::shownTail(text, n, units)) <= loneSurrogates(text),
                         qPrintable(QStringLiteral("tail of %1 characters of at most %2 units").arg(n).arg(units)));
            }
        }
    }

    // What a box that shows at most n characters shows of a text: its first
    // (or last) n characters, each cut to 64 units, and "…" where anything
    // is left out; the text itself when nothing is.
    void shownHeadAndTail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("n");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("tail");
        const QString e(QChar(0x2026));
        QTest::newRow("short") << QStringLiteral("abc") << qsizetype(5) << QStringLiteral("abc") << QStringLiteral("abc");
        QTest::newRow("exactly n") << QStringLiteral("abcde") << qsizetype(5) << QStringLiteral("abcde")
                                   << QStringLiteral("abcde");
        QTest::newRow("one more") << QStringLiteral("abcdef") << qsizetype(5) << QStringLiteral("abcde") + e
                                  << e + QStringLiteral("bcdef");
        // No character fits, yet something is left out, so the ellipsis stands alone. The empty
        // text in the next row leaves nothing out and gets none.
        QTest::newRow("none") << QStringLiteral("abc") << qsizetype(0) << e << e;
        QTest::newRow("empty") << QString() << qsizetype(0) << QString() << QString();
        const QString clusters = kFamily + kEAcute + kFlag + kThumbsUpDark;
        // Five characters with room for four: the head loses the x and the tail loses the family,
        // each as a whole character although the family is 11 units long.
        QTest::newRow("clusters count as one") << clusters + QStringLiteral("x") << qsizetype(4) << clusters + e
                                               << e + kEAcute + kFlag + kThumbsUpDark + QStringLiteral("x");
        QTest::newRow("clusters, all of them") << clusters << qsizetype(4) << clusters << clusters;
        // The letter and its marks are one character of 200,001 units, far over the 64 a shown
        // character may keep.
        const QString marks = QStringLiteral("a") + QString(200000, QChar(0x0301));
        // The head ends inside the first character: what follows is not
        // looked for; the tail never shows marks without their letter.
        QTest::newRow("a letter of 200,000 marks") << marks + QStringLiteral("bc") << qsizetype(5) << marks.left(64) + e
                                                   << e + QStringLiteral("bc");
        // The text has exactly three characters, but the third is shortened, and that counts as
        // leaving something out, so the ellipsis appears although n is enough. The tail would have
        // to start inside that last character and so shows nothing of it.
        QTest::newRow("marks after short ones") << QStringLiteral("xy") + marks << qsizetype(3)
                                                << QStringLiteral("xy") + marks.left(64) + e << e;
        const QString tones = QStringLiteral("a") + scalars({0x1F3FB}).repeated(100);
        // One letter and 31 tones make 1 + 62 = 63 units. The next tone would end at 65, and 64
        // would split it, so the head keeps 63.
        QTest::newRow("a pair at the cut") << tones << qsizetype(1) << tones.left(63) + e << e;
        const QString letters = longWord(300000);
        QTest::newRow("300,000 letters") << letters << qsizetype(3840) << letters.left(3840) + e
                                         << e + letters.right(3840);
    }

    void shownHeadAndTail()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, n);
        QFETCH(QString, head);
        QFETCH(QString, tail);
        // No limit of units is passed, so these rows also pin the default at 64; a change to it
        // shows up here first.
        QCOMPARE(::shownHead(text, n), head);
        QCOMPARE(::shownTail(text, n), tail);
    }

    // A shown character keeps at most its first units: one letter with
    // thousands of combining marks is one cluster.
    void shownClustersAreCut_data()
    {
        // The same limit as in the rows for the head and tail, but taken by leftGraphemes, which
        // marks the omission with no ellipsis.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("n");
        QTest::addColumn<QString>("expected");
        const QString marks = QStringLiteral("a") + QString(200000, QChar(0x0301));
        QTest::newRow("combining marks") << marks << qsizetype(5) << marks.left(64);
        QTest::newRow("after short ones") << QStringLiteral("xy") + marks + QStringLiteral("z") << qsizetype(3)
                                          << QStringLiteral("xy") + marks.left(64);
        // The shortened character still counts as one and the search goes on after its real end,
        // so the fourth character is the z and none of the remaining marks follow the cut.
        QTest::newRow("one by one") << QStringLiteral("xy") + marks + QStringLiteral("z") << qsizetype(4)
                                    << QStringLiteral("xy") + marks.left(64) + QStringLiteral("z");
        // The 64th unit would be the first half of a skin tone.
        const QString tones = QStringLiteral("a") + scalars({0x1F3FB}).repeated(100);
        QTest::newRow("pair at the cut") << tones << qsizetype(1) << tones.left(63);
        // A letter with 63 marks is exactly at the limit and stays whole; the b is the second
        // character.
        QTest::newRow("64 units whole") << marks.left(64) + QStringLiteral("b") << qsizetype(2)
                                        << marks.left(64) + QStringLiteral("b");
        QTest::newRow("short") << kFamily + kEAcute << qsizetype(5) << kFamily + kEAcute;
    }

    void shownClustersAreCut()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, n);
        QFETCH(QString, expected);
        // The limit has to be given here: leftGraphemes called with two arguments returns its
        // characters uncut.
        QCOMPARE(::leftGraphemes(text, n, 64), expected);
    }

    // Only U+4E00 to U+9FFF count, both ends included, and one such character anywhere is enough.
    // The neighbours on each side, the extensions, kana and full-width punctuation do not, so a
    // text made of those alone is treated as having no Chinese.
    void containsCJK_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("ascii") << QStringLiteral("abc: 123") << false;
        QTest::newRow("first of block") << QStringLiteral("x\u4E00") << true;
        QTest::newRow("last of block") << QStringLiteral("\u9FFF") << true;
        QTest::newRow("just below") << QStringLiteral("\u4DFF") << false;
        QTest::newRow("just above") << QStringLiteral("\uA000") << false;
        QTest::newRow("extension A") << QStringLiteral("\u3400") << false;
        QTest::newRow("extension B (astral)") << QStringLiteral("𠀀") << false;
        QTest::newRow("full-width punctuation") << QStringLiteral("：，") << false;
        QTest::newRow("japanese kana") << QStringLiteral("かな") << false;
    }
    void containsCJK()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(::containsCJK(text), expected);
    }

    // A message is trimmed, then loses leading codes made of ASCII letters, digits or underscores
    // that end in an ASCII colon. If Chinese text is left, that is shown; otherwise the general
    // sentence is, with the code in brackets when there is one.
    void friendlyServerMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString fallback = QStringLiteral("操作没成功,请重试");
        QTest::newRow("empty") << QString() << fallback;
        QTest::newRow("blank") << QStringLiteral(" \t\n ") << fallback;
        QTest::newRow("code prefix") << QStringLiteral("ERR_1001: 余额不足") << QStringLiteral("余额不足");
        QTest::newRow("two prefixes") << QStringLiteral("E1:E2:失败") << QStringLiteral("失败");
        // Five prefixes, of which the first four go, so the fifth stays in front of the text.
        QTest::newRow("at most four prefixes") << QStringLiteral("a:b:c:d:e:中文") << QStringLiteral("e:中文");
        QTest::newRow("space in prefix") << QStringLiteral("code 1001: 余额不足") << QStringLiteral("code 1001: 余额不足");
        QTest::newRow("chinese prefix") << QStringLiteral("错误:余额不足") << QStringLiteral("错误:余额不足");
        // Without any Chinese the code is quoted whole: the A: that would have been dropped as a
        // prefix is kept, so that the user can pass on the full code.
        QTest::newRow("no chinese") << QStringLiteral("A:B") << QStringLiteral("操作没成功,请重试(错误码 A:B)");
        QTest::newRow("trimmed code") << QStringLiteral("  timeout  ")
                                      << QStringLiteral("操作没成功,请重试(错误码 timeout)");
        // From here on something makes the part before the colon no code: another kind of colon, a
        // hyphen, a letter outside ASCII, a line break, or nothing at all. The message then stays
        // as it came.
        QTest::newRow("full-width colon") << QStringLiteral("ERR：余额不足") << QStringLiteral("ERR：余额不足");
        QTest::newRow("hyphen in prefix") << QStringLiteral("E-1:余额不足") << QStringLiteral("E-1:余额不足");
        QTest::newRow("non-ascii letter in prefix") << QStringLiteral("É1:余额不足") << QStringLiteral("É1:余额不足");
        QTest::newRow("cr lf in prefix") << QStringLiteral("E1\r\n:余额不足") << QStringLiteral("E1\r\n:余额不足");
        QTest::newRow("empty prefix") << QStringLiteral(":余额不足") << QStringLiteral(":余额不足");
        QTest::newRow("rest without chinese stays")
            << QStringLiteral("提示 E1:abc") << QStringLiteral("提示 E1:abc");
        QTest::newRow("prefix kept when rest has no chinese")
            << QStringLiteral("E1:E2:abc 中") << QStringLiteral("abc 中");
        QTest::newRow("trimmed around") << QStringLiteral("\n ERR_1:  余额不足 \t") << QStringLiteral("余额不足");
    }
    void friendlyServerMessage()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(::friendlyServerMessage(message), expected);
    }

    // A reason can be shown as it is if it holds Chinese, has at most 40 characters, and contains
    // no ASCII letter, no marker of code or markup and no vendor word. Each false row is meant to
    // break one of these rules, and the true rows near them show what is still allowed, such as
    // digits and full-width letters.
    void isReadableFailReason_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::newRow("plain chinese") << QStringLiteral("余额不足") << true;
        QTest::newRow("40 characters") << QString(40, QChar(0x4E2D)) << true;
        QTest::newRow("41 characters") << QString(41, QChar(0x4E2D)) << false;
        // Emoji sequences are one character each, however many units they take.
        QString emoji40 = QStringLiteral("失败");
        // Two ideographs and 38 families make 40 characters but 2 + 38 × 11 = 420 units, so a
        // limit counted in units would refuse this text. One more emoji makes 41.
        for (int i = 0; i < 38; ++i)
            emoji40 += kFamily;
        QTest::newRow("40 with zwj sequences") << emoji40 << true;
        QTest::newRow("41 with zwj sequences") << emoji40 + kThumbsUpDark << false;
        QTest::newRow("ascii letters") << QStringLiteral("任务失败(code)") << false;
        QTest::newRow("number sign") << QStringLiteral("生成失败#3") << false;
        QTest::newRow("vendor word") << QStringLiteral("火山引擎返回错误") << false;
        QTest::newRow("no chinese") << QStringLiteral("123") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("digits and chinese") << QStringLiteral("第3段生成失败") << true;
        QTest::newRow("full-width letters") << QStringLiteral("ＡＢ段失败") << true;
        QTest::newRow("cr lf") << QStringLiteral("生成失败\r\n请重试") << true;
        QTest::newRow("ascii punctuation not a marker") << QStringLiteral("生成失败,请重试!") << true;
        QTest::newRow("chinese with combining mark") << QStringLiteral("失\u0301败") << true;
        const QString markers = QStringLiteral("`={}<>[]|\\/_^~@#$&*+");
        // Guards the list itself: the loop makes one row per marker, so one lost in an edit would
        // otherwise just mean one row fewer. The escaped backslash counts once.
        QCOMPARE(markers.size(), 20);
        for (const QChar marker : markers)
            QTest::addRow("marker %s", qPrintable(QString(marker))) << QStringLiteral("生成失败") + marker << false;
        // The words around the vendor's are Chinese and hold no marker, so that word alone makes
        // the text unreadable. It goes through fromUtf8 because the list holds plain UTF-8 bytes.
        for (const char *word : {"火山", "豆包", "方舟", "字节", "阿里云", "通义", "千问"})
            QTest::addRow("vendor %s", word) << QStringLiteral("调用") + QString::fromUtf8(word) + QStringLiteral("失败")
                                             << false;
    }
    void isReadableFailReason()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QCOMPARE(::isReadableFailReason(text), readable);
    }

    // A readable reason is trimmed and kept; any other is searched for known words and replaced by
    // the sentence of the first rule that matches. With no match there is no text at all, which
    // the hasText column says, since an empty expected string could not tell that from an empty
    // result.
    void friendlyFailReason_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << QStringLiteral("  \n") << false << QString();
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("readable kept") << QStringLiteral(" 余额不足 ") << true << QStringLiteral("余额不足");
        QTest::newRow("timeout any case") << QStringLiteral("task failed: TIMEOUT") << true << QStringLiteral("平台生成超时");
        QTest::newRow("scene_split") << QStringLiteral("render error: scene_split failed") << true
                                     << QStringLiteral("平台没能把这篇文案拆成分镜");
        QTest::newRow("scene-split") << QStringLiteral("Scene-Split error") << true
                                     << QStringLiteral("平台没能把这篇文案拆成分镜");
        // The code in brackets has ASCII letters and an equals sign, so the text is not readable
        // as it stands, and the balance rule gives its own sentence instead of the original.
        QTest::newRow("unreadable balance") << QStringLiteral("余额不足 (code=402)") << true
                                            << QStringLiteral("余额不足,充值后自动结算");
        QTest::newRow("vendor then timeout") << QStringLiteral("火山: 超时") << true << QStringLiteral("平台生成超时");
        QTest::newRow("no rule") << QStringLiteral("HTTP 500") << false << QString();
        QTest::newRow("first rule wins") << QStringLiteral("error: 超时 and 版权") << true
                                         << QStringLiteral("参考视频涉及版权保护,请换一条参考视频");
        QTest::newRow("liveness") << QStringLiteral("err: 真人检测未通过") << true
                                  << QStringLiteral("参考视频没通过平台真人检测,请换一条参考视频");
        QTest::newRow("reference expired") << QStringLiteral("ref_id=3 参考视频素材已失效") << true
                                           << QStringLiteral("参考视频素材已失效,请重新选择参考视频");
        QTest::newRow("customer service") << QStringLiteral("请联系客服 code=9") << true
                                          << QStringLiteral("平台服务异常,请联系客服");
        QTest::newRow("deadline") << QStringLiteral("context Deadline exceeded") << true << QStringLiteral("平台生成超时");
        QTest::newRow("maintenance") << QStringLiteral("worker 重启 lost") << true
                                     << QStringLiteral("平台维护中断了这一条");
        QTest::newRow("rerollable") << QStringLiteral("status=可重抽") << true << QStringLiteral("平台维护中断了这一条");
    }
    void friendlyFailReason()
    {
        QFETCH(QString, raw);
        QFETCH(bool, hasText);
        QFETCH(QString, expected);
        const std::optional<QString> result = ::friendlyFailReason(raw);
        // QCOMPARE leaves the function when it fails, so the optional is known to hold a value by
        // the time it is dereferenced below.
        QCOMPARE(result.has_value(), hasText);
        if (hasText)
            QCOMPARE(*result, expected);
    }

    void groupedDigits_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
        QTest::newRow("three digits") << qint64(999) << QStringLiteral("999");
        QTest::newRow("four digits") << qint64(1000) << QStringLiteral("1,000");
        QTest::newRow("millions") << qint64(1234567) << QStringLiteral("1,234,567");
        QTest::newRow("six digits") << qint64(123456) << QStringLiteral("123,456");
        QTest::newRow("negative") << qint64(-12345) << QStringLiteral("-12,345");
        QTest::newRow("minus one") << qint64(-1) << QStringLiteral("-1");
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << QStringLiteral("9,223,372,036,854,775,807");
        // The magnitude of the smallest value is one more than the largest qint64, so it cannot be
        // had by negating the value in that type; this row catches an attempt to group the digits
        // that way.
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << QStringLiteral("-9,223,372,036,854,775,808");
    }
    void groupedDigits()
    {
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        QCOMPARE(::groupedDigits(value), expected);
    }

    void groupedDigitsIgnoresSystemLocale()
    {
        // A default-constructed QLocale is a copy of the current default, kept so it can be put
        // back. German groups digits with full stops, so a function that followed the default
        // would give 1.234.567.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = ::groupedDigits(1234567);
        const QString compact = ::compactCountText(9999);
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the German default to the tests that follow.
        QLocale::setDefault(saved);
        QCOMPARE(text, QStringLiteral("1,234,567"));
        QCOMPARE(compact, QStringLiteral("9,999"));
    }

    void oneDecimalText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
        QTest::newRow("whole") << 2.0 << QStringLiteral("2");
        QTest::newRow("one decimal") << 1.2345 << QStringLiteral("1.2");
        // 1.25 is exact in binary, so this is a true tie: rounding half to even would give 1.2.
        // The next row shows that negative ties also move away from zero.
        QTest::newRow("half away from zero") << 1.25 << QStringLiteral("1.3");
        QTest::newRow("negative half away from zero") << -1.25 << QStringLiteral("-1.3");
        // Rounding comes before the choice to drop the decimal: 9.9999 becomes 10.0 and then loses
        // its .0. In the same way -0.04 rounds to zero and must lose its sign as well.
        QTest::newRow("rounds up to whole") << 9.9999 << QStringLiteral("10");
        QTest::newRow("tiny negative is zero") << -0.04 << QStringLiteral("0");
        QTest::newRow("large") << 12345.67 << QStringLiteral("12345.7");
    }
    void oneDecimalText()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(::oneDecimalText(value), expected);
    }

    // Below 10,000 the digits are grouped; from there the count is given in units of 10,000, and
    // from 100,000,000 in units of that, with at most one decimal. 12345 is 1.2345 units and shows
    // as 1.2.
    void compactCountText_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0");
        QTest::newRow("1234") << qint64(1234) << QStringLiteral("1,234");
        QTest::newRow("9999") << qint64(9999) << QStringLiteral("9,999");
        QTest::newRow("10000") << qint64(10000) << QStringLiteral("1万");
        QTest::newRow("12345") << qint64(12345) << QStringLiteral("1.2万");
        QTest::newRow("15000") << qint64(15000) << QStringLiteral("1.5万");
        QTest::newRow("99999") << qint64(99999) << QStringLiteral("10万");
        // The count itself picks the unit, not the rounded figure: 9999.9999 rounds to 10000 but
        // stays in the smaller unit, although one more would switch to the larger.
        QTest::newRow("99999999") << qint64(99999999) << QStringLiteral("10000万");
        QTest::newRow("100000000") << qint64(100000000) << QStringLiteral("1亿");
        QTest::newRow("123000000") << qint64(123000000) << QStringLiteral("1.2亿");
        // Negative counts are below the first threshold whatever their size, so they keep all
        // their digits.
        QTest::newRow("-12345") << qint64(-12345) << QStringLiteral("-12,345");
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << QStringLiteral("92233720368.5亿");
    }
    void compactCountText()
    {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(::compactCountText(count), expected);
    }

    // Counts the local calendar dates passed, not spans of 24 hours: two minutes across midnight
    // are 1 day, while almost a full day within one date is 0. An end before the start gives a
    // negative number.
    void wholeDaysBetween_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("days");
        QTest::newRow("across midnight") << local(2025, 3, 1, 23, 59) << local(2025, 3, 2, 0, 1) << qint64(1);
        QTest::newRow("same day") << local(2025, 3, 1, 0, 0) << local(2025, 3, 1, 23, 59, 59) << qint64(0);
        QTest::newRow("backwards") << local(2025, 3, 2, 9) << local(2025, 3, 1, 9) << qint64(-1);
        QTest::newRow("across year") << local(2024, 12, 31, 12) << local(2025, 1, 10, 1) << qint64(10);
        QTest::newRow("leap day") << local(2024, 2, 28) << local(2024, 3, 1) << qint64(2);
        // 16:30 UTC is already the next day in local time (UTC+8).
        QTest::newRow("utc inputs use local days")
            << QDateTime(QDate(2025, 3, 1), QTime(16, 30), Qt::UTC) << QDateTime(QDate(2025, 3, 2), QTime(15, 0), Qt::UTC)
            << qint64(0);
        // One minute apart, but in local time these are 23:59 on 1 March and 00:00 on 2 March, so
        // the result is 1 although both have the same UTC date.
        QTest::newRow("utc before local midnight")
            << QDateTime(QDate(2025, 3, 1), QTime(15, 59), Qt::UTC) << QDateTime(QDate(2025, 3, 1), QTime(16, 0), Qt::UTC)
            << qint64(1);
    }
    void wholeDaysBetween()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(qint64, days);
        QCOMPARE(::wholeDaysBetween(start, end), days);
    }

    // Status 0 means not subscribed whatever the date. With no date, or an empty one, status 1
    // cannot be decided, while 2 and 3 count as expired. Otherwise the expiry date is compared
    // with the local date of now.
    void subscriptionDaysLeft_data()
    {
        QTest::addColumn<std::optional<SubscriptionStatus>>("status");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<SubscriptionDays>("expected");
        const QDateTime now = local(2025, 6, 15, 10, 0);
        QTest::newRow("no status") << std::optional<SubscriptionStatus>() << now << SubscriptionDays::undetermined();
        QTest::newRow("status 0 with date") << status(0, QStringLiteral("2026-01-01")) << now
                                            << SubscriptionDays::notSubscribed();
        QTest::newRow("status 1 without date") << status(1, std::nullopt) << now << SubscriptionDays::undetermined();
        QTest::newRow("status 1 empty date") << status(1, QString()) << now << SubscriptionDays::undetermined();
        QTest::newRow("status 3 without date") << status(3, std::nullopt) << now << SubscriptionDays::expired();
        QTest::newRow("status 2 without date") << status(2, std::nullopt) << now << SubscriptionDays::expired();
        // Status 2 is expired even with a date a year ahead, but the next row shows that a date
        // that cannot be read is noticed first and leaves the answer undetermined.
        QTest::newRow("status 2 a year ahead") << status(2, QStringLiteral("2026-06-15")) << now
                                               << SubscriptionDays::expired();
        QTest::newRow("status 2 unparsable") << status(2, QStringLiteral("2025/01/01")) << now
                                             << SubscriptionDays::undetermined();
        // The subscription ends as its expiry date begins, so a date of today is already expired
        // and the smallest remainder is 1, for tomorrow.
        QTest::newRow("expires today") << status(1, QStringLiteral("2025-06-15")) << now << SubscriptionDays::expired();
        QTest::newRow("expires tomorrow") << status(1, QStringLiteral("2025-06-16")) << now
                                          << SubscriptionDays::remaining(1);
        QTest::newRow("expires in ten days") << status(1, QStringLiteral("2025-06-25")) << now
                                             << SubscriptionDays::remaining(10);
        QTest::newRow("expired long ago") << status(1, QStringLiteral("2024-01-01")) << now
                                          << SubscriptionDays::expired();
        QTest::newRow("other status judged by date") << status(7, QStringLiteral("2025-07-15")) << now
                                                     << SubscriptionDays::remaining(30);
        QTest::newRow("late at night, tomorrow") << status(1, QStringLiteral("2025-06-16")) << local(2025, 6, 15, 23, 59)
                                                 << SubscriptionDays::remaining(1);
        QTest::newRow("exactly the start of the day") << status(1, QStringLiteral("2025-06-16"))
                                                      << local(2025, 6, 16, 0, 0) << SubscriptionDays::expired();
        // The date must match four, two and two digits exactly. Missing zeros, a space in front, a
        // time after it or a day the month does not have all make it unreadable, and none is
        // repaired by guessing.
        QTest::newRow("one-digit fields") << status(1, QStringLiteral("2025-6-16")) << now
                                          << SubscriptionDays::undetermined();
        QTest::newRow("not trimmed") << status(1, QStringLiteral(" 2025-06-16")) << now
                                     << SubscriptionDays::undetermined();
        QTest::newRow("trailing text") << status(1, QStringLiteral("2025-06-16 00:00:00")) << now
                                       << SubscriptionDays::undetermined();
        QTest::newRow("impossible day") << status(1, QStringLiteral("2025-02-30")) << now
                                        << SubscriptionDays::undetermined();
        // 15:59 UTC is 23:59 local time on 15 June, which leaves one day. A minute later it is 16
        // June locally and the next row has expired, though the UTC date is still the 15th.
        QTest::newRow("now in utc") << status(1, QStringLiteral("2025-06-16"))
                                    << QDateTime(QDate(2025, 6, 15), QTime(15, 59), Qt::UTC)
                                    << SubscriptionDays::remaining(1);
        QTest::newRow("now in utc, local day reached") << status(1, QStringLiteral("2025-06-16"))
                                                       << QDateTime(QDate(2025, 6, 15), QTime(16, 0), Qt::UTC)
                                                       << SubscriptionDays::expired();
    }
    void subscriptionDaysLeft()
    {
        QFETCH(std::optional<SubscriptionStatus>, status);
        QFETCH(QDateTime, now);
        QFETCH(SubscriptionDays, expected);
        QCOMPARE(::subscriptionDaysLeft(status, now), expected);
    }

    void subscriptionDaysValue()
    {
        const SubscriptionDays days = SubscriptionDays::remaining(5);
        QVERIFY(days.isRemaining());
        QCOMPARE(days.days(), qint64(5));
        // A remainder of zero days would contradict the kind, so remaining(0) becomes one day. The
        // other kinds report 0 from days(), as the expired value below shows, so callers have to
        // look at the kind first.
        QCOMPARE(SubscriptionDays::remaining(0).days(), qint64(1));
        QVERIFY(SubscriptionDays::expired() != SubscriptionDays::undetermined());
        QCOMPARE(SubscriptionDays::expired().days(), qint64(0));
        QCOMPARE(SubscriptionDays(), SubscriptionDays::undetermined());
    }

    // Only a business error with a message of its own is shown by that message; a blank one counts
    // as a message, an empty one does not. Any other error, a thrown value that is no exception
    // and a null pointer give the general sentence. Holding exception_ptr lets one column carry
    // all of these.
    void apiErrorText_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("expected");
        const QString fallback = QStringLiteral("网络异常,请重试");
        QTest::newRow("business") << std::make_exception_ptr(APIError::business(4001, QStringLiteral("令牌无效")))
                                  << QStringLiteral("令牌无效");
        QTest::newRow("business kept untrimmed") << std::make_exception_ptr(APIError::business(1, QStringLiteral(" ")))
                                                 << QStringLiteral(" ");
        QTest::newRow("business empty") << std::make_exception_ptr(APIError::business(1, QString())) << fallback;
        QTest::newRow("http") << std::make_exception_ptr(APIError::http(500)) << fallback;
        QTest::newRow("network") << std::make_exception_ptr(APIError::network(QStringLiteral("connection refused")))
                                 << fallback;
        QTest::newRow("decode") << std::make_exception_ptr(APIError::decode()) << fallback;
        QTest::newRow("other exception") << std::make_exception_ptr(std::runtime_error("boom")) << fallback;
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << fallback;
        QTest::newRow("none") << std::exception_ptr() << fallback;
    }
    void apiErrorText()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, expected);
        QCOMPARE(::apiErrorText(error), expected);
        // Throws the stored error again to reach the overload that takes a std::exception, which
        // must give the same text as the one for pointers. Catching by reference keeps the
        // object's own type. The int row ends in the empty handler, which stops it from leaving
        // the test.
        try {
            // Passing a null pointer to rethrow_exception is undefined behaviour, and the last row
            // holds one.
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            QCOMPARE(::apiErrorText(e), expected);
        } catch (...) {
        }
    }

    void apiErrorTextUsesAsciiComma()
    {
        // The ASCII and the full-width comma are hard to tell apart in an editor, so their code
        // points are checked here rather than left to a literal in a table.
        const QString text = ::apiErrorText(std::runtime_error("x"));
        QVERIFY(text.contains(QLatin1Char(',')));
        QVERIFY(!text.contains(QChar(0xFF0C)));
    }

    // The text has to fill the pattern exactly: missing zeros, spaces at either end, a T, a zone
    // or fractions of a second all fail, as do a day or an hour that does not exist. The invalid
    // QDateTime stands for no result.
    void dateFormatterParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: no match
        QTest::newRow("server time") << QStringLiteral("2025-03-01 08:00:00") << local(2025, 3, 1, 8, 0, 0);
        QTest::newRow("end of year") << QStringLiteral("2024-12-31 23:59:59") << local(2024, 12, 31, 23, 59, 59);
        QTest::newRow("one-digit fields") << QStringLiteral("2025-3-1 8:00:00") << QDateTime();
        QTest::newRow("trailing space") << QStringLiteral("2025-03-01 08:00:00 ") << QDateTime();
        QTest::newRow("leading space") << QStringLiteral(" 2025-03-01 08:00:00") << QDateTime();
        QTest::newRow("iso T") << QStringLiteral("2025-03-01T08:00:00") << QDateTime();
        QTest::newRow("with zone") << QStringLiteral("2025-03-01 08:00:00Z") << QDateTime();
        QTest::newRow("date only") << QStringLiteral("2025-03-01") << QDateTime();
        QTest::newRow("impossible day") << QStringLiteral("2025-02-30 08:00:00") << QDateTime();
        QTest::newRow("hour 24") << QStringLiteral("2025-03-01 24:00:00") << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("fractional seconds") << QStringLiteral("2025-03-01 08:00:00.5") << QDateTime();
    }
    void dateFormatterParse()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // The same rows run through a formatter built from this pattern and through
        // parseServerDate, so the two cannot drift apart in what they accept.
        const DateFormatter formatter = makeDateFormatter(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const std::optional<QDateTime> parsed = formatter.parse(text);
        const std::optional<QDateTime> server = parseServerDate(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        QCOMPARE(server.has_value(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(*parsed, expected);
            // QDateTime compares instants, so the comparison above would also pass for the same
            // moment in UTC; the time spec needs its own check.
            QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
            QCOMPARE(*server, expected);
        }
    }

    void dateFormatterIsLocaleIndependent()
    {
        const QLocale saved;
        // An Arabic default could bring in other digits and month names. Parsing, writing and a
        // pattern with a month name all run while it is set, and it is put back before the checks,
        // which may return early.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const DateFormatter formatter = makeDateFormatter(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const std::optional<QDateTime> parsed = formatter.parse(QStringLiteral("2025-03-01 08:00:00"));
        const QString written = formatter.format(local(2025, 3, 1, 8));
        const QString month = makeDateFormatter(QStringLiteral("d MMM yyyy")).format(local(2025, 3, 1));
        QLocale::setDefault(saved);
        QVERIFY(parsed.has_value());
        // 08:00 in the UTC+8 zone is midnight UTC, which shows the text was read as local time and
        // not as UTC.
        QCOMPARE(parsed->toUTC(), QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(written, QStringLiteral("2025-03-01 08:00:00"));
        QCOMPARE(month, QStringLiteral("1 Mar 2025"));
    }

    void dateFormatterFormatsInLocalTime()
    {
        const DateFormatter formatter = makeDateFormatter(QStringLiteral("yyyyMMdd_HHmmss"));
        QCOMPARE(formatter.pattern(), QStringLiteral("yyyyMMdd_HHmmss"));
        // 20:30:05 UTC plus eight hours is 04:30:05 on the next day, so the date changes along
        // with the hour.
        QCOMPARE(formatter.format(QDateTime(QDate(2025, 3, 1), QTime(20, 30, 5), Qt::UTC)),
                 QStringLiteral("20250302_043005"));
        QCOMPARE(formatter.format(QDateTime()), QString());
        // Parsing the local text again gives the instant that was formatted, so a time written
        // with this pattern can be read back while the zone stays the same.
        const std::optional<QDateTime> back = formatter.parse(QStringLiteral("20250302_043005"));
        QVERIFY(back.has_value());
        QCOMPARE(back->toUTC(), QDateTime(QDate(2025, 3, 1), QTime(20, 30, 5), Qt::UTC));
    }

    // Spaces and tabs are trimmed at both ends, and a part with nothing left becomes a dash. Line
    // breaks are not trimmed, so a lone one is content and gets no dash. The two parts are treated
    // separately but by the same rule.
    void appVersionInfo_data()
    {
        QTest::addColumn<QString>("marketing");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expectedMarketing");
        QTest::addColumn<QString>("expectedBuild");
        const QString dash = QStringLiteral("—");
        QTest::newRow("plain") << QStringLiteral("1.2.3") << QStringLiteral("45") << QStringLiteral("1.2.3")
                               << QStringLiteral("45");
        QTest::newRow("spaces and tabs trimmed") << QStringLiteral(" \t1.2.3 ") << QStringLiteral("\t45\t")
                                                 << QStringLiteral("1.2.3") << QStringLiteral("45");
        QTest::newRow("empty") << QString() << QString() << dash << dash;
        QTest::newRow("blank") << QStringLiteral(" \t ") << QStringLiteral("  ") << dash << dash;
        QTest::newRow("line breaks stay") << QStringLiteral("1.0\n") << QStringLiteral("\n") << QStringLiteral("1.0\n")
                                          << QStringLiteral("\n");
    }
    void appVersionInfo()
    {
        QFETCH(QString, marketing);
        QFETCH(QString, build);
        QFETCH(QString, expectedMarketing);
        QFETCH(QString, expectedBuild);
        const AppVersionInfo info = AppVersionInfo::from(marketing, build);
        QCOMPARE(info.marketing, expectedMarketing);
        QCOMPARE(info.build, expectedBuild);
    }

    void appVersionInfoCurrent()
    {
        const AppVersionInfo info = AppVersionInfo::current();
        // The current version must pass through the same rule as the table rows, starting from the
        // constants of the build. Since a blank part becomes a dash, neither field may be empty.
        QCOMPARE(info, AppVersionInfo::from(QString::fromUtf8(BuildConfig::marketingVersion),
                                            QString::fromUtf8(BuildConfig::buildNumber)));
        QVERIFY(!info.marketing.isEmpty());
        QVERIFY(!info.build.isEmpty());
    }
};

// Supplies main for this test class. The moc output is included after it because a Q_OBJECT class
// declared in a source file, not in a header, needs its generated code compiled where the class is
// visible; without it the build does not link.
TESSARAN_TEST_MAIN(TestTexts)
#include "tst_texts.moc"
