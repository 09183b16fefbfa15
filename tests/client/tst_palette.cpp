/*
 * Checks that the palette's colours are opaque and can be written exactly as #RRGGBB, and that the
 * two warning colours contain no blue. The rows are listed by hand, so a colour added to DSColor
 * is checked only once it has a row here.
 */
#include "support/TestMain.h"

#include "client/DSColor.h"

#include <QColor>
#include <QTest>

// The palette's colours are fixed, fully opaque sRGB colours.
class TestPalette final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paletteColours_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("brand") << DSColor::brand();
        QTest::newRow("brandDeep") << DSColor::brandDeep();
        QTest::newRow("brandTint") << DSColor::brandTint();
        QTest::newRow("brandSoft") << DSColor::brandSoft();
        QTest::newRow("brandLine") << DSColor::brandLine();
        QTest::newRow("success") << DSColor::success();
        QTest::newRow("successDeep") << DSColor::successDeep();
        QTest::newRow("successTint") << DSColor::successTint();
        QTest::newRow("warning") << DSColor::warning();
        QTest::newRow("warningDeep") << DSColor::warningDeep();
        QTest::newRow("warningTint") << DSColor::warningTint();
        QTest::newRow("danger") << DSColor::danger();
        QTest::newRow("dangerTint") << DSColor::dangerTint();
        QTest::newRow("ink") << DSColor::ink();
        QTest::newRow("inkSecondary") << DSColor::inkSecondary();
        QTest::newRow("inkTertiary") << DSColor::inkTertiary();
        QTest::newRow("inkMuted") << DSColor::inkMuted();
        QTest::newRow("inkFaint") << DSColor::inkFaint();
        QTest::newRow("surface") << DSColor::surface();
        QTest::newRow("surfaceSunken") << DSColor::surfaceSunken();
        QTest::newRow("white") << DSColor::white();
        QTest::newRow("hairline") << DSColor::hairline();
        QTest::newRow("brandWash") << DSColor::brandWash();
    }
    // Each colour is an opaque sRGB colour whose channels are whole 8-bit
    // steps, as its #RRGGBB name gives them.
    void paletteColours()
    {
        QFETCH(QColor, color);
        // QColor equality also compares the colour model, so a colour built as HSV differs from
        // its toRgb() copy even when both look the same.
        QVERIFY(color == color.toRgb()); // an sRGB colour, not converted
        QCOMPARE(color.alpha(), 255);
        // The name has the form #RRGGBB, so the channel pairs start at 1, 3 and 5, after the hash
        // sign.
        const QString hex = color.name(QColor::HexRgb);
        const int r = hex.mid(1, 2).toInt(nullptr, 16);
        const int g = hex.mid(3, 2).toInt(nullptr, 16);
        const int b = hex.mid(5, 2).toInt(nullptr, 16);
        // QColor stores channels more finely than 8 bits, while the name keeps only 8. A red of
        // 0.5 would be named 80, and 128 / 255 is about 0.502, so a channel between two steps
        // fails here.
        QCOMPARE(color.redF(), float(r / 255.0));
        QCOMPARE(color.greenF(), float(g / 255.0));
        QCOMPARE(color.blueF(), float(b / 255.0));
    }

    void warningHasNoBlue()
    {
        // QCOMPARE on floats allows a relative tolerance, which shrinks to nothing at zero, so
        // blue must be exactly 0.
        QCOMPARE(DSColor::warning().blueF(), 0.0f);
        QCOMPARE(DSColor::warningDeep().blueF(), 0.0f);
    }
};

TESSARAN_TEST_MAIN(TestPalette)
#include "tst_palette.moc"
