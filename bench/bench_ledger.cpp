// The ledger of charged requests at its bound, on a file of its own.
//
// Each figure, three runs on a new ledger and a new journal:
// - the start over a journal of 20,000 entries, and over one of 100,000
//   lines (entries written, lost and removed, more than the bound: the
//   newest 20,000 are kept and written back), from the ledger's making until
//   it is ready (its file read, its owner given);
// - the first owner taking 20,000 entries of a journal an earlier version
//   wrote (without owners);
// - a put at the bound: 200 requests recorded one a turn into a full ledger,
//   each letting the oldest go;
// - a burst of 2,000 charged requests through the ledger's door in one turn
//   (a batch submit), every answer lost, into a ledger holding 10,000.
// Judged: the longest main-thread turn of each over the same run's idle-loop
// gap, by the worst run, at most 16 ms. Shown: the wall times, and the memory
// a full ledger adds.

#include "BenchMeasure.h"
#include "client/APIError.h"
#include "client/ChargeLedger.h"
#include "client/LedgerJournal.h"
#include "client/OnWorker.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include <malloc.h>

namespace {

constexpr int kRuns = 3;
constexpr double kTurnTargetMs = 16;
constexpr int kFull = ChargeLedger::maxEntries;
constexpr int kLongJournalLines = 100000;
constexpr int kBurst = 2000;
constexpr int kPutsAtTheBound = 200;

const QString kOwner = ChargeLedger::ownerKeyOf(QStringLiteral("微澜传媒"));

// What a creation's entry holds, as the launch tab writes it.
LedgerEntry entryOf(int n, const QString &owner)
{
    return LedgerEntry{QStringLiteral("video.create"), QString::number(n),
                       QJsonObject{{QStringLiteral("tpa_id"), 1 + n % 40},
                                   {QStringLiteral("batch_id"), 5},
                                   {QStringLiteral("message"), QStringLiteral("服务器开小差了，请稍后再试")}},
                       QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), owner};
}

// A journal of `lines` lines after its header: every entry put, a third
// lost again and a fifth removed, until the lines are written.
void writeJournal(const QString &path, int lines, const QString &owner)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray out = LedgerJournal::headerLine();
    int written = 0;
    for (int n = 0; written < lines; ++n) {
        const LedgerEntry e = entryOf(n, owner);
        out += LedgerJournal::lineOf(LedgerChange{true, e});
        ++written;
        if (n % 3 == 0 && written < lines) {
            out += LedgerJournal::lineOf(LedgerChange{true, e});
            ++written;
        }
        if (n % 5 == 0 && written < lines) {
            out += LedgerJournal::lineOf(LedgerChange{false, e});
            ++written;
        }
        if (out.size() > 1024 * 1024)
            file.write(std::exchange(out, {}));
    }
    file.write(out);
}

// A journal of `entries` distinct entries, one put line each.
void writeEntries(const QString &path, int entries, const QString &owner)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray out = LedgerJournal::headerLine();
    for (int n = 0; n < entries; ++n) {
        out += LedgerJournal::lineOf(LedgerChange{true, entryOf(n, owner)});
        if (out.size() > 1024 * 1024)
            file.write(std::exchange(out, {}));
    }
    file.write(out);
}

struct Figures
{
    QList<double> turn, idle, wall;
};

// Makes the ledger over the journal and runs the loop until it is ready,
// the meter running from the making on.
std::unique_ptr<ChargeLedger> startLedger(const QString &path, Figures &figures, bool giveOwnerAfterLoad = false)
{
    figures.idle.append(Bench::idleLoopGap(300));
    Bench::TurnMeter meter;
    meter.start();
    QElapsedTimer wall;
    wall.start();
    auto ledger = std::make_unique<ChargeLedger>(path);
    if (!giveOwnerAfterLoad)
        ledger->setOwner(kOwner);
    if (!Bench::runUntil([&] { return ledger->isLoaded(); }, 120000))
        qFatal("the ledger's file was not read");
    if (giveOwnerAfterLoad)
        ledger->setOwner(kOwner);
    if (!Bench::runUntil([&] { return ledger->isReady(); }, 120000))
        qFatal("the ledger did not become ready");
    figures.wall.append(double(wall.nsecsElapsed()) / 1e6);
    Bench::runUntilStill(meter);
    figures.turn.append(meter.stop());
    return ledger;
}

// The bytes the allocator hands out now, on every thread.
double heapMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

