/*
 * Checks the text helpers of the invites by comparing their results with fixed expectations. Most
 * tests come in pairs: a slot ending in _data fills a table, and Qt Test runs the slot of the same
 * name once per row. Splitting, titles, links and file names are checked on plain values, while
 * the export folder test also works on disk, under a temporary root. The file name rules build on
 * one another: export names are cleaned by sanitizedFileName, and the scripted export path must
 * stay in its folder even for hostile input.
 */
#include "client/PrivateTempDir.h"
#include "invites/InviteStore.h"
#include "invites/InviteTitles.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Sets only the two fields the title lookup is tested with; the others keep what TPAccount gives
// them.
TPAccount account(quint64 id, const QString &nickname)
{
    TPAccount a;
    a.id = id;
    a.nickname = nickname;
    return a;
}

} // namespace

// The pure texts of the invites: names typed, menu titles, the pager, file
// names and links.
class TestInviteTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pieces are split, trimmed at both ends, and dropped when empty, while order and duplicates
    // are kept. The ASCII comma and semicolon, the mark 、, tabs and line breaks separate names.
    void splitLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("four") << QStringLiteral("甲, 乙、丙;;  丁 ")
                              << QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")};
        // The full-width forms ， and ； do not separate, so the whole text stays one name.
        QTest::newRow("full-width comma and semicolon") << QStringLiteral("甲，乙；丙") << QStringList{QStringLiteral("甲，乙；丙")};
        QTest::newRow("line breaks and tabs") << QStringLiteral("a\nb\r\nc\td") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("inner spaces stay") << QStringLiteral("  Anna Li ,") << QStringList{QStringLiteral("Anna Li")};
        // Trimming covers Unicode spaces, not just ASCII ones, but the no-break space inside the
        // name survives.
        QTest::newRow("ideographic and no-break spaces trimmed") << QStringLiteral("\u3000小\u00a0雨\u00a0") << QStringList{QStringLiteral("小\u00a0雨")};
        QTest::newRow("duplicates stay") << QStringLiteral("a,a") << QStringList{"a", "a"};
        QTest::newRow("other separators are text") << QStringLiteral("a|b/c.d") << QStringList{QStringLiteral("a|b/c.d")};
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("only separators") << QStringLiteral(" ,、;\t\n ") << QStringList();
    }

    void splitLabels()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QCOMPARE(splitInviteLabels(text), names);
    }

    // The number shown is the count of names when there are any, otherwise the stored quantity.
    // The suffix in brackets appears only in the first case.
    void quantityTitles_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<QString>("title");
        QTest::newRow("two names") << QStringLiteral("A, B") << qint64(5) << QStringLiteral("数量 2(跟备注名)");
        QTest::newRow("no names") << QString() << qint64(5) << QStringLiteral("数量 5");
        // The cap of 20 seen for names is not applied to a stored quantity, so 35 is shown as 35.
        QTest::newRow("stored as is") << QString() << qint64(35) << QStringLiteral("数量 35");
        // Gives 25 names, since the empty piece after the last comma is dropped, and the title
        // stops at 20.
        QTest::newRow("25 names") << QStringLiteral("a,").repeated(25) << qint64(1) << QStringLiteral("数量 20(跟备注名)");
        // Blank pieces do not count as names, so the quantity 3 is used and no suffix is added.
        QTest::newRow("blank names") << QStringLiteral(" , ") << qint64(3) << QStringLiteral("数量 3");
    }

    void quantityTitles()
    {
        QFETCH(QString, input);
        QFETCH(qint64, qty);
        QFETCH(QString, title);
        QCOMPARE(quantityTitle(input, qty), title);
    }

    // A nickname keeps at most six characters, and an ellipsis is added only when something was
    // cut: ABCDEFG becomes ABCDEF…, while ABCDEF stays whole. Id 0 and an id not in the list share
    // one title.
    void accountTitles_data()
    {
        QTest::addColumn<quint64>("target");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << quint64(0) << QStringLiteral("不指定账号");
        QTest::newRow("seven letters") << quint64(1) << QStringLiteral("ABCDEF…");
        QTest::newRow("six letters") << quint64(2) << QStringLiteral("ABCDEF");
        // The family emoji takes 8 UTF-16 units but counts as one character, so this nickname has
        // 3 and is not cut. Counting units would give 10 and split it.
        QTest::newRow("emoji count as one") << quint64(3) << QStringLiteral("👨‍👩‍👧小雨");
        QTest::newRow("first match") << quint64(4) << QStringLiteral("first");
        QTest::newRow("unknown id") << quint64(99) << QStringLiteral("不指定账号");
    }

    void accountTitles()
    {
        QFETCH(quint64, target);
        QFETCH(QString, title);
        // Id 4 appears twice on purpose: the earlier entry must supply the title.
        const QList<TPAccount> accounts{account(1, QStringLiteral("ABCDEFG")), account(2, QStringLiteral("ABCDEF")),
                                        account(3, QStringLiteral("👨‍👩‍👧小雨")), account(4, QStringLiteral("first")),
                                        account(4, QStringLiteral("second"))};
        QCOMPARE(accountTitle(target, accounts), title);
    }

    void pagerTexts()
    {
        // The index is zero-based and shown from one, and the total is the length of the label
        // list.
        QCOMPARE(pagerText(0, {QStringLiteral("A"), QString(), QString()}), QStringLiteral("第 1 / 3 张 · A"));
        QCOMPARE(pagerText(1, {QStringLiteral("A"), QString(), QString()}), QStringLiteral("第 2 / 3 张"));
        // An empty label drops the separator too, but a label with spaces is shown untrimmed,
        // hence the two spaces before B.
        QCOMPARE(pagerText(1, {QString(), QStringLiteral(" B "), QString(), QString(), QString()}), QStringLiteral("第 2 / 5 张 ·  B "));
    }

    void validLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("valid"); // empty: none
        QTest::newRow("https") << QStringLiteral(" https://a.example.com/x\n") << QStringLiteral("https://a.example.com/x");
        QTest::newRow("http") << QStringLiteral("http://a") << QStringLiteral("http://a");
        // The scheme is matched by case, so Https is refused although URL schemes are
        // case-insensitive by standard.
        QTest::newRow("upper case") << QStringLiteral("Https://a") << QString();
        QTest::newRow("no scheme") << QStringLiteral("a.example.com") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void validLinks()
    {
        QFETCH(QString, url);
        QFETCH(QString, valid);
        InviteCode code;
        code.url = url;
        // An empty cell in the table stands for no link, so it is turned into nullopt before
        // comparing.
        QCOMPARE(code.validURL(), valid.isEmpty() ? std::nullopt : std::optional<QString>(valid));
    }

    void exportNames_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::newRow("label") << QStringLiteral("A") << QStringLiteral("abcdefghij") << QStringLiteral("邀请码-A.png");
        // Without a label the first eight characters of the token are used: abcdefghij gives
        // abcdefgh. A shorter token is used whole.
        QTest::newRow("token") << QString() << QStringLiteral("abcdefghij") << QStringLiteral("邀请码-abcdefgh.png");
        QTest::newRow("short token") << QString() << QStringLiteral("abc") << QStringLiteral("邀请码-abc.png");
        // The dots survive here because the prefix stands before them; only dots at the very start
        // of a name are removed. Both kinds of slash become underscores.
        QTest::newRow("slashes") << QStringLiteral("../a/b\\c") << QString() << QStringLiteral("邀请码-.._a_b_c.png");
        QTest::newRow("controls") << QStringLiteral("a\nb\tc") << QString() << QStringLiteral("邀请码-a_b_c.png");
    }

    void exportNames()
    {
        QFETCH(QString, label);
        QFETCH(QString, token);
        QFETCH(QString, name);
        InviteCode code;
        code.label = label;
        code.token = token;
        QCOMPARE(sanitizedFileName(inviteExportName(code)), name);
    }

    void sanitizedNames_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("leading dots") << QStringLiteral("...hidden.png") << QStringLiteral("hidden.png");
        // Nothing is left once the leading dots are gone, so callers must be ready for an empty
        // name.
        QTest::newRow("only dots") << QStringLiteral("..") << QString();
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("a_b");
        // U+007F and U+0085 are control characters outside the range below U+0020, and each
        // becomes one underscore.
        QTest::newRow("delete and C1") << QStringLiteral("a\u007fb\u0085c") << QStringLiteral("a_b_c");
        QTest::newRow("plain") << QStringLiteral("邀请码-小雨.png") << QStringLiteral("邀请码-小雨.png");
    }

    void sanitizedNames()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(sanitizedFileName(input), output);
    }

    void longNamesAreCutAtACharacter()
    {
        // 3-byte characters: 66 fit in 196 bytes with ".png".
        const QString long3 = QStringLiteral("邀").repeated(100) + QStringLiteral(".png");
        const QString cut = sanitizedFileName(long3);
        QVERIFY(cut.toUtf8().size() <= 200);
        // The extension is kept and takes 4 of the 200 bytes, leaving 196. 65 characters use 195
        // of them; one more would bring the name to 202 bytes.
        QCOMPARE(cut, QStringLiteral("邀").repeated(65) + QStringLiteral(".png"));
        // A family emoji (18 bytes) is never split.
        const QString family = QStringLiteral("👨‍👩‍👧");
        const QString emoji = QStringLiteral("a").repeated(190) + family + QStringLiteral(".png");
        // After 190 letters and the extension 6 bytes are free, too few for the 18 of the emoji,
        // so it is dropped whole and the name ends at 194 bytes.
        QCOMPARE(sanitizedFileName(emoji), QStringLiteral("a").repeated(190) + QStringLiteral(".png"));
        // Exactly 200 bytes stay whole.
        const QString exact = QStringLiteral("b").repeated(196) + QStringLiteral(".png");
        QCOMPARE(sanitizedFileName(exact), exact);
    }

    // Names with unpaired surrogates, where a character break falls between
    // two halves that pair up again once joined: the cut name still fits
    // its byte budget.
    void cutNamesFitTheirBytes_data()
    {
        QTest::addColumn<QList<int>>("tail");
        QTest::newRow("1") << QList<int>{0xd83d, 0xde00, 0x0e33, 0xd800, 0xac00, 0xdc00, 0x1100, 0x200d,
                                         0xd800, 0x0301, 0x000d, 0xdde6, 0x000d, 0xd83d};
        QTest::newRow("2") << QList<int>{0xd83c, 0xdde8, 0x0e33, 0xd83c, 0xdb40, 0x1100, 0x000a, 0xdffb,
                                         0xfe0f, 0x0301, 0x4e00, 0x000a};
        QTest::newRow("3") << QList<int>{0x0301, 0xd83c, 0xdb40, 0xdde8, 0x000d, 0x0e33, 0xfe0f, 0xfe0f,
                                         0x4e00, 0xfe0f, 0xdde6, 0x0301};
        QTest::newRow("4") << QList<int>{0x0061, 0xd83d, 0xdc00, 0x200d, 0x200d, 0xdde8, 0xde00, 0x0e33,
                                         0x000d, 0x000a};
    }

    void cutNamesFitTheirBytes()
    {
        QFETCH(QList<int>, tail);
        for (const int budget : {200, 120, 40}) {
            // The letters and the extension leave 6 bytes for the tail at each budget, for example
            // 190 + 4 of 200, so the cut falls inside the tail.
            QString name = QString(budget - 10, u'a');
            for (const int unit : tail)
                name += QChar(char16_t(unit));
            name += QStringLiteral(".png");
            const QString cut = sanitizedFileName(name, budget);
            QVERIFY2(cut.toUtf8().size() <= budget, qPrintable(QString::number(cut.toUtf8().size())));
            QVERIFY(cut.endsWith(QStringLiteral(".png")));
            // The cut may shorten the tail but must not eat into the letters before it.
            QVERIFY(cut.startsWith(QString(budget - 10, u'a')));
        }
    }

    void scriptedExportFolder()
    {
        QTemporaryDir root;
        const std::optional<QString> path = scriptedInviteExportPath(QStringLiteral("邀请码-A.png"), root.path());
        // QVERIFY leaves the test on failure, so the empty optional is not dereferenced on the
        // next line.
        QVERIFY(path);
        QCOMPARE(*path, root.path() + QStringLiteral("/vusk-uitest-invite/邀请码-A.png"));
        const QFileInfo folder(root.path() + QStringLiteral("/vusk-uitest-invite"));
        QVERIFY(folder.isDir());
        // Masks out the bits that would let the group or others read, or others write; none of
        // them may be set.
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
        // A name that tries to leave the folder stays inside.
        const std::optional<QString> escaped = scriptedInviteExportPath(QStringLiteral("../../x.png"), root.path());
        QVERIFY(escaped);
        QCOMPARE(QFileInfo(*escaped).absolutePath(), folder.absoluteFilePath());
        // This name is empty after cleaning, so no path is returned instead of the folder itself.
        QCOMPARE(scriptedInviteExportPath(QStringLiteral(".."), root.path()), std::nullopt);
        // The default lives in the private temporary folder.
        const std::optional<QString> fallback = scriptedInviteExportPath(QStringLiteral("x.png"));
        QVERIFY(fallback);
        QVERIFY(fallback->startsWith(*privateTempFolder() + QStringLiteral("/vusk-uitest-invite/")));
    }
};

TESSARAN_TEST_MAIN(TestInviteTexts)
#include "tst_invitetexts.moc"
