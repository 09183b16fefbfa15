/*
 * Checks the size that DSButtonBox gives a button and that its padding takes clicks. One test runs
 * per data row, in a shown 400-pixel row, and compares the button's width with a text width
 * measured independently from its font. The other applies a box twice to a button that is never
 * shown, so the size must come from apply() itself.
 */
#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/DSButtonBox.h"

#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <cmath>

// A button's box: its height, and its width from its content and padding
// (or the whole row when it fills), the padding clickable.
class TestDSButtonBox final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonBox_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("withIcon");
        QTest::newRow("push, hugging") << QStringLiteral("push") << false << false;
        QTest::newRow("push, filling") << QStringLiteral("push") << true << false;
        QTest::newRow("push with icon") << QStringLiteral("push") << false << true;
        QTest::newRow("tool, hugging") << QStringLiteral("tool") << false << false;
        QTest::newRow("tool, filling") << QStringLiteral("tool") << true << false;
    }
    void buttonBox()
    {
        QFETCH(QString, kind);
        QFETCH(bool, fill);
        QFETCH(bool, withIcon);

        QWidget container;
        container.resize(400, 100);
        auto *layout = new QHBoxLayout(&container);
        layout->setContentsMargins(0, 0, 0, 0);
        QAbstractButton *button = nullptr;
        if (kind == QLatin1String("push"))
            button = new QPushButton(QStringLiteral("确认提交"));
        else
            button = new QToolButton;
        // QToolButton has no constructor taking text, so the label is set here for both kinds; the
        // measurement below relies on it.
        button->setText(QStringLiteral("确认提交"));
        if (withIcon) {
            QPixmap icon(16, 16);
            icon.fill(DSColor::brand());
            button->setIcon(QIcon(icon));
            button->setIconSize(QSize(16, 16));
        }
        layout->addWidget(button);
        // Without the stretch, the button would be the only item competing for the row's 400
        // pixels; with it, a hugging button has something to leave the rest to.
        if (!fill)
            layout->addStretch();

        const DSButtonBox box{36, 20, fill};
        box.apply(button);
        container.show();
        // The layout settles the final geometry on show, so sizes are read only after this.
        QVERIFY(QTest::qWaitForWindowExposed(&container));

        // Fractional advances round up: 56.3 counts as 57. With an icon, 16 pixels plus a 4 pixel
        // gap make 77, and 20 of padding on each side makes a hugging button 117 wide.
        const int textWidth = int(std::ceil(QFontMetricsF(button->font()).horizontalAdvance(button->text())));
        const int content = textWidth + (withIcon ? 16 + 4 : 0);
        QCOMPARE(DSButtonBox::contentWidth(button), content);
        QCOMPARE(button->height(), 36);
        if (fill)
            QCOMPARE(button->width(), container.width());
        else
            QCOMPARE(button->width(), content + 40);

        // The padding is part of the button: a click on it counts.
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // Both points lie within the 20 pixel side padding, near opposite corners and clear of the
        // text.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() - 3));
        QCOMPARE(clicked.count(), 2);
    }

    void buttonBoxReapplied()
    {
        QPushButton button(QStringLiteral("短"));
        const DSButtonBox box{28, 12, false};
        box.apply(&button);
        const int narrow = button.width();
        button.setText(QStringLiteral("长得多的标题文字"));
        // The second apply must replace the width set by the first, not keep it or add its padding
        // again: the total stays content plus 2 × 12.
        box.apply(&button);
        QVERIFY(button.width() > narrow);
        QCOMPARE(button.width(), DSButtonBox::contentWidth(&button) + 24);
        QCOMPARE(button.height(), 28);
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it.
TESSARAN_TEST_MAIN(TestDSButtonBox)
#include "tst_dsbuttonbox.moc"
