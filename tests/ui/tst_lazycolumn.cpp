#include "support/TestMain.h"

#include "ui/LazyColumn.h"

#include <QHash>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

constexpr int kRowHeight = 50;
constexpr int kEstimate = 40;

// Rows of kRowHeight (row 7 twice as tall at widths under 250), made on
// asking and kept by index, as an owner of the column does.
struct Rows
{
    QHash<std::pair<int, int>, int> measured; // (index, width) -> times
    QHash<int, QWidget *> made;
    QList<QWidget *> putAway;
    QWidget *parent = nullptr;
    int leastWidth = 0;
    // Called with each measuring.
    std::function<void()> onMeasure;

    int measure(int index, int width)
    {
        ++measured[{index, width}];
        if (onMeasure)
            onMeasure();
        return index == 7 && width < 250 ? 2 * kRowHeight : kRowHeight;
    }
    QWidget *make(int index)
    {
        QWidget *&row = made[index];
        if (!row) {
            row = new QWidget(parent);
            row->setObjectName(QStringLiteral("row.%1").arg(index));
            row->setMinimumWidth(index == 3 ? leastWidth : 0);
        }
        return row;
    }
    int measureCount() const
    {
        int n = 0;
        for (const int times : measured)
            n += times;
        return n;
    }
};

// A scroll area 300 high showing a column of count rows.
struct Fixture
{
    QScrollArea area;
    Rows rows;
    LazyColumn *column = nullptr;

    // With estimate, rows not measured yet count as kEstimate high; with
    // holdIdle, none is measured while idle until the test lets it.
    explicit Fixture(int count, bool estimate = false, bool holdIdle = false)
    {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        column = new LazyColumn(
            &area, [this](int index, int width) { return rows.measure(index, width); },
            [this](int index) { return rows.make(index); }, content);
        rows.parent = column;
        column->setDefaultWidth(380);
        column->setPutAway([this](QWidget *row) {
            rows.putAway.append(row);
            row->hide();
        });
        if (estimate)
            column->setEstimate([](int, int) { return kEstimate; });
        column->holdIdleMeasuring(holdIdle);
        layout->addWidget(column);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(420, 300);
        column->setRows(count);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        TestMain::drainEvents();
    }

    bool shown(int index) const
    {
        const QWidget *row = rows.made.value(index);
        return row && row->isVisible();
    }
    void scrollTo(int value)
    {
        area.verticalScrollBar()->setValue(value);
        TestMain::drainEvents();
    }
};

} // namespace

