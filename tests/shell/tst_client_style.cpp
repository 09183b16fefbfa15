#include "support/TestMain.h"

#include "client/DSColor.h"
#include "shell/ClientStyle.h"
#include "ui/PickerList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyleFactory>
#include <QTest>

#include <memory>

class ClientStyleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheApplicationsStyleUnderneath();
    void drawsTheOverflowIcons_data();
    void drawsTheOverflowIcons();
    void forwardsEveryOtherIcon();
    void menuBarOverflowButtonShowsTheDrawnIcon();
    void menusLookAsTheDropDownList_data();
    void menusLookAsTheDropDownList();
};

void ClientStyleTest::keepsTheApplicationsStyleUnderneath()
{
    // The program's setup (run here by TestMain) has put it over the
    // desktop's style; from a plain style, install does the same.
    QVERIFY(qobject_cast<ClientStyle *>(QApplication::style()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    const QString before = QApplication::style()->name();
    ClientStyle::install();
    auto *style = qobject_cast<ClientStyle *>(QApplication::style());
    QVERIFY(style);
    QCOMPARE(style->baseStyle()->name(), before);
    // Once is enough: a second install keeps the same style object.
    const QPointer<QStyle> installed = QApplication::style();
    ClientStyle::install();
    QCOMPARE(QApplication::style(), installed.data());
}

void ClientStyleTest::drawsTheOverflowIcons_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("across");
    QTest::newRow("horizontal") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << true;
    QTest::newRow("vertical") << int(QStyle::SP_ToolBarVerticalExtensionButton) << false;
}

// Two chevrons pointing along the bar, in the text colour, with a picture
// for high-density screens too.
void ClientStyleTest::drawsTheOverflowIcons()
{
    QFETCH(int, which);
    QFETCH(bool, across);
    ClientStyle style(QStringLiteral("Fusion"));
    const QIcon icon = style.standardIcon(QStyle::StandardPixmap(which));
    QVERIFY(!icon.isNull());
    const int side = style.pixelMetric(QStyle::PM_SmallIconSize);
    QVERIFY(icon.availableSizes().contains(QSize(side, side)));
    QVERIFY(icon.availableSizes().contains(QSize(side, side) * 2));

    const QImage image = icon.pixmap(QSize(side, side), 1.0).toImage();
    QCOMPARE(image.size(), QSize(side, side));
    // The chevrons' tips lie along the bar's direction: ink on the middle
    // line of that direction, nothing in the far corner across it.
    int inked = 0;
    for (int i = 0; i < side; ++i) {
        const QRgb pixel = across ? image.pixel(i, side / 2) : image.pixel(side / 2, i);
        if (qAlpha(pixel) > 128)
            ++inked;
    }
    QVERIFY2(inked >= 2, qPrintable(QString::number(inked)));
    QCOMPARE(qAlpha(image.pixel(across ? side / 2 : 0, across ? 0 : side / 2)), 0);
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    bool textColoured = false;
    for (int y = 0; y < side && !textColoured; ++y) {
        for (int x = 0; x < side && !textColoured; ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            textColoured = pixel.alpha() > 128 && qAbs(pixel.red() - text.red()) <= 8
                        && qAbs(pixel.green() - text.green()) <= 8 && qAbs(pixel.blue() - text.blue()) <= 8;
        }
    }
    QVERIFY(textColoured);

    // Drawn for the density asked for, and greyed when disabled.
    const QPixmap dense = icon.pixmap(QSize(side, side), 2.0);
    QCOMPARE(dense.size(), QSize(side, side) * 2);
    QCOMPARE(dense.devicePixelRatio(), 2.0);
    const QImage denseImage = dense.toImage();
    int denseInked = 0;
    for (int i = 0; i < 2 * side; ++i) {
        const QRgb pixel = across ? denseImage.pixel(i, side) : denseImage.pixel(side, i);
        if (qAlpha(pixel) > 128)
            ++denseInked;
    }
    QVERIFY2(denseInked >= 2 * inked - 2, qPrintable(QStringLiteral("%1 / %2").arg(denseInked).arg(inked)));
    const QImage disabled = icon.pixmap(QSize(side, side), 1.0, QIcon::Disabled).toImage();
    QCOMPARE(disabled.size(), image.size());
    QVERIFY(disabled != image);
}

void ClientStyleTest::forwardsEveryOtherIcon()
{
    ClientStyle style(QStringLiteral("Fusion"));
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QStyle::StandardPixmap which : {QStyle::SP_DialogOkButton, QStyle::SP_ArrowBack, QStyle::SP_TitleBarCloseButton}) {
        const QIcon ours = style.standardIcon(which);
        const QIcon theirs = fusion->standardIcon(which);
        QCOMPARE(ours.isNull(), theirs.isNull());
        QCOMPARE(ours.availableSizes(), theirs.availableSizes());
        if (!ours.isNull())
            QCOMPARE(ours.pixmap(16).toImage(), theirs.pixmap(16).toImage());
    }
}

