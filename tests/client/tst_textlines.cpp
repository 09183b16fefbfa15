#include "support/LongText.h"
#include "support/ResidentPeak.h"
#include "support/TestMain.h"

#include "client/DesignFont.h"
#include "client/PaintedText.h"
#include "client/TextLineCache.h"
#include "ui/WidgetPaint.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <functional>

namespace {

QImage blank()
{
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

enum class Drawing { line, wrapped, advance };

// Draws (or measures) text through lines as a painted list does, in a room
// 200 pixels wide.
void drawThrough(TextLineCache &lines, QPainter &painter, Drawing drawing, const QString &text, const QFont &font)
{
    switch (drawing) {
    case Drawing::line:
        lines.draw(painter, QRectF(0, 0, 200, 20), text, font);
        break;
    case Drawing::wrapped:
        lines.drawWrapped(painter, QRectF(0, 0, 200, 40), text, font, 2);
        break;
    case Drawing::advance:
        lines.advance(text, font);
        break;
    }
}

// The bytes a cache full of `count` texts of `letters` letters each (each
// its number and the letters) still holds once their owner let them go.
qint64 heldAfterDrawing(Drawing drawing, int count, int letters)
{
    const QFont font = designFont(12);
    const QString tail = longWord(letters);
    QImage image = blank();
    QPainter painter(&image);
    painter.setPen(Qt::black);
    {
        // The font's glyphs and shaping tables, made on a first paint, are
        // not what the cache holds.
        TextLineCache warm;
        for (const Drawing each : {Drawing::line, Drawing::wrapped, Drawing::advance})
            drawThrough(warm, painter, each, QStringLiteral("0123456789 ") + longWord(300), font);
    }
    TextLineCache lines;
    const qint64 before = HeapMemory::bytes();
    for (int i = 0; i < count; ++i)
        drawThrough(lines, painter, drawing, QString::number(i) + tail, font);
    const qint64 held = HeapMemory::bytes() - before;
    qInfo("%d texts of %d letters let go: %lld bytes held, %lld counted by the cache", count, letters, held,
          qint64(lines.bytes()));
    return held;
}

} // namespace

class TestTextLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A cached line looks exactly as the same text drawn directly, elided
    // to its room and centred on one line.
    void drawsAsPainterText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("align");
        QTest::newRow("fits") << QStringLiteral("林晓的美食日记12") << 200.0 << int(Qt::AlignLeft);
        QTest::newRow("elided") << QStringLiteral("林晓的美食日记 Chen's Kitchen 4711") << 90.5 << int(Qt::AlignLeft);
        QTest::newRow("right") << QStringLiteral("续费") << 150.25 << int(Qt::AlignRight);
        QTest::newRow("right elided") << QStringLiteral("Digital Review 4999") << 60.0 << int(Qt::AlignRight);
        QTest::newRow("line breaks") << QStringLiteral("周宁\n聊副业\r\nx") << 200.0 << int(Qt::AlignLeft);
        QTest::newRow("no room") << QStringLiteral("老街面馆") << 0.0 << int(Qt::AlignLeft);
        QTest::newRow("empty") << QString() << 100.0 << int(Qt::AlignLeft);
    }
    void drawsAsPainterText()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(int, align);
        const QFont font = designFont(12.5, QFont::DemiBold);
        const QRectF rect(10.5, 4, width, 25);

        QImage expected = blank();
        qreal expectedWidth = 0;
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(font);
            painter.setPen(Qt::black);
            QString flat = text;
            flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            const QString shown = QFontMetricsF(font).elidedText(flat, Qt::ElideRight, width);
            painter.drawText(rect, Qt::Alignment(align) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            expectedWidth = std::min(QFontMetricsF(font).horizontalAdvance(shown), width);
        }

        // Drawn twice: once shaped, once from the cache.
        TextLineCache lines;
        for (int round = 0; round < 2; ++round) {
            QImage drawn = blank();
            qreal drawnWidth = -1;
            {
                QPainter painter(&drawn);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::black);
                drawnWidth = lines.draw(painter, rect, text, font, Qt::Alignment(align));
            }
            QCOMPARE(drawnWidth, expectedWidth);
            QCOMPARE(drawn, expected);
        }
    }

    // A line drawn again elsewhere, on a painter moved, scaled or clipped
    // differently, lands where the same text drawn directly does.
    void drawsWhereverItIsDrawnAgain()
    {
        const QFont font = designFont(11.5);
        const QString text = QStringLiteral("形象3 · 声音1");
        const auto paint = [&](QImage &image, const std::function<void(QPainter &, const QRectF &)> &draw) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::black);
            // First on a painter moved as a widget drawn inside its window
            // is, then on one that is not.
            painter.translate(70, 6);
            draw(painter, QRectF(5, 2, 120, 16));
            painter.resetTransform();
            draw(painter, QRectF(5, 2, 120, 16));
            painter.translate(90, 20);
            draw(painter, QRectF(5, 2, 120, 16));
            painter.setClipRect(QRectF(0, 0, 60, 40));
            painter.setTransform(QTransform::fromTranslate(-20, 3));
            draw(painter, QRectF(130.25, 1.5, 120, 16));
        };
        QImage expected = blank();
        paint(expected, [&](QPainter &painter, const QRectF &rect) {
            painter.setFont(font);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        });
        TextLineCache lines;
        QImage drawn = blank();
        paint(drawn, [&](QPainter &painter, const QRectF &rect) { lines.draw(painter, rect, text, font); });
        QCOMPARE(drawn, expected);
    }

    // Rows of a list as a delegate paints them: a gradient tile (drawn from
    // a kept picture) and then the line beside it, row after row.
    void drawsBesideKeptPictures()
    {
        const QFont font = designFont(11.5);
        const QStringList texts{QStringLiteral("形象1 · 声音1"), QStringLiteral("形象2 · 声音1"), QStringLiteral("形象1 · 声音1")};
        const auto paint = [&](QImage &image, const std::function<void(QPainter &, const QRectF &, const QString &)> &draw) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            for (int row = 0; row < texts.size(); ++row) {
                const QRectF cell(12, row * 48, 200, 48);
                WidgetPaint::fillLinearGradient(painter, QRectF(cell.left(), cell.center().y() - 12, 24, 24),
                                                QColor(0xE8, 0xDC, 0xC8), QColor(0xA8, 0x90, 0x78), Qt::Horizontal, 6);
                WidgetPaint::PainterStateGuard guard(painter);
                painter.setPen(Qt::black);
                draw(painter, QRectF(cell.left() + 31, cell.top() + 9, 150, 30), texts.at(row));
            }
        };
        QImage expected(240, 150, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        paint(expected, [&](QPainter &painter, const QRectF &rect, const QString &text) {
            painter.setFont(font);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        });
        TextLineCache lines;
        for (int round = 0; round < 2; ++round) {
            QImage drawn(240, 150, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::white);
            paint(drawn, [&](QPainter &painter, const QRectF &rect, const QString &text) {
                lines.draw(painter, rect, text, font);
            });
            QCOMPARE(drawn, expected);
        }
    }

    // One line per text, font and room; the least recently drawn go once
    // the cache is full.
    void keepsOneLinePerTextFontAndRoom()
    {
        TextLineCache lines(3);
        QImage image = blank();
        QPainter painter(&image);
        const QFont regular = designFont(12);
        const QFont bold = designFont(12, QFont::Bold);
        lines.draw(painter, QRectF(0, 0, 100, 20), QStringLiteral("a"), regular);
        lines.draw(painter, QRectF(50, 20, 100, 20), QStringLiteral("a"), regular);
        QCOMPARE(lines.size(), 1);
        lines.draw(painter, QRectF(0, 0, 100, 20), QStringLiteral("a"), bold);
        lines.draw(painter, QRectF(0, 0, 80, 20), QStringLiteral("a"), regular);
        QCOMPARE(lines.size(), 3);
        lines.draw(painter, QRectF(0, 0, 80, 20), QStringLiteral("b"), regular);
        QCOMPARE(lines.size(), 3);
    }

    // Many lines of very long texts drawn and let go: each line keeps no
    // more of its text than its room can show, so the cache holds what it
    // holds for texts no longer than that.
    void longTextsLetGoAreNotHeld_data()
    {
        QTest::addColumn<int>("drawing");
        QTest::newRow("line") << int(Drawing::line);
        QTest::newRow("wrapped lines") << int(Drawing::wrapped);
    }
    void longTextsLetGoAreNotHeld()
    {
        QFETCH(int, drawing);
        const qint64 shortTexts = heldAfterDrawing(Drawing(drawing), 1000, 40);
        const qint64 longTexts = heldAfterDrawing(Drawing(drawing), 1000, 150000);
        QVERIFY2(longTexts <= shortTexts + (shortTexts / 2) + 256 * 1024,
                 qPrintable(QStringLiteral("%1 bytes held for long texts, %2 for short").arg(longTexts).arg(shortTexts)));
    }

    // Long texts, drawn from what their room can ever show, show the line
    // the whole texts elided to the room show, and look as it does; a text
    // drawn after another that begins the same way shows its own line.
    void longTextsDrawAsTheWholeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("samePixels");
        QString marks;
        for (int i = 0; i < 200; ++i)
            marks += QStringLiteral("e") + QString(20, QChar(0x0301));
        QTest::newRow("letters") << longWord(6000) << 200.0 << true;
        QTest::newRow("letters, wide") << longWord(6000) << 235.5 << true;
        QTest::newRow("words and line breaks") << QStringLiteral("Chen's Kitchen\n周宁 ").repeated(400) << 200.0 << true;
        QTest::newRow("ideographs") << QString(6000, QChar(0x5B57)) << 200.0 << true;
        QTest::newRow("emoji") << QStringLiteral("👨‍👩‍👧‍👦🇨🇳👍🏽").repeated(500) << 200.0 << true;
        // The painter stacks many marks other than a laid-out line does,
        // however short the text: the line's text is compared alone.
        QTest::newRow("combining marks") << marks << 200.0 << false;
    }
    void longTextsDrawAsTheWholeTexts()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(bool, samePixels);
        const QFont font = designFont(12.5);
        const QRectF rect(4, 8, width, 25);
        const auto elided = [&](const QString &whole) {
            return QFontMetricsF(font).elidedText(PaintedText::flattened(whole), Qt::ElideRight, width);
        };
        TextLineCache lines;
        // Its own text, then one that begins as it does, another that
        // begins as it does and ends early, and the first again.
        for (const QString &each : QStringList{text, text + QStringLiteral(" and more"), text.left(40), text}) {
            QImage expected = blank();
            {
                QPainter painter(&expected);
                painter.setFont(font);
                painter.setPen(Qt::black);
                painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided(each));
            }
            QImage drawn = blank();
            QStringList shown;
            PaintedText::setWatcher([&shown](const PaintedText::Drawn &line) { shown = line.shownLines; });
            {
                QPainter painter(&drawn);
                painter.setPen(Qt::black);
                lines.draw(painter, rect, each, font);
            }
            PaintedText::setWatcher({});
            QCOMPARE(shown, QStringList{elided(each)});
            if (samePixels)
                QCOMPARE(drawn, expected);
        }
        for (const int maxLines : {1, 2, 3})
            QCOMPARE(lines.wrapped(text, font, width, maxLines), PaintedText::wrappedLines(text, font, width, maxLines));
    }

    // Whatever its texts, the cache holds no more than its capacity's worth
    // of bytes, and its own count of them is not less than what it holds.
    void keptBytesStayWithinTheCapacity_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("maxLines");
        QString marks;
        for (int i = 0; i < 500; ++i)
            marks += QStringLiteral("a") + QString(70, QChar(0x0301));
        QTest::newRow("short lines") << longWord(10) << 200.0 << 0;
        QTest::newRow("long lines") << longWord(150000) << 200.0 << 0;
        QTest::newRow("long lines, wide room") << longWord(150000) << 2000.0 << 0;
        QTest::newRow("ideographs") << QString(150000, QChar(0x5B57)) << 200.0 << 0;
        QTest::newRow("combining marks") << marks << 200.0 << 0;
        QTest::newRow("three wrapped lines") << QStringLiteral("lorem ipsum ").repeated(10000) << 400.0 << 3;
        QTest::newRow("two wrapped lines, wide room") << longWord(150000) << 2000.0 << 2;
    }
    void keptBytesStayWithinTheCapacity()
    {
        QFETCH(QString, tail);
        QFETCH(qreal, width);
        QFETCH(int, maxLines);
        const QFont font = designFont(12);
        QImage image(2048, 80, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        const auto draw = [&](TextLineCache &lines, const QString &text) {
            if (maxLines > 0)
                lines.drawWrapped(painter, QRectF(0, 0, width, 80), text, font, maxLines);
            else
                lines.draw(painter, QRectF(0, 0, width, 20), text, font);
        };
        {
            TextLineCache warm;
            draw(warm, QStringLiteral("0123456789") + tail);
        }
        constexpr int capacity = 64;
        const qsizetype most = capacity * TextLineCache::kLineBytes + capacity / 4 * TextLineCache::kLineBytes
                               + capacity / 4 * TextLineCache::kAdvanceBytes;
        TextLineCache lines(capacity);
        const qint64 before = HeapMemory::bytes();
        for (int i = 0; i < 150; ++i)
            draw(lines, QString::number(i) + tail);
        const qint64 held = HeapMemory::bytes() - before;
        QVERIFY2(lines.bytes() <= most, qPrintable(QString::number(lines.bytes())));
        QVERIFY2(held <= lines.bytes() + 32 * 1024,
                 qPrintable(QStringLiteral("%1 bytes held, %2 counted").arg(held).arg(lines.bytes())));
    }

    // Advances are kept within a bound in bytes: texts longer than a line
    // can show are measured each time, the others kept until their bytes
    // fill the cache's share.
    void advancesAreHeldWithinBytes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("letters");
        QTest::newRow("20 of 150,000 letters") << 20 << 150000;
        QTest::newRow("1,000 of 3,000 letters") << 1000 << 3000;
    }
    void advancesAreHeldWithinBytes()
    {
        QFETCH(int, count);
        QFETCH(int, letters);
        const qint64 held = heldAfterDrawing(Drawing::advance, count, letters);
        QVERIFY2(held <= 512 * 1024, qPrintable(QStringLiteral("%1 bytes held").arg(held)));
    }

    // A kept advance is the one of its own text and font, as the metrics
    // give it, also once the cache has let older ones go.
    void advanceIsKeptPerTextAndFont()
    {
        TextLineCache lines(4); // one advance kept
        const QFont regular = designFont(12);
        const QFont bold = designFont(16, QFont::Bold);
        const QString text = QStringLiteral("切换 ▾ 12 条视频");
        const qreal small = QFontMetricsF(regular).horizontalAdvance(text);
        const qreal large = QFontMetricsF(bold).horizontalAdvance(text);
        QVERIFY(large > small);
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(lines.advance(text, regular), small);
            QCOMPARE(lines.advance(text, bold), large);
            QCOMPARE(lines.advance(text + QStringLiteral("0"), regular),
                     QFontMetricsF(regular).horizontalAdvance(text + QStringLiteral("0")));
        }
        QCOMPARE(lines.advance(QString(), regular), 0.0);
    }
};

TESSARAN_TEST_MAIN(TestTextLines)
#include "tst_textlines.moc"
