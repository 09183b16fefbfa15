#include "support/TestMain.h"

#include "client/DesignFont.h"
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
