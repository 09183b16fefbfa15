#include "support/TestMain.h"

#include "ui/ActivityIndicator.h"

#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The indicators share one timer that turns only the ones that can be seen.
class TestActivityIndicator final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void turnsOnlyIndicatorsThatCanBeSeen()
    {
        QScrollArea area;
        area.resize(200, 100);
        auto *content = new QWidget();
        content->setFixedSize(180, 2000);
        auto *top = new ActivityIndicator(14, content);
        top->move(10, 10);
        auto *far = new ActivityIndicator(14, content);
        far->move(10, 1800);
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCOMPARE(ActivityIndicator::animatedCount(), 2);

        ActivityIndicator::advanceVisible();
        QCOMPARE(top->angle(), ActivityIndicator::kStepDegrees);
        // Below the shown part of the area: it stays as it was.
        QCOMPARE(far->angle(), 0);

        area.ensureVisible(10, 1810, 0, 20);
        QVERIFY(!far->visibleRegion().isEmpty());
        QVERIFY(top->visibleRegion().isEmpty());
        ActivityIndicator::advanceVisible();
        QCOMPARE(top->angle(), ActivityIndicator::kStepDegrees);
        QCOMPARE(far->angle(), ActivityIndicator::kStepDegrees);
    }

    void theSharedTimerTurnsThemOnItsOwn()
    {
        QWidget window;
        window.resize(100, 100);
        auto *indicator = new ActivityIndicator(14, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(indicator->angle() != 0);
    }

    void hiddenOrDeletedIndicatorsLeaveTheTimer()
    {
        QCOMPARE(ActivityIndicator::animatedCount(), 0);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *first = new ActivityIndicator(14, window.get());
        auto *second = new ActivityIndicator(14, window.get());
        column->addWidget(first);
        column->addWidget(second);
        // Not shown yet: nothing animates.
        QCOMPARE(ActivityIndicator::animatedCount(), 0);
        window->show();
        QCOMPARE(ActivityIndicator::animatedCount(), 2);
        first->hide();
        QCOMPARE(ActivityIndicator::animatedCount(), 1);
        first->show();
        QCOMPARE(ActivityIndicator::animatedCount(), 2);
        // A shown indicator deleted on its own, then the window with the
        // other one.
        delete second;
        QCOMPARE(ActivityIndicator::animatedCount(), 1);
        window->hide();
        QCOMPARE(ActivityIndicator::animatedCount(), 0);
        window->show();
        QCOMPARE(ActivityIndicator::animatedCount(), 1);
        window.reset();
        QCOMPARE(ActivityIndicator::animatedCount(), 0);
        // A tick with none left does nothing.
        ActivityIndicator::advanceVisible();
    }
};

TESSARAN_TEST_MAIN(TestActivityIndicator)
#include "tst_activityindicator.moc"
