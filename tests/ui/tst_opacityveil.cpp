#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/OpacityVeil.h"
#include "ui/RoundedBox.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

namespace {

// A backdrop of one colour holding a card (a rounded white box with a text
// and a button) at a given place.
struct Scene
{
    explicit Scene(const QColor &backdrop)
    {
        host.resize(320, 200);
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, backdrop);
        host.setPalette(palette);
        // The card's own parent fills nothing: the colour comes from above.
        auto *between = new QWidget(&host);
        between->setGeometry(0, 0, 320, 200);
        card = new RoundedBox(DSColor::white(), 12, between);
        card->setOutline(DSColor::hairline(), 1);
        card->setGeometry(20, 20, 260, 120);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(14, 12, 14, 12);
        auto *text = new QLabel(QStringLiteral("第 2 段 · 等待生成"), card);
        text->setObjectName(QStringLiteral("text"));
        column->addWidget(text);
        column->addWidget(new QPushButton(QStringLiteral("重抽这段"), card));
    }

    QImage picture()
    {
        host.ensurePolished();
        return host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    QWidget host;
    RoundedBox *card = nullptr;
};

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

} // namespace

// The veil that shows a widget, children and all, translucent over a backdrop
// of one colour.
class TestOpacityVeil final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Veiled, a card looks as it does drawn translucent by an opacity effect:
    // its fill, outline, corners, text and button, over backdrops light and
    // dark.
    void looksAsTheCardDrawnTranslucent_data()
    {
        QTest::addColumn<QColor>("backdrop");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("surface, 0.8") << DSColor::surface() << 0.8;
        QTest::newRow("dark, 0.8") << QColor(30, 34, 48) << 0.8;
        QTest::newRow("surface, 0.3") << DSColor::surface() << 0.3;
    }

    void looksAsTheCardDrawnTranslucent()
    {
        QFETCH(QColor, backdrop);
        QFETCH(qreal, opacity);
        Scene withEffect(backdrop);
        auto *effect = new QGraphicsOpacityEffect(withEffect.card);
        effect->setOpacity(opacity);
        withEffect.card->setGraphicsEffect(effect);
        Scene veiled(backdrop);
        auto *veil = new OpacityVeil(veiled.card);
        veil->setOpacity(opacity);
        QCOMPARE(veil->backdrop(), backdrop);

        const QImage expected = withEffect.picture();
        const QImage shown = veiled.picture();
        QCOMPARE(shown.size(), expected.size());
        // Rounding of the two blends apart (at the corners' edges).
        QVERIFY2(largestDifference(shown, expected) <= 3,
                 qPrintable(QStringLiteral("differs by %1").arg(largestDifference(shown, expected))));
        // And it is dimmed: not the card drawn plainly.
        Scene plain(backdrop);
        QVERIFY(largestDifference(plain.picture(), shown) > 10);
    }

    // At full opacity the veil draws nothing; a part the card gains later
    // lies under the veil too; the veil follows the card's size and lets
    // the pointer through to the parts under it.
    void coversTheCardAsItChanges()
    {
        // A dark backdrop: every pixel of the card dimmed differs.
        const QColor backdrop(30, 34, 48);
        Scene veiled(backdrop);
        auto *veil = new OpacityVeil(veiled.card);
        Scene plain(backdrop);
        QCOMPARE(largestDifference(veiled.picture(), plain.picture()), 0);

        veil->setOpacity(0.8);
        for (Scene *scene : {&veiled, &plain}) {
            auto *later = new QLabel(QStringLiteral("后来的说明"), scene->card);
            later->setGeometry(14, 80, 200, 24);
            later->show();
        }
        // The part added later is dimmed like the rest: compared with the
        // plain card, every pixel of it differs.
        const QImage shown = veiled.picture();
        const QImage undimmed = plain.picture();
        const QRect part(20 + 14, 20 + 80, 200, 24);
        bool dimmed = true;
        for (int y = part.top(); y <= part.bottom() && dimmed; ++y) {
            for (int x = part.left(); x <= part.right() && dimmed; ++x)
                dimmed = shown.pixel(x, y) != undimmed.pixel(x, y);
        }
        QVERIFY(dimmed);

        veiled.host.show();
        veiled.card->resize(280, 150);
        QCOMPARE(veil->geometry(), QRect(0, 0, 280, 150));
        const QWidget *text = veiled.card->findChild<QWidget *>(QStringLiteral("text"));
        QCOMPARE(veiled.card->childAt(text->geometry().center()), text);
    }
};

TESSARAN_TEST_MAIN(TestOpacityVeil)
#include "tst_opacityveil.moc"
