// Titles of any length, on the private X server (BenchApplication.h), each
// window's edge dragged through 20 widths, one a frame, all on the wall clock:
// - the reference picker over a loopback back-end whose history holds four
//   videos with titles of 30,000, 100,000 and 300,000 letters (no space: the
//   longest word a line can meet), each drawn in its cover's placeholder
//   (three lines) and as its card's elided title: the picker opened over a
//   window, then the window dragged narrower, the sheet following it; the
//   longest turn of the main thread over the drag, judged over the same run's
//   idle-loop gap, target 16 ms over idle; the longest turn while the picker
//   opens, shown. The same picker with titles of 30 letters goes first, shown
//   beside them: what a width of the sheet costs whatever its titles;
// - an ElidedLabel holding 300,000 letters alone in a window dragged the same
//   way: the same figure and target.
// Three runs of each. A drag not done after 30 s stops there and misses (a
// width of a title laid out whole may take seconds).

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "client/DesignFont.h"
#include "pickers/PickerFixture.h"
#include "pickers/ReferenceSheet.h"
#include "support/LongText.h"
#include "ui/ElidedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QMap>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 3;
// The titles of the picker shown for reference.
constexpr int kShortTitle = 30;
constexpr int kVideos = 4;
constexpr int kWidths = 20;
constexpr int kStep = 10;
constexpr int kHeight = 760;
constexpr int kDragLimitMs = 30000;
constexpr double kTargetMs = 16;

void showAndWait(QWidget &window)
{
    window.show();
    Bench::runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);
    Bench::nextFrame(window);
    Bench::settle(100);
}

// The window's edge dragged from `from` through kWidths widths, kStep
// narrower each, one a frame; the longest turn from the first width to the
// frames after the last. Whether every width was reached in time.
bool drag(QWidget &window, int from, Bench::TurnMeter &meter)
{
    int step = 0;
    QTimer dragger;
    dragger.setInterval(16);
    QObject::connect(&dragger, &QTimer::timeout, &window, [&] {
        window.resize(from - (step + 1) * kStep, kHeight);
        if (++step == kWidths)
            dragger.stop();
    });
    meter.start();
    dragger.start();
    const bool done = Bench::runUntil([&] { return step == kWidths; }, kDragLimitMs);
    dragger.stop();
    // The frames of the last width.
    Bench::nextFrame(window);
    Bench::settle(200);
    meter.stop();
    return done;
}

} // namespace

class BenchLongTitles : public QObject
{
    Q_OBJECT

public:
    struct Figures
    {
        QList<double> longest;
        QList<double> idle;
        QList<double> opening;
        bool complete = true;
        bool followed = true;
    };
    QMap<int, Figures> picker;
    Figures label;

private Q_SLOTS:
    void referencePicker_data()
    {
        QTest::addColumn<int>("length");
        for (const int length : {kShortTitle, 30000, 100000, 300000})
            QTest::newRow(qPrintable(QString::number(length))) << length;
    }

