#include "support/TestMain.h"

#include "client/DesignFont.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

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
