#include "support/TestMain.h"

#include "client/DesignFont.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

QString names(int count)
{
    QStringList entries;
    for (int i = 1; i <= count; ++i)
        entries.append(QStringLiteral("测试账号 %1(人设未定)").arg(i));
    return QString::number(count) + QStringLiteral(" 个号不可选:") + entries.join(QStringLiteral(" · "));
}

// Whether the image has a pixel darker than the background in the rows.
bool inkInRows(const QImage &image, int top, int bottom)
{
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 200)
                return true;
        }
    }
    return false;
}

// The columns and rows a label's ink covers: where its text was drawn.
struct Ink
{
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
};

// The ink in the rows from top to bottom (all when bottom is -1), in
// device-independent pixels.
Ink inkIn(const QImage &image, int top = 0, int bottom = -1)
{
    const qreal ratio = image.devicePixelRatio();
    const int last = bottom < 0 ? image.height() : std::min(image.height(), int(bottom * ratio));
    Ink ink;
    for (int y = std::max(int(top * ratio), 0); y < last; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) >= 200)
                continue;
            const int dx = int(x / ratio);
            const int dy = int(y / ratio);
            ink.left = ink.left < 0 ? dx : std::min(ink.left, dx);
            ink.right = std::max(ink.right, dx);
            ink.top = ink.top < 0 ? dy : ink.top;
            ink.bottom = dy;
        }
    }
    return ink;
}

// A label drawn alone on white at a size.
QImage drawn(QLabel *label, QSize size)
{
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->resize(size);
    return label->grab().toImage();
}

// How many pixels of the image are drawn red.
int redPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 150 && c.green() < 100 && c.blue() < 100 ? 1 : 0;
        }
    }
    return count;
}

QString describe(const Ink &ink)
{
    return QStringLiteral("columns %1-%2, rows %3-%4").arg(ink.left).arg(ink.right).arg(ink.top).arg(ink.bottom);
}

} // namespace

