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

    // A face that shows more than its value (a title before it): sized for
    // and showing what it shows, read with the shown text as its name and
    // the value alone as its description.
    void showsMoreThanItsValue_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addRow("framed") << true;
        QTest::addRow("text") << false;
    }

    void showsMoreThanItsValue()
    {
        QFETCH(bool, framed);
        auto button = std::make_unique<MenuButton>(framed ? MenuButton::Kind::framed : MenuButton::Kind::text,
                                                   QStringLiteral("menu"), 12, nullptr);
        button->setValue(QStringLiteral("A&B"));
        const int valueWidth = button->sizeHint().width();
        const QString shown = QStringLiteral("创作账号:A&B");
        button->setValue(QStringLiteral("A&B"), shown);
        QCOMPARE(button->value(), QStringLiteral("A&B"));
        QCOMPARE(button->accessibleDescription(), QStringLiteral("A&B"));
        QCOMPARE(button->text(), QStringLiteral("创作账号:A&&B"));
        const QSize hint = button->sizeHint();
        QVERIFY(hint.width() > valueWidth);
        const int room = framed ? PickerFace::textRect(QRect(QPoint(), hint)).width() : hint.width() - 16;
        QCOMPARE(QFontMetrics(button->font()).elidedText(shown, Qt::ElideRight, room), shown);
        // The value alone again.
        button->setValue(QStringLiteral("A&B"));
        QCOMPARE(button->text(), QStringLiteral("A&&B"));
        QCOMPARE(button->sizeHint().width(), valueWidth);
    }
};

TESSARAN_TEST_MAIN(TestMenuButton)
#include "tst_menubutton.moc"