class TestLazyColumn final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heightsKeptPerWidth()
    {
        Rows rows;
        LazyColumn column(nullptr, [&rows](int index, int width) { return rows.measure(index, width); }, {});
        column.setRows(10);
        QCOMPARE(column.heightForWidth(300), 10 * kRowHeight);
        QCOMPARE(rows.measureCount(), 10);
        // Asked again, at this width or back at one asked before: nothing
        // measured again.
        QCOMPARE(column.heightForWidth(200), 11 * kRowHeight);
        QCOMPARE(rows.measureCount(), 20);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(column.heightForWidth(300), 10 * kRowHeight);
            QCOMPARE(column.heightForWidth(200), 11 * kRowHeight);
        }
        QCOMPARE(rows.measureCount(), 20);
        // One row changed: only it is measured again, at each kept width.
        column.rowChanged(4);
        QCOMPARE(column.heightForWidth(300), 10 * kRowHeight);
        QCOMPARE(column.heightForWidth(200), 11 * kRowHeight);
        QCOMPARE(rows.measured.value({4, 300}), 2);
        QCOMPARE(rows.measureCount(), 22);
        // Rows from the fifth on changed, two more added.
        column.setRows(12, 5);
        QCOMPARE(column.heightForWidth(300), 12 * kRowHeight);
        QCOMPARE(rows.measureCount(), 22 + 7);
        QCOMPARE(rows.measured.value({0, 300}), 1);
        // Spacing and margins count; row rectangles follow.
        column.setSpacing(4);
        column.setContentsMargins(0, 10, 0, 6);
        QCOMPARE(column.heightForWidth(300), 10 + 12 * kRowHeight + 11 * 4 + 6);
    }

    void rowsMadeOnlyNearTheShownPart()
    {
        Fixture f(100);
        QCOMPARE(f.column->height(), 100 * kRowHeight);
        // The shown part (300) and a view's height below it.
        QVERIFY(f.shown(0) && f.shown(11));
        QVERIFY(!f.rows.made.contains(13));
        QVERIFY(f.rows.made.size() <= 13);
        QCOMPARE(f.rows.made.value(5)->geometry(), QRect(0, 5 * kRowHeight, f.column->width(), kRowHeight));

        // Halfway: the rows a view's height above and below, the first ones
        // put away.
        f.scrollTo(50 * kRowHeight);
        QVERIFY(f.shown(44) && f.shown(50) && f.shown(61));
        QVERIFY(!f.rows.made.contains(40) && !f.rows.made.contains(63));
        QVERIFY(!f.shown(0));
        QVERIFY(f.rows.putAway.contains(f.rows.made.value(0)));
        QCOMPARE(f.rows.made.value(50)->geometry().top(), 50 * kRowHeight);
        QVERIFY(f.rows.made.size() <= 13 + 19);
    }

    void rowsPutAwayAreMadeAgainFromTheOwner()
    {
        Fixture f(100);
        QWidget *first = f.rows.made.value(0);
        f.scrollTo(f.area.verticalScrollBar()->maximum());
        QVERIFY(!first->isVisible());
        QVERIFY(f.shown(99));
        // Back at the top: the owner's kept widget is placed and shown again.
        const int made = int(f.rows.made.size());
        f.scrollTo(0);
        QCOMPARE(f.rows.made.value(0), first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->geometry().top(), 0);
        QCOMPARE(int(f.rows.made.size()), made);
    }

    void keptRowsPlacedWhereverTheyLie()
    {
        Fixture f(100);
        f.column->setKeptRows({80});
        f.column->setRows(100, 100);
        TestMain::drainEvents();
        QVERIFY(f.shown(80));
        QCOMPARE(f.rows.made.value(80)->geometry().top(), 80 * kRowHeight);
        QVERIFY(!f.rows.made.contains(79));
        // Kept rows no more: put away like the others.
        f.column->setKeptRows({});
        f.column->setRows(100, 100);
        TestMain::drainEvents();
        QVERIFY(!f.shown(80));
    }

    void estimatedRowsMeasuredNearTheShownPartThenWhileIdle()
    {
        Fixture f(1000, true, true);
        const int width = f.column->width();
        // The rows down to the window's height and the part below it are
        // measured; the others count with their estimate.
        const int measured = f.rows.measureCount();
        QVERIFY2(measured >= 12 && measured < 100, qPrintable(QString::number(measured)));
        QVERIFY(f.column->estimatedRows() > 900);
        QVERIFY(f.shown(0) && f.shown(11));
        QCOMPARE(f.rows.made.value(5)->geometry(), QRect(0, 5 * kRowHeight, width, kRowHeight));
        // While idle, every row once at the column's width.
        f.column->holdIdleMeasuring(false);
        QTRY_COMPARE(f.column->estimatedRows(), 0);
        // The new height reaches the column through its layout's next pass.
        QTRY_COMPARE(f.column->height(), 1000 * kRowHeight);
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(f.rows.measured.value({i, width}), 1);
    }

    void rowsAboveTheShownPartAreMeasuredBeforeIt()
    {
        Fixture f(1000, true);
        f.scrollTo(300 * kRowHeight);
        // The rows shown lie where measured rows put them, never moved by
        // an estimate above them.
        QVERIFY(f.shown(300));
        QCOMPARE(f.rows.made.value(300)->geometry().top(), 300 * kRowHeight);
        for (int i = 0; i <= 300; ++i)
            QVERIFY(f.rows.measured.contains({i, f.column->width()}));
    }

    void endShownStaysShownWhenMeasuredRowsGrow()
    {
        Fixture f(1000, true);
        // Straight to the end, before the idle measuring: the rows there
        // turn out taller than their estimate.
        f.scrollTo(f.area.verticalScrollBar()->maximum());
        QTRY_COMPARE(f.area.verticalScrollBar()->value(), f.area.verticalScrollBar()->maximum());
        QVERIFY(f.shown(999));
        QWidget *last = f.rows.made.value(999);
        QCOMPARE(last->mapTo(f.area.viewport(), QPoint(0, last->height())).y(), f.area.viewport()->height());
    }

    // Each turn while idle measures the same number of rows, from the top:
    // held again from within a turn, the column has measured that turn's
    // rows and no more.
    void idleMeasuringGoesAFixedNumberOfRowsPerTurn()
    {
        Fixture f(1000, true, true);
        const int before = f.column->estimatedRows();
        f.rows.onMeasure = [&f] { f.column->holdIdleMeasuring(true); };
        f.column->holdIdleMeasuring(false);
        QTRY_VERIFY(f.column->estimatedRows() < before);
        TestMain::drainEvents();
        QCOMPARE(f.column->estimatedRows(), before - LazyColumn::kIdleRowsPerTurn);
        const int width = f.column->width();
        const int firstEstimated = 1000 - before;
        for (int i = firstEstimated; i < 1000; ++i)
            QCOMPARE(f.rows.measured.contains({i, width}), i < firstEstimated + LazyColumn::kIdleRowsPerTurn);
    }

    void destroyedWhileMeasuringWhenIdle()
    {
        // Gone with its idle measuring waiting, and with it under way: a
        // turn gone, rows left and the next turn due.
        auto f = std::make_unique<Fixture>(20000, true);
        f.reset();
        TestMain::drainEvents();
        f = std::make_unique<Fixture>(20000, true, true);
        const int before = f->column->estimatedRows();
        Fixture *fixture = f.get();
        f->rows.onMeasure = [fixture] { fixture->column->holdIdleMeasuring(true); };
        f->column->holdIdleMeasuring(false);
        QTRY_COMPARE(f->column->estimatedRows(), before - LazyColumn::kIdleRowsPerTurn);
        f->rows.onMeasure = nullptr;
        f->column->holdIdleMeasuring(false);
        f.reset();
        TestMain::drainEvents();
    }

    void asksForTheWidestMinimumOfItsRows()
    {
        Fixture f(100);
        QCOMPARE(f.column->minimumSizeHint().width(), 0);
        f.rows.leastWidth = 280;
        delete f.rows.made.take(3);
        f.column->setRows(100, 100);
        TestMain::drainEvents();
        QCOMPARE(f.column->minimumSizeHint().width(), 280);
        // Row 3 scrolled far away: no longer counts.
        f.scrollTo(f.area.verticalScrollBar()->maximum());
        QCOMPARE(f.column->minimumSizeHint().width(), 0);
    }
};

TESSARAN_TEST_MAIN(TestLazyColumn)
#include "tst_lazycolumn.moc"
