/*
 * Checks two client helpers: the sum of a string's Unicode scalar values added to a seed, and a
 * copy to the system clipboard. The sum test takes each seed, text and expected total from its
 * data table, while the clipboard test reads the result back through Qt's own clipboard object.
 */
#include "support/TestMain.h"

#include "client/ScalarSum.h"
#include "client/TextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <limits>

class TestSharedHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scalarSum_data()
    {
        QTest::addColumn<qint64>("seed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("empty") << qint64(0) << QString() << qint64(0);
        QTest::newRow("empty keeps seed") << qint64(-7) << QString() << qint64(-7);
        QTest::newRow("abc") << qint64(0) << QStringLiteral("abc") << qint64(294);
        QTest::newRow("chinese") << qint64(0) << QStringLiteral("文") << qint64(0x6587);
        // A character outside the basic plane counts as one scalar, not two
        // surrogate halves.
        QTest::newRow("emoji one scalar") << qint64(0) << QStringLiteral("😀") << qint64(0x1F600);
        // A character of several scalars counts each of them.
        QTest::newRow("flag two scalars") << qint64(0) << QStringLiteral("🇨🇳") << qint64(0x1F1E8 + 0x1F1F3);
        // Adding 97 to the largest value wraps: the first step lands on the minimum, and the other
        // 96 count up from there.
        QTest::newRow("wraps at the top")
            << std::numeric_limits<qint64>::max() << QStringLiteral("a") << (std::numeric_limits<qint64>::min() + 96);
    }

    void scalarSum()
    {
        QFETCH(qint64, seed);
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        QCOMPARE(unicodeScalarSum(seed, text), expected);
    }

    void systemClipboardReplacesText()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Old text goes in first, so the final comparison shows that copy() replaced it.
        clipboard->setText(QStringLiteral("old"));
        SystemClipboard system;
        system.copy(QStringLiteral("新的文案"));
        QCOMPARE(clipboard->text(), QStringLiteral("新的文案"));
    }
};

TESSARAN_TEST_MAIN(TestSharedHelpers)
#include "tst_sharedhelpers.moc"
