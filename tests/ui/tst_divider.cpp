/*
 * Places a divider from makeDivider in a column with margins, then checks its geometry and the
 * pixels on and around it, for an opaque and a translucent colour.
 */
#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/Divider.h"

#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The kit's rule: one point high across its column, in its colour.
class TestDivider final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ruleAcrossItsColumn_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("opaque") << DSColor::danger();
        QTest::newRow("translucent") << DSColor::scrim();
    }
    void ruleAcrossItsColumn()
    {
        QFETCH(QColor, color);
        auto window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        QPalette white = window->palette();
        // A white ground reduces the expected blend to a single formula per channel.
        white.setColor(QPalette::Window, Qt::white);
        window->setPalette(white);
        auto *column = new QVBoxLayout(window.get());
        // Ten points off each side of the 200 wide window leave the 180 expected of the rule.
        column->setContentsMargins(10, 10, 10, 10);
        QWidget *rule = makeDivider(color, window.get());
        column->addWidget(rule);
        // Takes up the spare height below the rule.
        column->addStretch(1);
        window->resize(200, 60);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QCOMPARE(rule->parentWidget(), window.get());
        QCOMPARE(rule->height(), 1);
        QCOMPARE(rule->width(), 180);
        // Taller space never stretches it.
        QCOMPARE(rule->maximumHeight(), 1);

        // On a dense screen the grab has more pixels than the window has points; scaling it back
        // lets widget coordinates address the image.
        const QImage image = window->grab().toImage().scaled(window->size());
        // Source-over on white, per channel: a channel of 0 at alpha 0.5 gives 1 - 0.5 * 1 = 0.5,
        // and at alpha 1 the colour comes out unchanged.
        const QColor expected = QColor::fromRgbF(1 - color.alphaF() * (1 - color.redF()),
                                                 1 - color.alphaF() * (1 - color.greenF()),
                                                 1 - color.alphaF() * (1 - color.blueF()));
        const QColor drawn = image.pixelColor(100, rule->y());
        QVERIFY2(qAbs(drawn.red() - expected.red()) <= 2 && qAbs(drawn.green() - expected.green()) <= 2
                     && qAbs(drawn.blue() - expected.blue()) <= 2,
                 qPrintable(drawn.name() + QStringLiteral(" vs ") + expected.name()));
        // Nothing drawn above or below it.
        QCOMPARE(image.pixelColor(100, rule->y() - 1), QColor(Qt::white));
        // The rule is one point high, so y + 1 is already the first row beneath it.
        QCOMPARE(image.pixelColor(100, rule->y() + 1), QColor(Qt::white));
    }
};

TESSARAN_TEST_MAIN(TestDivider)
#include "tst_divider.moc"
