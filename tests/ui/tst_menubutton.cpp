#include "support/TestMain.h"

#include "ui/MenuButton.h"
#include "ui/PickerFace.h"

#include <QFontMetrics>
#include <QTest>

#include <memory>

// The menu button asks for the room its value takes: at its own size the
// face draws the whole value, never cut to an ellipsis.
class TestMenuButton final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsItsWholeValue_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<qreal>("pointSize");
        QTest::addColumn<QString>("value");
        const QStringList values{QStringLiteral("全部账号"), QStringLiteral("全部状态"), QStringLiteral("已完成 · 3"),
                                 QStringLiteral("Alpha Beta"), QStringLiteral("A&B 矩阵号"), QStringLiteral("iiiilllj"),
                                 QStringLiteral("近 7 天")};
        for (const bool framed : {true, false}) {
            for (const qreal size : {11.0, 12.5, 13.0}) {
                for (const QString &value : values)
                    QTest::addRow("%s %.1f %s", framed ? "framed" : "text", size, qPrintable(value))
                        << framed << size << value;
            }
        }
    }

    void showsItsWholeValue()
    {
        QFETCH(bool, framed);
        QFETCH(qreal, pointSize);
        QFETCH(QString, value);
        auto button = std::make_unique<MenuButton>(framed ? MenuButton::Kind::framed : MenuButton::Kind::text,
                                                   QStringLiteral("menu"), pointSize, nullptr);
        button->setValue(value);
        const QSize hint = button->sizeHint();
        QCOMPARE(button->minimumSizeHint(), hint);
        // The room the face gives its text: the pickers' text rectangle, or
        // for the text kind all but 2 px of padding each side, the 4 px gap
        // and the 8 px chevron.
        const int room = framed ? PickerFace::textRect(QRect(QPoint(), hint)).width() : hint.width() - 16;
        const QFontMetrics metrics(button->font());
        QCOMPARE(metrics.elidedText(value, Qt::ElideRight, room), value);
    }
};

TESSARAN_TEST_MAIN(TestMenuButton)
#include "tst_menubutton.moc"
