/*
 * Checks how clearLayout and detachLayoutItems empty a layout, and what becomes of the widgets it
 * held. Each case builds a small tree, empties its layout, then calls runDeferredDeletes to stand
 * in for the later event loop turn. QPointers taken beforehand tell a widget that is only
 * unparented from one already destroyed, so checks made before and after that call mean different
 * things.
 */
#include "support/TestMain.h"

#include "ui/ClearLayout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Delivers the pending deleteLater calls of every object now. The event type is named because
// ordinary event processing inside a test function would leave these deletions waiting for an
// outer event loop.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Emptying a layout: its widgets leave the tree at once and go on a later
// turn; nested layouts go with it; detaching keeps the widgets.
class TestClearLayout final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takesEveryItemAndItsWidgets()
    {
        QWidget box;
        auto *column = new QVBoxLayout(&box);
        QPointer<QLabel> first = new QLabel(QStringLiteral("一"), &box);
        first->setObjectName(QStringLiteral("row.first"));
        column->addWidget(first);
        column->addSpacing(10);
        auto *inner = new QHBoxLayout();
        QPointer<QLabel> nested = new QLabel(QStringLiteral("二"), &box);
        nested->setObjectName(QStringLiteral("row.nested"));
        inner->addWidget(nested);
        inner->addStretch(1);
        column->addLayout(inner);
        column->addStretch(1);
        // Guards the nested layout, which is expected to be gone as soon as clearLayout returns,
        // unlike the labels.
        QPointer<QLayout> innerGuard = inner;

        clearLayout(column);

        QCOMPARE(column->count(), 0);
        QVERIFY(innerGuard.isNull());
        // Gone from the tree at once: nothing finds them by name.
        QVERIFY(!box.findChild<QLabel *>(QStringLiteral("row.first")));
        QVERIFY(!box.findChild<QLabel *>(QStringLiteral("row.nested")));
        // Still alive here: the guard is set while the label is already hidden and parentless.
        // Only the deferred delete clears it.
        QVERIFY(first && first->isHidden() && !first->parent());
        QVERIFY(nested && nested->isHidden() && !nested->parent());
        runDeferredDeletes();
        QVERIFY(first.isNull());
        QVERIFY(nested.isNull());
        // The emptied layout takes new rows.
        column->addWidget(new QLabel(QStringLiteral("三"), &box));
        QCOMPARE(column->count(), 1);
    }

    void aRowMayClearItsOwnLayoutFromItsClick()
    {
        QWidget box;
        auto *column = new QVBoxLayout(&box);
        QPointer<QPushButton> button = new QPushButton(QStringLiteral("清空"), &box);
        column->addWidget(button);
        // The clicked button is itself in the layout, so deleting it inside this handler would
        // destroy the sender while it is still processing its mouse release.
        connect(button, &QAbstractButton::clicked, &box, [column] { clearLayout(column); });
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(column->count(), 0);
        runDeferredDeletes();
        QVERIFY(button.isNull());
    }

    void destroyedBeforeTheLaterTurn()
    {
        // The owner goes before the deferred deletions run: the rows it had
        // left behind still go, once.
        QPointer<QLabel> row;
        {
            QWidget box;
            auto *column = new QVBoxLayout(&box);
            row = new QLabel(QStringLiteral("行"), &box);
            column->addWidget(row);
            clearLayout(column);
        }
        // The box has been destroyed, yet the row survives because clearLayout had already taken
        // it out of the box's children.
        QVERIFY(row);
        runDeferredDeletes();
        QVERIFY(row.isNull());
    }

    void detachingKeepsTheWidgets()
    {
        QWidget box;
        auto *row = new QHBoxLayout(&box);
        auto *left = new QLabel(QStringLiteral("左"), &box);
        auto *right = new QLabel(QStringLiteral("右"), &box);
        row->addWidget(left);
        row->addStretch(1);
        row->addWidget(right);

        detachLayoutItems(row);
        // Would destroy the labels if detaching had queued a deletion, so the checks below cover
        // the later turn too.
        runDeferredDeletes();

        QCOMPARE(row->count(), 0);
        QCOMPARE(left->parentWidget(), &box);
        QCOMPARE(right->parentWidget(), &box);
        QVERIFY(!left->isHidden());
        // Placed again, in another order.
        row->addWidget(right);
        row->addWidget(left);
        // Right was added first and takes index 0, so left follows at 1; a leftover stretch would
        // shift both.
        QCOMPARE(row->indexOf(left), 1);
    }
};

TESSARAN_TEST_MAIN(TestClearLayout)
#include "tst_clearlayout.moc"