    void referencePicker()
    {
        QFETCH(int, length);
        Figures &figures = picker[length];
        const QString title = longWord(length);
        for (int round = 0; round < kRuns; ++round) {
            PickerFixture x;
            x.setUp();
            QJsonArray history;
            for (int i = 0; i < kVideos; ++i)
                history.append(QJsonObject{{"id", 701 + i}, {"status", 1}, {"title", title}});
            x.f.backend.refHistory.insert(7, history);
            x.loadRows();
            Bench::settle(50);

            const int start = 880;
            QWidget window;
            window.resize(start, kHeight);
            showAndWait(window);
            figures.idle.append(Bench::idleLoopGap(300));

            // Opened as the launch row opens it, over its window.
            auto *model = new ReferencePickerModel(x.f.store.get(), x.target(), ReferenceFocus::video, x.f.video,
                                                   x.accounts, {}, std::nullopt, [&x] { return x.makeAssets(); });
            auto sheet = std::make_unique<ReferenceSheet>(model, Clock::system(), false, &window);
            Bench::TurnMeter opening;
            opening.start();
            sheet->open();
            const bool loaded = Bench::runUntil([&] { return model->loadFinished(); }, kDragLimitMs);
            Bench::nextFrame(*sheet);
            Bench::settle(200);
            figures.opening.append(opening.stop());
            const int openWidth = sheet->width();

            Bench::TurnMeter meter;
            const bool dragged = loaded && drag(window, start, meter);
            // A picker that did not open in time was never dragged: its run
            // counts the longest the window stood frozen while it opened.
            figures.longest.append(loaded ? meter.longestMs() : figures.opening.last());
            figures.complete = figures.complete && dragged;
            figures.followed = figures.followed && sheet->width() < openWidth;
            std::printf("reference picker, %d-letter titles, run %d: opening %.1f ms, longest turn of the drag "
                        "%.1f ms, idle loop %.1f ms, sheet %d -> %d px wide\n",
                        length, round + 1, figures.opening.last(), figures.longest.last(), figures.idle.last(),
                        openWidth, sheet->width());
            std::fflush(stdout);
            sheet.reset();
            Bench::settle(50);
            x.tearDown();
        }
    }

    void elidedLabel()
    {
        const QString text = longWord(300000);
        for (int round = 0; round < kRuns; ++round) {
            const int start = 1000;
            QWidget window;
            auto *row = new QHBoxLayout(&window);
            ElidedLabel *line = makeElidedLabel(text, designFont(11), QColor(Qt::black), &window);
            row->addWidget(line);
            window.resize(start, kHeight);
            showAndWait(window);
            label.idle.append(Bench::idleLoopGap(300));
            const int openWidth = line->width();
            Bench::TurnMeter meter;
            const bool dragged = drag(window, start, meter);
            label.longest.append(meter.longestMs());
            label.complete = label.complete && dragged;
            label.followed = label.followed && line->width() < openWidth;
            std::printf("elided label, 300000 letters, run %d: longest turn of the drag %.1f ms, idle loop %.1f ms, "
                        "label %d -> %d px wide\n",
                        round + 1, label.longest.last(), label.idle.last(), openWidth, line->width());
            std::fflush(stdout);
        }
    }
};

int main(int argc, char *argv[])
{
    // A round may take minutes where a title is laid out whole at each
    // width: QtTest's five minutes a function are not the benchmark's limit.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    BenchApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    BenchLongTitles bench;
    const int rc = QTest::qExec(&bench, argc, argv);

    Bench::Report report;
    bool complete = rc == 0;
    for (auto it = bench.picker.cbegin(); it != bench.picker.cend(); ++it) {
        const QByteArray label = QByteArrayLiteral("reference picker, ") + QByteArray::number(it.key())
                                 + QByteArrayLiteral("-letter titles, a width of the drag");
        if (it.key() == kShortTitle) {
            QList<double> over;
            for (qsizetype i = 0; i < it->longest.size(); ++i)
                over.append(it->longest.at(i) - it->idle.value(i));
            const QByteArray reference = label + QByteArrayLiteral(", longest turn over idle (reference)");
            report.info(reference.constData(), over);
        } else {
            report.turn(label.constData(), it->longest, it->idle, kTargetMs);
        }
        const QByteArray opening = QByteArrayLiteral("reference picker, ") + QByteArray::number(it.key())
                                   + QByteArrayLiteral("-letter titles, longest turn while it opens");
        report.info(opening.constData(), it->opening);
        complete = complete && it->complete && it->followed && it->longest.size() == kRuns;
    }
    report.turn("elided label, 300000 letters, a width of the drag", bench.label.longest, bench.label.idle, kTargetMs);
    complete = complete && bench.label.complete && bench.label.followed && bench.label.longest.size() == kRuns;
    report.check("every run opened, dragged through every width in time, and the sheet and label followed", complete);
    return report.finish();
}

#include "bench_long_titles.moc"
