#include "support/LongText.h"
#include "support/TestMain.h"

#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "client/PaintedText.h"
#include "client/TextLineCache.h"
#include "ui/Buttons.h"
#include "ui/Chip.h"
#include "ui/CoverTitlePlaceholder.h"
#include "ui/ElidedLabel.h"
#include "ui/LabelButton.h"
#include "ui/PopUpPicker.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

const QChar kEllipsis(0x2026);

// The widest a line cut to what a line can ever show may be, in the font.
int widestLine(const QFont &font)
{
    return QFontMetrics(font).horizontalAdvance(QString(kMaxLineCharacters, QChar(u'W')) + kEllipsis);
}

} // namespace

// Texts of any length in the widget kit's one-line and three-line boxes: cut
// to what the box can ever show before they are measured, elided or laid
// out, cut only with "…", and kept per text and width between paints.
class TestLongTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coverTitleOfAnyLength_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("start");
        QTest::newRow("30,000 letters") << longWord(30000) << QStringLiteral("abc");
        QTest::newRow("300,000 letters") << longWord(300000) << QStringLiteral("abc");
        QTest::newRow("300,000 ideographs") << QString(300000, QChar(0x5B57)) << QStringLiteral("字字字");
        QTest::newRow("words and line breaks") << QStringLiteral("lorem ipsum\n").repeated(30000) << QStringLiteral("lorem");
    }

    void coverTitleOfAnyLength()
    {
        QFETCH(QString, title);
        QFETCH(QString, start);
        CoverTitlePlaceholder placeholder(title);
        const QFontMetricsF metrics(placeholder.titleFont());
        for (const int width : {120, 260, 90}) {
            placeholder.resize(width, 60);
            const QStringList lines = placeholder.displayedLines();
            QCOMPARE(lines.size(), CoverTitlePlaceholder::kMaxLines);
            QVERIFY(lines.first().startsWith(start));
            QVERIFY(lines.last().endsWith(kEllipsis));
            for (const QString &line : lines) {
                QVERIFY(!line.isEmpty());
                QVERIFY2(metrics.horizontalAdvance(line) <= width - 2 * CoverTitlePlaceholder::kSidePadding + 0.5,
                         qPrintable(line));
            }
            // Kept for this width: asked again, the same lines, not laid out anew.
            QVERIFY(placeholder.displayedLines().isSharedWith(lines));
        }
        const QImage painted = placeholder.grab().toImage();
        QCOMPARE(painted.size(), QSize(90, 60));
    }

    void elidedLabelOfAnyLength_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("right, 300,000 letters") << int(Qt::ElideRight) << longWord(300000);
        QTest::newRow("left, 300,000 letters") << int(Qt::ElideLeft) << longWord(300000);
        QTest::newRow("right, a letter of 100,000 marks")
            << int(Qt::ElideRight) << QStringLiteral("a") + QString(100000, QChar(0x0301)) + QStringLiteral("b");
    }

    void elidedLabelOfAnyLength()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *label = new ElidedLabel(Qt::TextElideMode(mode), &window);
        label->setFont(designFont(11));
        label->setFullText(text);
        row->addWidget(label);
        // Before a width: no more than a line can ever show.
        QVERIFY(label->text().size() <= kMaxLineCharacters * kShownClusterUnits + 1);
        QCOMPARE(label->accessibleName(), text);
        QVERIFY(label->sizeHint().width() <= widestLine(label->font()) + 2 * label->margin() + 16);
        for (const int width : {300, 520, 180}) {
            window.resize(width, 40);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QString shown = label->text();
            QVERIFY(shown.contains(kEllipsis));
            QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(shown) <= label->contentsRect().width(),
                     qPrintable(shown));
        }
        QCOMPARE(label->fullText(), text);
    }

    // A button's title and a picker's choice of any length: a size that a
    // line can ever take, drawn cut with "…".
    void buttonAndPickerOfAnyLength()
    {
        const QString title = longWord(300000);
        LabelButton *button = Buttons::make(title, Buttons::primary(), QStringLiteral("long.button"), nullptr);
        const std::unique_ptr<LabelButton> owned(button);
        QVERIFY(button->sizeHint().width() <= widestLine(button->font()) + 2 * button->look().hPadding);
        button->setFixedSize(200, button->sizeHint().height());
        QCOMPARE(button->grab().size(), QSize(200, button->height()));
        QCOMPARE(button->text(), title);

        PopUpPicker picker;
        picker.addItem(QStringLiteral("全部"));
        picker.addItem(title);
        picker.setCurrentIndex(1);
        QVERIFY(picker.sizeHint().width() <= widestLine(picker.font()) + 100);
        picker.resize(160, picker.sizeHint().height());
        QCOMPARE(picker.grab().size(), QSize(160, picker.height()));

        Chip chip(title, Qt::black, Qt::white);
        QVERIFY(chip.sizeHint().width() <= widestLine(chip.font()) + 2 * int(Chip::kHPadding) + 2);
        chip.resize(120, chip.sizeHint().height());
        QCOMPARE(chip.grab().size(), QSize(120, chip.height()));
    }

    // A painted list's line and lines of a text of any length: cut with
    // "…" and laid out from no more than the lines can show.
    void paintedLinesOfAnyLength()
    {
        const QString text = longWord(300000);
        const QFont font = designFont(12);
        const QStringList wrapped = PaintedText::wrappedLines(text, font, 200, 2);
        QCOMPARE(wrapped.size(), 2);
        QVERIFY(wrapped.last().endsWith(kEllipsis));
        TextLineCache lines;
        QImage canvas(QSize(240, 60), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        QList<PaintedText::Drawn> drawn;
        PaintedText::setWatcher([&drawn](const PaintedText::Drawn &text) { drawn.append(text); });
        const qreal width = lines.draw(painter, QRectF(0, 0, 200, 20), text, font);
        lines.drawWrapped(painter, QRectF(0, 20, 200, 40), text, font, 2);
        PaintedText::setWatcher({});
        QVERIFY(width <= 200);
        QCOMPARE(drawn.size(), 2);
        for (const PaintedText::Drawn &line : std::as_const(drawn)) {
            QVERIFY(!line.cut);
            QVERIFY(line.shownLines.last().endsWith(kEllipsis));
        }
    }

    // The cut to what a room can show never changes what it shows: the
    // line elided from the cut text is the one elided from the whole text.
    void cuttingChangesNothingShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(40);
        const QString narrow = QStringLiteral("il1.|,' ").repeated(300);
        const QString ideographs = QString(600, QChar(0x5B57));
        const QString emoji = QStringLiteral("👨‍👩‍👧‍👦🇨🇳👍🏽é").repeated(200);
        for (const auto &[name, text] : {std::pair{"words", words}, std::pair{"narrow letters", narrow},
                                         std::pair{"ideographs", ideographs}, std::pair{"emoji and marks", emoji}}) {
            QTest::addRow("%s, right", name) << text << int(Qt::ElideRight);
            QTest::addRow("%s, left", name) << text << int(Qt::ElideLeft);
            QTest::addRow("%s, middle", name) << text << int(Qt::ElideMiddle);
        }
    }

    void cuttingChangesNothingShown()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        const auto elide = Qt::TextElideMode(mode);
        for (const qreal size : {8.0, 12.0, 20.0}) {
            const QFont font = designFont(size);
            const QFontMetrics metrics(font);
            ElidedLine line(elide);
            for (const int room : {0, 12, 80, 150, 333, 700, 1500})
                QCOMPARE(line.elided(text, font, room), metrics.elidedText(text, elide, room));
        }
    }

    // The one line kept: cut once per text, elided once per font and room.
    void elidedLineIsKept()
    {
        ElidedLine line;
        const QString text = longWord(300000);
        const QFont font = designFont(12);
        const QString &bounded = line.bounded(text);
        QCOMPARE(bounded, longWord(kMaxLineCharacters) + kEllipsis);
        const QString first = line.elided(text, font, 150);
        QVERIFY(first.endsWith(kEllipsis));
        QVERIFY(line.elided(text, font, 150).isSharedWith(first));
        const QString wider = line.elided(text, font, 300);
        QVERIFY(wider.size() > first.size());
        QVERIFY(line.elided(QStringLiteral("short"), font, 300) == QStringLiteral("short"));
        ElidedLine left(Qt::ElideLeft);
        QVERIFY(left.elided(text, font, 150).startsWith(kEllipsis));
        QVERIFY(left.elided(text, font, 150).endsWith(text.right(3)));
    }
};

TESSARAN_TEST_MAIN(TestLongTexts)
#include "tst_longtexts.moc"