QCoro::Task<void> lostAfterATurn()
{
    co_await yieldToEventLoop();
    throw APIError::http(504);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // As the program runs them: the reading and writing on workers give the
    // main thread precedence.
    setWorkersYieldToMainThread(true);
    Bench::printLoad("at the start");
    Bench::Report report;
    Figures load, longLoad, adopt, atBound, burst;
    QList<double> memory;
    bool allKept = true;

    for (int run = 0; run < Bench::repeats(kRuns); ++run) {
        QTemporaryDir dir;

        // The start over 20,000 entries, and the memory they take.
        {
            const QString path = dir.filePath(QStringLiteral("full.jsonl"));
            writeEntries(path, kFull, kOwner);
            const double before = heapMiB();
            auto ledger = startLedger(path, load);
            memory.append(heapMiB() - before);
            allKept = allKept && ledger->size() == kFull;
            std::printf("run %d: 20,000 entries read in %.0f ms (%lld bytes of journal)\n", run + 1, load.wall.last(),
                        qlonglong(QFileInfo(path).size()));

            // A put at the bound, one a turn.
            atBound.idle.append(Bench::idleLoopGap(300));
            Bench::TurnMeter meter;
            meter.start();
            for (int i = 0; i < kPutsAtTheBound; ++i) {
                (void)ledger->record(entryOf(kFull + 100000 + i, QString()));
                Bench::loopOnce(0);
            }
            await(ledger->flushed());
            Bench::runUntilStill(meter);
            atBound.turn.append(meter.stop());
            allKept = allKept && ledger->size() == kFull && ledger->droppedCount() == quint64(kPutsAtTheBound);
        }

        // The start over 100,000 lines, trimmed to the bound and written back.
        {
            const QString path = dir.filePath(QStringLiteral("long.jsonl"));
            writeJournal(path, kLongJournalLines, kOwner);
            const qint64 bytes = QFileInfo(path).size();
            auto ledger = startLedger(path, longLoad);
            std::printf("run %d: 100,000 lines (%lld bytes) read in %.0f ms: %d entries kept, %llu let go, "
                        "the journal now %lld bytes\n",
                        run + 1, qlonglong(bytes), longLoad.wall.last(), ledger->size(),
                        qulonglong(ledger->droppedCount()), qlonglong(QFileInfo(path).size()));
            allKept = allKept && ledger->size() == kFull;
        }

        // The first owner taking an earlier version's 20,000 entries.
        {
            const QString path = dir.filePath(QStringLiteral("earlier.jsonl"));
            writeEntries(path, kFull, QString());
            auto ledger = startLedger(path, adopt, true);
            allKept = allKept && ledger->size() == kFull;
            await(ledger->flushed());
        }

        // A burst of charged requests, every answer lost.
        {
            const QString path = dir.filePath(QStringLiteral("burst.jsonl"));
            writeEntries(path, kFull / 2, kOwner);
            Figures ignored;
            auto ledger = startLedger(path, ignored);
            burst.idle.append(Bench::idleLoopGap(300));
            Bench::TurnMeter meter;
            meter.start();
            QElapsedTimer wall;
            wall.start();
            std::vector<QCoro::Task<ChargeOutcome>> charges;
            charges.reserve(kBurst);
            for (int i = 0; i < kBurst; ++i)
                charges.push_back(ledger->charge(entryOf(kFull + i, QString()), [] { return lostAfterATurn(); }));
            int lost = 0;
            for (auto &charge : charges)
                lost += await(std::move(charge)).result == ChargeResult::Lost ? 1 : 0;
            await(ledger->flushed());
            burst.wall.append(double(wall.nsecsElapsed()) / 1e6);
            Bench::runUntilStill(meter);
            burst.turn.append(meter.stop());
            allKept = allKept && lost == kBurst && ledger->size() == kFull / 2 + kBurst && ledger->isDurable();
        }
    }
    Bench::printLoad("at the end");
    report.turn("longest turn over idle, start over 20,000 entries", load.turn, load.idle, kTurnTargetMs);
    report.info("start over 20,000 entries, until ready", load.wall);
    report.turn("longest turn over idle, start over a 100,000-line journal", longLoad.turn, longLoad.idle,
                kTurnTargetMs);
    report.info("start over a 100,000-line journal, until ready", longLoad.wall);
    report.turn("longest turn over idle, the first owner taking 20,000 entries without one", adopt.turn, adopt.idle,
                kTurnTargetMs);
    report.info("the first owner taking 20,000 entries, until ready", adopt.wall);
    report.turn("longest turn over idle, 200 puts at the bound", atBound.turn, atBound.idle, kTurnTargetMs);
    report.turn("longest turn over idle, a burst of 2,000 charged requests, every answer lost", burst.turn, burst.idle,
                kTurnTargetMs);
    report.info("a burst of 2,000 charged requests, until all written", burst.wall);
    report.info("memory a full ledger adds", memory, "MiB");
    report.check("every entry kept, the bound held, every lost answer kept", allKept);
    return report.finish();
}
