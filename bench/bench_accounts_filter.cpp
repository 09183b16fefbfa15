// The accounts store's own work when its search box is typed in (without a
// screen, so what the store itself does on the main thread is seen alone):
// The server holds the roster; the client holds the account list's first
// page of it (HTTPAccountsService::listPageSize, 200), and its server search
// answers a page of the matches.
// - the local filter: the accounts held of a roster of 5,000 narrowed by
//   nickname on every keystroke.
//   Each of 5 rounds types, deletes and types again in Chinese and in Latin
//   letters, key after key; a round's figure is its slowest keystroke on the
//   wall clock. Target: at most 5 ms in every round.
// - beside it, a stall probe in the same process: the same keys typed at a
//   quick typist's pace (100 ms apart, the event loop running, the filter's
//   answers from its worker thread taken in), ending on "chen", while the
//   subscription statuses the load started are read (ten at a time, each
//   answered after 150 ms by a loopback server on its own thread), and then the
//   debounced server search answered (the matches, then the whole roster
//   again) and 150 ms more, over 5,000, 20,000 and 80,000 accounts (or the
//   sizes given: bench_accounts_filter 80000). A 1 ms ticker on the main
//   thread runs from the first key to the end (BenchMeasure.h's TurnMeter);
//   its longest gap is the longest the store held the main thread, or kept it
//   waiting on a worker. Five runs per size, each with a new store. Target: at
//   most 16 ms over the same run's idle loop in every run at every size, and
//   flat in the number of accounts (the median at the largest size, over
//   idle, at most 4 ms above the one at 5,000).
// Exits 1 on a miss.

#include "AccountsRoster.h"
#include "BenchMeasure.h"

#include "client/Spawn.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kAccounts = 5000;
constexpr int kRounds = 5;
constexpr double kKeystrokeTargetMs = 5;

constexpr int kProbeRuns = 5;
// Each status read answered this late: the page held (200 accounts), read
// ten at a time, takes 3 s, longer than the typing (26 keys 100 ms apart).
constexpr int kStatusDelayMs = 150;
constexpr int kKeyPaceMs = 100;
constexpr int kAfterAnswerMs = 150;
constexpr double kTurnTargetMs = 16;
constexpr double kFlatMs = 4;

// The box's text after each key: typed, deleted and typed again in Chinese and
// in Latin letters.
const QStringList &keystrokes()
{
    static const QStringList texts{
        QStringLiteral("林"), QStringLiteral("林晓"), QStringLiteral("林晓的"), QStringLiteral("林晓"),
        QStringLiteral("林"), QString(), QStringLiteral("c"), QStringLiteral("ch"),
        QStringLiteral("che"), QStringLiteral("chen"), QStringLiteral("chen'"), QStringLiteral("chen's"),
        QStringLiteral("chen's k"), QStringLiteral("3"), QStringLiteral("33"), QStringLiteral("333"),
        QStringLiteral(" "), QStringLiteral("review"), QStringLiteral("REVIEW49"), QString()};
    return texts;
}

struct Probe
{
    QList<double> longest;
    QList<double> idle;
    bool answered = true;
};

// One run of the stall probe over a new store of the roster's accounts.
void probeOnce(AccountsRoster &roster, int accounts, Probe &probe)
{
    {
        AccountsStore store(roster.service, &Clock::system(), QStringList());
        // The load reads every account's status after the list; the keys are
        // typed while those reads arrive.
        spawn(store.load(), "bench.load");
        const int held = std::min(accounts, HTTPAccountsService::listPageSize);
        if (!Bench::runUntil([&] { return store.allAccounts().size() == held; }, 60000)) {
            probe.answered = false;
            return;
        }
        bool answered = false;
        QObject::connect(&store, &AccountsStore::allAccountsChanged, &store, [&answered] { answered = true; });
        Bench::TurnMeter meter;
        meter.start();
        QStringList texts = keystrokes();
        texts << QStringLiteral("c") << QStringLiteral("ch") << QStringLiteral("che") << QStringLiteral("chen");
        for (const QString &text : std::as_const(texts)) {
            store.setKeyword(text);
            Bench::settle(kKeyPaceMs);
        }
        // The search of the last key, debounced, and its answer.
        answered = false;
        probe.answered = Bench::runUntil([&] { return answered; }, 60000) && probe.answered;
        Bench::settle(kAfterAnswerMs);
        probe.longest.append(meter.stop());
        probe.answered = probe.answered && store.keyword() == QStringLiteral("chen");
    }
    // This run's idle loop, once its store is gone and its last events handled.
    Bench::settle(300);
    probe.idle.append(Bench::idleLoopGap(500));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QList<int> sizes = Bench::sizesOrDefaults(argc, argv, {5000, 20000, 80000});
    Bench::Report report;
    {
        AccountsRoster roster(kAccounts, {QStringLiteral("美食探店")});
        AccountsStore store(roster.service, &Clock::system(), QStringList());
        await(store.load());
        report.check("the list's first page of a roster of 5,000 held",
                     store.allAccounts().size() == std::min(kAccounts, HTTPAccountsService::listPageSize));

        QList<double> slowest;
        QList<double> all;
        for (int round = 0; round < kRounds; ++round) {
            double worst = 0;
            for (const QString &text : keystrokes()) {
                const double ms = Bench::wallMs([&] { store.setKeyword(text); });
                worst = std::max(worst, ms);
                all.append(ms);
                if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                    std::printf("round %d %-12s %.3f ms\n", round, qPrintable(text), ms);
            }
            slowest.append(worst);
        }
        store.cancelSearch();
        report.info("keystroke over the page held of a roster of 5,000", all);
        report.time("slowest keystroke of a round over the page held of a roster of 5,000", slowest, kKeystrokeTargetMs);
    }

    QHash<int, Probe> probes;
    const QStringList tags{QStringLiteral("美食探店"), QStringLiteral("知识副业"), QStringLiteral("数码测评")};
    for (const int count : std::as_const(sizes)) {
        AccountsRoster roster(count, tags, kStatusDelayMs);
        Probe &probe = probes[count];
        for (int run = 0; run < kProbeRuns; ++run) {
            probeOnce(roster, count, probe);
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("stall probe run %d at %d: longest %.1f ms, idle %.1f ms\n", run, count,
                            probe.longest.value(run), probe.idle.value(run));
        }
        const QByteArray n = QByteArray::number(count);
        report.check(QByteArray("typed and searched over " + n + " accounts, the search answered").constData(),
                     probe.answered && probe.longest.size() == kProbeRuns);
        report.turn(QByteArray("stall probe, typing and the debounced search answered, " + n + " accounts").constData(),
                    probe.longest, probe.idle, kTurnTargetMs);
    }
    const int largest = *std::max_element(sizes.cbegin(), sizes.cend());
    if (probes.contains(5000) && largest > 5000) {
        const QByteArray label = "stall probe at " + QByteArray::number(largest)
            + " above the one at 5,000 (flat in n; medians over idle, ms)";
        const auto medianOverIdle = [&probes](int count) {
            return Bench::median(Bench::overIdle(probes[count].longest, probes[count].idle));
        };
        report.time(label.constData(), {medianOverIdle(largest) - medianOverIdle(5000)}, kFlatMs);
    }
    return report.finish();
}