// The wrapped label: QLabel's sizes for a word-wrapped text, each width
// laid out once, and drawn where its size says.
class TestWrappedLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Its sizes are a word-wrapped QLabel's, within a pixel for the
    // rounding of the lines' heights, with and without a style's padding.
    void sizedAsAWrappedQLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::newRow("short") << QStringLiteral("2 个号不可选:号1(人设未定)") << QString();
        QTest::newRow("long") << names(40) << QString();
        QTest::newRow("long, padded")
            << names(40) << QStringLiteral("background: #fff3e0; border-radius: 8px; padding: 8px;");
        // A line feed breaks the line, as QLabel draws it; a carriage
        // return is a space.
        QTest::newRow("line breaks")
            << QStringLiteral("第一行:账号已暂停\n第二行:余额不足\r\n第三行") << QString();
    }

    void sizedAsAWrappedQLabel()
    {
        QFETCH(QString, text);
        QFETCH(QString, style);
        QWidget window;
        WrappedLabel wrapped(&window);
        QLabel plain(&window);
        plain.setTextFormat(Qt::PlainText);
        plain.setWordWrap(true);
        for (QLabel *label : {static_cast<QLabel *>(&wrapped), &plain}) {
            label->setFont(designFont(11));
            label->setStyleSheet(style);
            label->setText(text);
            label->ensurePolished();
        }
        const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
        QVERIFY2(near(wrapped.sizeHint().width(), plain.sizeHint().width())
                     && near(wrapped.sizeHint().height(), plain.sizeHint().height()),
                 qPrintable(QStringLiteral("%1x%2 against %3x%4")
                                .arg(wrapped.sizeHint().width())
                                .arg(wrapped.sizeHint().height())
                                .arg(plain.sizeHint().width())
                                .arg(plain.sizeHint().height())));
        QVERIFY(near(wrapped.minimumSizeHint().width(), plain.minimumSizeHint().width()));
        QVERIFY(near(wrapped.minimumSizeHint().height(), plain.minimumSizeHint().height()));
        for (int width : {120, 222, 400}) {
            const int ours = wrapped.heightForWidth(width);
            const int theirs = plain.heightForWidth(width);
            // A pixel a line at most.
            QVERIFY2(std::abs(ours - theirs) <= std::max(1, theirs / plain.fontMetrics().lineSpacing()),
                     qPrintable(QStringLiteral("at %1: %2 against %3").arg(width).arg(ours).arg(theirs)));
        }
    }

    // Its lines are drawn where a word-wrapped QLabel draws them, at each
    // alignment: the ink of the whole text and of its last, shorter line
    // covers the same columns and rows, and the pictures are the same.
    void drawnAtItsAlignment_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("text");
        const QString twoLines = QStringLiteral("一行写不下的提示会折到第二行去,第二行短");
        QTest::newRow("left") << int(Qt::AlignLeft | Qt::AlignVCenter) << twoLines;
        QTest::newRow("leading, top") << int(Qt::AlignLeading | Qt::AlignTop) << twoLines;
        QTest::newRow("centred") << int(Qt::AlignHCenter) << twoLines;
        QTest::newRow("centred both ways") << int(Qt::AlignCenter) << twoLines;
        QTest::newRow("centred, top") << int(Qt::AlignHCenter | Qt::AlignTop) << twoLines;
        QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignVCenter) << twoLines;
        QTest::newRow("trailing, bottom") << int(Qt::AlignTrailing | Qt::AlignBottom) << twoLines;
        QTest::newRow("centred, one short line") << int(Qt::AlignHCenter) << QStringLiteral("短");
        QTest::newRow("centred, a line break")
            << int(Qt::AlignCenter) << QStringLiteral("第一行写得比较长一点\n第二行");
    }

    void drawnAtItsAlignment()
    {
        QFETCH(int, alignment);
        QFETCH(QString, text);
        WrappedLabel wrapped;
        QLabel plain;
        plain.setTextFormat(Qt::PlainText);
        plain.setWordWrap(true);
        for (QLabel *label : {static_cast<QLabel *>(&wrapped), &plain}) {
            label->setFont(designFont(12));
            label->setAlignment(Qt::Alignment(alignment));
            label->setText(text);
        }
        const int width = 240;
        const QSize size(width, plain.heightForWidth(width) + 30);
        const QImage ours = drawn(&wrapped, size);
        const QImage theirs = drawn(&plain, size);
        const Ink whole = inkIn(ours);
        const Ink expected = inkIn(theirs);
        QVERIFY2(whole.left >= 0, "no ink");
        const auto near = [](const Ink &a, const Ink &b) {
            return std::abs(a.left - b.left) <= 1 && std::abs(a.right - b.right) <= 1 && std::abs(a.top - b.top) <= 1
                && std::abs(a.bottom - b.bottom) <= 1;
        };
        QVERIFY2(near(whole, expected), qPrintable(describe(whole) + QStringLiteral(" against ") + describe(expected)));
        QCOMPARE(ours, theirs);
        // The last line alone: a short line shows where each line is put.
        const int lastTop = expected.bottom - plain.fontMetrics().height() / 2;
        const Ink last = inkIn(ours, lastTop, expected.bottom + 1);
        const Ink expectedLast = inkIn(theirs, lastTop, expected.bottom + 1);
        QVERIFY2(std::abs(last.left - expectedLast.left) <= 1 && std::abs(last.right - expectedLast.right) <= 1,
                 qPrintable(describe(last) + QStringLiteral(" against ") + describe(expectedLast)));
        QCOMPARE(wrapped.layoutsMade() > 0, true);
    }

    // A rich text (styled runs), a selectable text and a label whose
    // wrapping was turned off are QLabel's own: sized and drawn exactly as a
    // QLabel set the same way, none laid out by the label itself.
    void leftToQLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("interaction");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("alignment");
        const QString runs = QStringLiteral("共 <b>12</b> 条 · 已合成 <span style=\"color:#1a7f37\">8</span> 条,"
                                            "其余排队中,完成后自动通知");
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        QTest::newRow("rich text") << runs << int(Qt::RichText) << int(Qt::NoTextInteraction) << true << left;
        QTest::newRow("rich text, centred")
            << runs << int(Qt::RichText) << int(Qt::NoTextInteraction) << true << int(Qt::AlignHCenter);
        QTest::newRow("selectable")
            << names(6) << int(Qt::PlainText) << int(Qt::TextSelectableByMouse) << true << left;
        QTest::newRow("not wrapped") << names(3) << int(Qt::PlainText) << int(Qt::NoTextInteraction) << false << left;
    }

    void leftToQLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, format);
        QFETCH(int, interaction);
        QFETCH(bool, wrap);
        QFETCH(int, alignment);
        WrappedLabel wrapped;
        QLabel plain;
        plain.setWordWrap(true);
        for (QLabel *label : {static_cast<QLabel *>(&wrapped), &plain}) {
            label->setFont(designFont(11));
            label->setTextFormat(Qt::TextFormat(format));
            label->setTextInteractionFlags(Qt::TextInteractionFlags(interaction));
            label->setWordWrap(wrap);
            label->setAlignment(Qt::Alignment(alignment));
            label->setText(text);
        }
        QCOMPARE(wrapped.sizeHint(), plain.sizeHint());
        QCOMPARE(wrapped.minimumSizeHint(), plain.minimumSizeHint());
        for (int width : {120, 300})
            QCOMPARE(wrapped.heightForWidth(width), plain.heightForWidth(width));
        const QSize size(300, plain.heightForWidth(300) + 10);
        QCOMPARE(drawn(&wrapped, size), drawn(&plain, size));
        QCOMPARE(wrapped.layoutsMade(), 0);
    }

    // Laid out in a column and painted, a long text is laid out at two
    // widths (its preferred one and the one it is given), however many
    // sizes the layouts ask for; a new text starts again.
    void eachWidthLaidOutOnce()
    {
        QWidget window;
        window.setFixedWidth(250);
        window.resize(250, 2000);
        auto *column = new QVBoxLayout(&window);
        auto *label = makeWrappedLabel(names(70), designFont(11), Qt::black, &window);
        column->addWidget(label);
        column->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();
        window.grab();
        QCOMPARE(label->layoutsMade(), 2);
        QCOMPARE(label->height(), label->heightForWidth(label->width()));
        label->setText(names(71));
        QCoreApplication::sendPostedEvents();
        window.grab();
        QCOMPARE(label->layoutsMade(), 4);
    }

    // Runs in formats of their own are laid out and drawn with them: a red
    // run is drawn red and a bold run widens the text, which wraps where its
    // formats make it; a new plain text drops them, a new format of the
    // same text is laid out anew. The text read is the plain one.
    void runsAreDrawnInTheirFormats()
    {
        const QString text = QStringLiteral("今日对账:自动退回 1 笔 · 共 200 词元");
        const qsizetype at = text.indexOf(QStringLiteral("200 词元"));
        QTextLayout::FormatRange red;
        red.start = int(at);
        red.length = 6;
        red.format.setFontWeight(QFont::Bold);
        red.format.setForeground(QColor(220, 0, 0));
        QTextLayout::FormatRange bold;
        bold.start = 0;
        bold.length = int(text.size());
        bold.format.setFontWeight(QFont::Bold);

        WrappedLabel *label = makeWrappedLabel(QString(), designFont(12), Qt::black, nullptr);
        std::unique_ptr<QLabel> owner(label);
        label->setRuns(text, {red});
        QCOMPARE(label->text(), text);
        const QSize size(400, 40);
        QVERIFY(redPixels(drawn(label, size)) > 10);
        const int plainWidth = label->sizeHint().width();

        label->setRuns(text, {bold});
        QCOMPARE(redPixels(drawn(label, size)), 0);
        QVERIFY(label->sizeHint().width() > plainWidth);
        // Wrapped where the bold text breaks, not where the plain one would.
        WrappedLabel plain;
        plain.setFont(designFont(12));
        plain.setText(text);
        const int oneLine = int(std::ceil(QFontMetricsF(designFont(12)).horizontalAdvance(text))) + 2;
        QCOMPARE(plain.heightForWidth(oneLine), plain.heightForWidth(2000));
        QVERIFY(label->heightForWidth(oneLine) > plain.heightForWidth(oneLine));

        label->setRuns(text, {red});
        label->setText(text + QStringLiteral("。"));
        QCOMPARE(redPixels(drawn(label, size)), 0);
        QCOMPARE(label->sizeHint(), [&] {
            plain.setText(text + QStringLiteral("。"));
            return plain.sizeHint();
        }());
    }

    // A later text drops the runs' formats for good: the same text given
    // again, or the runs' text coming back after another (through the
    // label or through QLabel, drawn between or not), shows plain; only a
    // new setRuns formats it again.
    void runsDoNotComeBack_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("formatted");
        const QString other = QStringLiteral("setText other");
        const QString same = QStringLiteral("setText runs");
        const QString draw = QStringLiteral("draw");
        QTest::newRow("runs") << QStringList{draw} << true;
        QTest::newRow("the same text again") << QStringList{same} << false;
        QTest::newRow("drawn, the same text again") << QStringList{draw, same, draw} << false;
        QTest::newRow("another text, then the runs' text") << QStringList{other, same} << false;
        QTest::newRow("drawn between") << QStringList{draw, other, draw, same} << false;
        QTest::newRow("through QLabel, drawn between")
            << QStringList{draw, QStringLiteral("QLabel other"), draw, QStringLiteral("QLabel runs")} << false;
        QTest::newRow("runs again") << QStringList{other, same, QStringLiteral("setRuns")} << true;
    }

    void runsDoNotComeBack()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, formatted);
        const QString text = QStringLiteral("今日对账:自动退回 1 笔 · 共 200 词元");
        QTextLayout::FormatRange red;
        red.start = int(text.indexOf(QStringLiteral("200 词元")));
        red.length = 6;
        red.format.setFontWeight(QFont::Bold);
        red.format.setForeground(QColor(220, 0, 0));
        const QSize size(400, 40);

        WrappedLabel *label = makeWrappedLabel(QString(), designFont(12), Qt::black, nullptr);
        std::unique_ptr<QLabel> owner(label);
        label->setRuns(text, {red});
        for (const QString &step : steps) {
            if (step == QLatin1String("draw"))
                QVERIFY(!drawn(label, size).isNull());
            else if (step == QLatin1String("setText other"))
                label->setText(QStringLiteral("另一段"));
            else if (step == QLatin1String("setText runs"))
                label->setText(text);
            else if (step == QLatin1String("QLabel other"))
                owner->setText(QStringLiteral("另一段"));
            else if (step == QLatin1String("QLabel runs"))
                owner->setText(text);
            else if (step == QLatin1String("setRuns"))
                label->setRuns(text, {red});
        }
        QCOMPARE(label->text(), text);
        QCOMPARE(redPixels(drawn(label, size)) > 10, formatted);
        if (!formatted) {
            WrappedLabel plain;
            plain.setFont(designFont(12));
            plain.setText(text);
            QCOMPARE(label->sizeHint(), plain.sizeHint());
        }
    }

    // The lines are drawn from the top of the label down to its height,
    // nothing below.
    void drawsItsLinesWithinItsHeight()
    {
        QWidget window;
        window.setStyleSheet(QStringLiteral("background: white;"));
        auto *label = makeWrappedLabel(names(12), designFont(11), Qt::black, &window);
        const int height = label->heightForWidth(200);
        label->setGeometry(0, 0, 200, height + 40);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        window.resize(200, height + 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        QVERIFY(inkInRows(image, 0, int(8 * ratio)));
        QVERIFY(inkInRows(image, int((height - 12) * ratio), int(height * ratio)));
        QVERIFY(!inkInRows(image, int((height + 2) * ratio), image.height()));
    }
};

TESSARAN_TEST_MAIN(TestWrappedLabel)
#include "tst_wrappedlabel.moc"
