/*
 * Checks the title a cover shows in place of its picture, both as the list of lines from
 * displayedLines and as pixels. The first case renders the widget over a plain dark-ink background
 * and measures the box around every pixel that differs from it. The others need no window: they
 * size the widget and compare the lines it reports for long, short and odd texts.
 */
#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/CoverTitlePlaceholder.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTest>

// A cover's title drawn in place of its picture: at most three centred
// lines, the last one elided, in white at 86 % over the cover.
class TestCoverTitlePlaceholder final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coverTitleThreeLines()
    {
        QWidget background;
        background.resize(200, 120);
        background.setAutoFillBackground(true);
        QPalette palette = background.palette();
        // One flat colour behind the title lets the pixel scan treat whatever differs from it as
        // text.
        palette.setColor(QPalette::Window, DSColor::ink());
        background.setPalette(palette);
        auto *title = new CoverTitlePlaceholder(
            QStringLiteral("第一行\n第二行\n第三行\n第四行\n第五行"), &background);
        title->setGeometry(background.rect());
        background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&background));

        QCOMPARE(title->displayedLines(),
                 QStringList({QStringLiteral("第一行"), QStringLiteral("第二行"), QStringLiteral("第三行…")}));
        // 10 design points are 10 logical pixels: 7.5 Qt points at 96 dpi.
        QCOMPARE(title->titleFont().pointSizeF(), 7.5);
        QCOMPARE(title->titleFont().weight(), QFont::Medium);
        const QColor color = CoverTitlePlaceholder::textColor();
        QCOMPARE(color.rgb(), DSColor::white().rgb());
        // 0.86 * 255 is 219.3, so the expected alpha is 219.
        QCOMPARE(color.alpha(), qRound(0.86 * 255));

        // The drawn text: three centred rows, never brighter than white at 86 %.
        const QImage image = background.grab().toImage();
        const QRgb ink = DSColor::ink().rgb();
        // The bounds start inside out, so the first text pixel sets all four; right stays at -1 if
        // nothing was drawn.
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (p == ink)
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                brightest = std::max(brightest, qRed(p));
            }
        }
        QVERIFY(right >= 0);
        // Compares the free columns on both sides: in 200 columns, text from 80 to 119 leaves 80
        // each way. The slack allows for the glyphs' own side bearings.
        QVERIFY2(qAbs(left - (image.width() - 1 - right)) <= 3, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        QVERIFY2(qAbs(top - (image.height() - 1 - bottom)) <= 4, qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
        // White at 86 % laid over the ink: the remaining 14 % of the ink's red shows through.
        const int expected = qRound(0.86 * 255 + 0.14 * qRed(ink));
        // The lower bound is looser because thin antialiased strokes may never cover a whole
        // pixel.
        QVERIFY2(brightest <= expected + 2 && brightest >= expected - 30, qPrintable(QString::number(brightest)));
        const int lineSpacing = int(QFontMetricsF(title->titleFont()).lineSpacing());
        // From the top of the first row to the bottom of the third is two line spacings plus one
        // glyph height, hence between two and three spacings.
        QVERIFY(bottom - top > 2 * lineSpacing);
        QVERIFY(bottom - top < 3 * lineSpacing + 2);
    }

    void coverTitleWrapsAndElides()
    {
        // Sixty copies of one character with no line break or space, so the wrapping has to split
        // the run itself. At about 10 pixels a glyph, three lines of a 100 pixel width hold
        // roughly thirty, which forces the ellipsis.
        CoverTitlePlaceholder title(QString(60, QChar(0x5B57)));
        title.resize(100, 120);
        const QStringList lines = title.displayedLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(2).endsWith(QChar(0x2026)));
        // Measured with the title's own font; the half pixel below absorbs rounding. The elided
        // line must fit with its ellipsis included.
        const QFontMetricsF metrics(title.titleFont());
        for (const QString &line : lines)
            QVERIFY(metrics.horizontalAdvance(line) <= 100 - 2 * CoverTitlePlaceholder::kSidePadding + 0.5);
    }

    void coverTitleShortAndPlain_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << QStringLiteral("短标题") << QStringList{QStringLiteral("短标题")};
        QTest::newRow("exactly three lines") << QStringLiteral("一\n二\n三")
                                             << QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
        // The final break opens no fourth line, so the third stays without an ellipsis.
        QTest::newRow("trailing line break") << QStringLiteral("一\n二\n三\n")
                                             << QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
        QTest::newRow("markup stays text") << QStringLiteral("<b>粗</b>") << QStringList{QStringLiteral("<b>粗</b>")};
        // No text gives an empty list, not a list holding one empty string.
        QTest::newRow("empty") << QString() << QStringList();
    }
    void coverTitleShortAndPlain()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        CoverTitlePlaceholder title(text);
        title.resize(200, 100);
        QCOMPARE(title.displayedLines(), lines);
    }
};

TESSARAN_TEST_MAIN(TestCoverTitlePlaceholder)
#include "tst_covertitleplaceholder.moc"
