/*
 * Builds labels with makeLabel and reads back their parent, text, name, font and palette, once per
 * data row, then checks separately that text holding tags stays plain.
 */
#include "support/TestMain.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"

#include <QLabel>
#include <QTest>

#include <memory>

// The kit's label at a design size, weight and colour.
class TestPlainLabel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelAtSizeWeightAndColour_data()
    {
        QTest::addColumn<qreal>("points");
        // Held as an int in the table and cast back to QFont::Weight where it is used.
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("objectName");
        QTest::newRow("regular, unnamed") << 12.0 << int(QFont::Normal) << QString();
        QTest::newRow("bold, named") << 15.0 << int(QFont::Bold) << QStringLiteral("test.title");
        // A size cut to a whole number on the way would ask for 10 points, not 10.5.
        QTest::newRow("half point") << 10.5 << int(QFont::DemiBold) << QStringLiteral("test.small");
    }
    void labelAtSizeWeightAndColour()
    {
        QFETCH(qreal, points);
        QFETCH(int, weight);
        QFETCH(QString, objectName);
        QWidget parent;
        QLabel *label = makeLabel(QStringLiteral("标题"), points, QFont::Weight(weight), DSColor::brandDeep(), &parent,
                                  objectName);
        QCOMPARE(label->parentWidget(), &parent);
        QCOMPARE(label->text(), QStringLiteral("标题"));
        QCOMPARE(label->objectName(), objectName);
        QCOMPARE(label->font(), designFont(points, QFont::Weight(weight)));
        QCOMPARE(label->palette().color(QPalette::WindowText), DSColor::brandDeep());
        QCOMPARE(label->palette().color(QPalette::Text), DSColor::brandDeep());
    }

    void markupStaysText()
    {
        // A name from the server is shown as it is, never read as markup.
        QLabel *label = makeLabel(QStringLiteral("<b>账号</b>"), 12, QFont::Normal, DSColor::ink(), nullptr);
        // With no parent to delete the label, this frees it even when a failed QCOMPARE returns
        // early.
        const std::unique_ptr<QLabel> owned(label);
        // text() returns the source string in either format, so only this check would catch
        // QLabel's default AutoText, which takes <b> for rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>账号</b>"));
    }
};

TESSARAN_TEST_MAIN(TestPlainLabel)
#include "tst_plainlabel.moc"
