#include "support/FakeClock.h"
#include "support/TestMain.h"

#include "ui/ActivityIndicator.h"

#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The indicators share one timer, on the program's clock (a fake one here),
// that turns only the ones that can be seen.
class TestActivityIndicator final : public QObject
{
    Q_OBJECT

    FakeClock m_clock;

private Q_SLOTS:
    void initTestCase() { Clock::replaceSystemForTesting(&m_clock); }
    void cleanupTestCase() { Clock::replaceSystemForTesting(nullptr); }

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
        // However long showing the window took, nothing turned meanwhile.
        QCOMPARE(top->angle(), 0);

        m_clock.advance(ActivityIndicator::kIntervalMs);
        QCOMPARE(top->angle(), ActivityIndicator::kStepDegrees);
        // Below the shown part of the area: it stays as it was.
        QCOMPARE(far->angle(), 0);

        area.ensureVisible(10, 1810, 0, 20);
        QVERIFY(!far->visibleRegion().isEmpty());
        QVERIFY(top->visibleRegion().isEmpty());
        m_clock.advance(ActivityIndicator::kIntervalMs);
        QCOMPARE(top->angle(), ActivityIndicator::kStepDegrees);
        QCOMPARE(far->angle(), ActivityIndicator::kStepDegrees);
    }

    void theSharedTimerTurnsThemOnItsOwn()
    {
        QWidget window;
        window.resize(100, 100);
        auto *first = new ActivityIndicator(14, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_clock.advance(ActivityIndicator::kIntervalMs - 1);
        QCOMPARE(first->angle(), 0);
        m_clock.advance(1);
        QCOMPARE(first->angle(), ActivityIndicator::kStepDegrees);
        // One timer for all: an indicator shown later turns on the same
        // ticks, and each tick turns each once.
        auto *second = new ActivityIndicator(14, &window);
        second->move(30, 0);
        second->show();
        QCOMPARE(m_clock.pendingCount(), 1);
        m_clock.advance(ActivityIndicator::kIntervalMs);
        QCOMPARE(first->angle(), 2 * ActivityIndicator::kStepDegrees);
        QCOMPARE(second->angle(), ActivityIndicator::kStepDegrees);
        // A whole turn comes back to the start.
        m_clock.advance(10 * ActivityIndicator::kIntervalMs);
        QCOMPARE(first->angle(), 0);
    }

    void hiddenOrDeletedIndicatorsLeaveTheTimer()
    {
        QCOMPARE(ActivityIndicator::animatedCount(), 0);
        QCOMPARE(m_clock.pendingCount(), 0);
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
        // The timer went with the last indicator.
        QCOMPARE(m_clock.pendingCount(), 0);
        window->show();
        QCOMPARE(ActivityIndicator::animatedCount(), 1);
        // Deleted with a tick on its way: the tick goes with it.
        m_clock.advance(ActivityIndicator::kIntervalMs / 2);
        window.reset();
        QCOMPARE(ActivityIndicator::animatedCount(), 0);
        QCOMPARE(m_clock.pendingCount(), 0);
        m_clock.advance(ActivityIndicator::kIntervalMs);
        // A tick with none left does nothing.
        ActivityIndicator::advanceVisible();
    }
};

TESSARAN_TEST_MAIN(TestActivityIndicator)
#include "tst_activityindicator.moc"