void ClientStyleTest::menuBarOverflowButtonShowsTheDrawnIcon()
{
    ClientStyle::install();
    QMainWindow window;
    QMenuBar *bar = window.menuBar();
    for (int i = 0; i < 12; ++i)
        bar->addMenu(QStringLiteral("菜单%1").arg(i));
    window.resize(220, 160);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The menus that do not fit lie past the bar's end; its overflow button
    // is the first control from that end.
    QVERIFY(!bar->rect().contains(bar->actionGeometry(bar->actions().constLast())));
    QAbstractButton *overflow = nullptr;
    for (int x = bar->width() - 1; x >= 0 && !overflow; --x)
        overflow = qobject_cast<QAbstractButton *>(bar->childAt(x, bar->height() / 2));
    QVERIFY(overflow);
    const QIcon drawn = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    QCOMPARE(overflow->icon().pixmap(16).toImage(), drawn.pixmap(16).toImage());
}

namespace {

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

void ClientStyleTest::menusLookAsTheDropDownList_data()
{
    QTest::addColumn<QString>("base");
    QTest::newRow("Fusion") << QStringLiteral("Fusion");
    QTest::newRow("Windows") << QStringLiteral("Windows");
}

// A menu is a white card with its corners cut round; the row under the
// pointer or the keyboard lies on the soft brand fill in the deep brand ink,
// the others on white, as in the drop-down list, whatever the desktop's
// style underneath.
void ClientStyleTest::menusLookAsTheDropDownList()
{
    QFETCH(QString, base);
    QApplication::setStyle(new ClientStyle(base));
    QMenu menu;
    menu.addAction(QStringLiteral("全部账号"));
    QAction *lit = menu.addAction(QStringLiteral("林晓的美食日记"));
    QAction *separator = menu.addSeparator();
    QAction *other = menu.addAction(QStringLiteral("数码小测评"));
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(lit);
    QTRY_VERIFY(!menu.mask().isEmpty());
    QVERIFY(!menu.mask().contains(QPoint(0, 0)));
    QVERIFY(!menu.mask().contains(QPoint(menu.width() - 1, menu.height() - 1)));
    QVERIFY(menu.mask().contains(menu.rect().center()));

    const QImage image = menu.grab().toImage();
    const QRect litRow = menu.actionGeometry(lit);
    const QRect otherRow = menu.actionGeometry(other);
    // Beside the texts, at the row's end.
    const int x = litRow.right() - PickerList::rowInset - 4;
    QVERIFY2(near(image.pixelColor(x, litRow.center().y()), DSColor::brandSoft()),
             qPrintable(image.pixelColor(x, litRow.center().y()).name()));
    QVERIFY2(near(image.pixelColor(x, otherRow.center().y()), DSColor::white()),
             qPrintable(image.pixelColor(x, otherRow.center().y()).name()));
    // The lit row's text is in the deep brand ink; the fill stops short of
    // the card's sides.
    bool deepInk = false;
    for (int px = litRow.left(); px <= litRow.right() && !deepInk; ++px) {
        for (int py = litRow.top(); py <= litRow.bottom() && !deepInk; ++py)
            deepInk = near(image.pixelColor(px, py), DSColor::brandDeep(), 24);
    }
    QVERIFY(deepInk);
    QVERIFY(!near(image.pixelColor(litRow.left() + 1, litRow.center().y()), DSColor::brandSoft()));
    // A separator still draws its line on the card.
    const QRect line = menu.actionGeometry(separator);
    bool drawn = false;
    for (int py = line.top(); py <= line.bottom() && !drawn; ++py)
        drawn = !near(image.pixelColor(line.center().x(), py), DSColor::white(), 3);
    QVERIFY(drawn);
    menu.hide();
}

TESSARAN_TEST_MAIN(ClientStyleTest)
#include "tst_client_style.moc"
