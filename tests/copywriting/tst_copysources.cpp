#include "copywriting/CopySource.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

CopySource square(const QString &key, const QString &title = QStringLiteral("T"))
{
    return bareSquareSource(key, title);
}

CopySource full(const QString &key, CopySource::Origin origin)
{
    CopySource s;
    s.key = key;
    s.origin = origin;
    s.title = QStringLiteral("标题");
    s.coverURL = QStringLiteral("https://c/1.jpg");
    s.author = QStringLiteral("A");
    s.playCount = 5;
    s.diggCount = 6;
    return s;
}

QStringList keys(const QList<CopySource> &sources)
{
    QStringList out;
    for (const CopySource &s : sources)
        out.append(s.key);
    return out;
}

struct Basket
{
    QString itemId;
    QString title;
};

struct Card
{
    QString itemId;
    QString title;
    QString coverURL;
    QString author;
    qint64 playCount = 0;
    qint64 diggCount = 0;
};

} // namespace

Q_DECLARE_METATYPE(CopySource)

class TestCopySources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void metaLine_data()
    {
        QTest::addColumn<CopySource>("source");
        QTest::addColumn<QString>("expected");
        CopySource a = square(QStringLiteral("1"));
        a.author = QStringLiteral("A");
        a.playCount = 12345;
        a.diggCount = 678;
        QTest::newRow("square with all") << a << QStringLiteral("@A · 1.2万播放 · 678赞 · 来自爆款广场");
        QTest::newRow("bare pasted") << barePastedSource(QStringLiteral("x")) << QStringLiteral("贴链接导入");
        CopySource zero = barePastedSource(QStringLiteral("x"));
        zero.playCount = 0;
        zero.diggCount = 0;
        QTest::newRow("zero counts shown") << zero << QStringLiteral("0播放 · 0赞 · 贴链接导入");
        CopySource onlyAuthor = square(QStringLiteral("1"));
        onlyAuthor.author = QStringLiteral("B");
        QTest::newRow("author only") << onlyAuthor << QStringLiteral("@B · 来自爆款广场");
    }

    void metaLine()
    {
        QFETCH(CopySource, source);
        QFETCH(QString, expected);
        QCOMPARE(source.metaLine(), expected);
    }

    void originText()
    {
        QCOMPARE(CopySource::originFromText(QStringLiteral("square")), std::optional(CopySource::Origin::square));
        QCOMPARE(CopySource::originFromText(QStringLiteral("pastedLink")), std::optional(CopySource::Origin::pastedLink));
        QCOMPARE(CopySource::originFromText(QStringLiteral("Square")), std::nullopt);
        QCOMPARE(CopySource::originText(CopySource::Origin::pastedLink), QStringLiteral("pastedLink"));
    }

    void splitNonEmptyLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("blank only") << QStringLiteral(" \t\n\n  \n") << QStringList();
        QTest::newRow("trimmed, inner kept") << QStringLiteral("  a b \t\n\tc\u3000") << QStringList{"a b", "c"};
        QTest::newRow("duplicates stay") << QStringLiteral("a\na\n") << QStringList{"a", "a"};
        QTest::newRow("CR LF does not split") << QStringLiteral("a\r\nb\r\n") << QStringList{"a\r\nb\r\n"};
        QTest::newRow("CR not trimmed") << QStringLiteral("a\r\nb") << QStringList{"a\r\nb"};
        QTest::newRow("lone CR kept") << QStringLiteral("a\r\n\nb\r") << QStringList{"a\r\n", "b\r"};
    }

    void splitNonEmptyLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(::splitNonEmptyLines(text), expected);
    }

    void mergeSources_data()
    {
        QTest::addColumn<QList<CopySource>>("picks");
        QTest::addColumn<QString>("links");
        QTest::addColumn<QStringList>("expectedKeys");
        QTest::newRow("duplicate picks keep first") << QList<CopySource>{square("1", "first"), square("1", "second"), square("2")}
                                                    << QString() << QStringList{"1", "2"};
        QTest::newRow("pasted line twice merged once") << QList<CopySource>{} << QStringLiteral("L\n L \nM")
                                                       << QStringList{"L", "M"};
        QTest::newRow("pasted line equal to a pick dropped") << QList<CopySource>{square("L")}
                                                             << QStringLiteral("L\nK") << QStringList{"L", "K"};
    }

    void mergeSources()
    {
        QFETCH(QList<CopySource>, picks);
        QFETCH(QString, links);
        QFETCH(QStringList, expectedKeys);
        const QList<CopySource> merged = ::mergeSources(picks, links, {});
        QCOMPARE(keys(merged), expectedKeys);
        if (!picks.isEmpty())
            QCOMPARE(merged.first(), picks.first());
    }

    void mergeUsesTheCatalog()
    {
        const CopySource known = full(QStringLiteral("https://v.douyin.com/k"), CopySource::Origin::pastedLink);
        const CopySourceCatalog catalog{{known.key, known}};
        const QList<CopySource> merged =
            ::mergeSources({}, QStringLiteral("https://v.douyin.com/k\nplain line"), catalog);
        QCOMPARE(merged.size(), 2);
        QCOMPARE(merged[0], known);
        QCOMPARE(merged[1], barePastedSource(QStringLiteral("plain line")));
        QCOMPARE(merged[1].title, QStringLiteral("plain line"));
        QCOMPARE(merged[1].origin, CopySource::Origin::pastedLink);
    }

    void appendBasketItems()
    {
        const CopySource known = full(QStringLiteral("9"), CopySource::Origin::square);
        const CopySourceCatalog catalog{{known.key, known}};
        const QList<CopySource> picks{square("1"), square("1"), square("2")};
        const QList<Basket> basket{{"2", "dup"}, {"9", "ignored"}, {"3", "三"}, {"3", "again"}};
        const QList<CopySource> result = ::appendBasketItems(basket, catalog, picks);
        QCOMPARE(keys(result), (QStringList{"1", "1", "2", "9", "3"}));
        QCOMPARE(result[3], known);
        QCOMPARE(result[4], bareSquareSource(QStringLiteral("3"), QStringLiteral("三")));
    }

    void addCardsToCatalog()
    {
        CopySourceCatalog catalog{{QStringLiteral("old"), square("old")}, {QStringLiteral("1"), square("1", "stale")}};
        const QList<Card> cards{{"1", "新", "https://c/1", "作者", 10, 0}, {"2", "二", "", "", 0, 3}};
        catalog = ::addCardsToCatalog(cards, catalog);
        QCOMPARE(catalog.size(), 3);
        QCOMPARE(catalog.value("1").title, QStringLiteral("新"));
        QCOMPARE(catalog.value("1").author, QStringLiteral("作者"));
        QCOMPARE(catalog.value("1").playCount, std::optional<qint64>(10));
        QCOMPARE(catalog.value("1").diggCount, std::optional<qint64>(0));
        QCOMPARE(catalog.value("2").origin, CopySource::Origin::square);
        QVERIFY(catalog.contains("old"));
    }

    void removeLinkLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty text") << QStringLiteral("a") << QString() << QString();
        QTest::newRow("keeps blanks and final LF") << QStringLiteral("a") << QStringLiteral("a\n\nb\n")
                                                   << QStringLiteral("\nb\n");
        QTest::newRow("spaced line removed") << QStringLiteral("a") << QStringLiteral("x\n  a\t\nx")
                                             << QStringLiteral("x\nx");
        QTest::newRow("every copy removed") << QStringLiteral("a") << QStringLiteral("a\nb\na") << QStringLiteral("b");
        QTest::newRow("CR LF text is one line") << QStringLiteral("a") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb");
        QTest::newRow("others untouched") << QStringLiteral("b") << QStringLiteral(" a \nb") << QStringLiteral(" a ");
    }

    void removeLinkLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::removeLinkLine(line, text), expected);
    }

    void launchStateStartsEmpty()
    {
        CopyLaunchState state;
        QVERIFY(state.selected().isEmpty());
        QCOMPARE(state.mode(), BatchMath::CopyMode::replicate);
        QVERIFY(state.picks().isEmpty());
    }
};

TESSARAN_TEST_MAIN(TestCopySources)
#include "tst_copysources.moc"
