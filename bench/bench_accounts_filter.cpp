// The local filter of the accounts list: 5,000 accounts narrowed by nickname
// on every keystroke of the search box (the store's own work, without a
// screen). Each of 5 rounds types, deletes and types again in Chinese and in
// Latin letters; a round's figure is its slowest keystroke on the wall clock.
// Target: at most 5 ms in every round.

#include "AccountsRoster.h"
#include "BenchMeasure.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
constexpr int kAccounts = 5000;
constexpr int kRounds = 5;
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Bench::Report report;
    AccountsRoster roster(kAccounts, {QStringLiteral("美食探店")});
    AccountsStore store(roster.service, &Clock::system(), QStringList());
    await(store.load());
    report.check("5,000 accounts loaded", store.allAccounts().size() == kAccounts);

    const QStringList keystrokes{QStringLiteral("林"), QStringLiteral("林晓"), QStringLiteral("林晓的"), QStringLiteral("林晓"),
                                 QStringLiteral("林"), QString(), QStringLiteral("c"), QStringLiteral("ch"),
                                 QStringLiteral("che"), QStringLiteral("chen"), QStringLiteral("chen'"), QStringLiteral("chen's"),
                                 QStringLiteral("chen's k"), QStringLiteral("3"), QStringLiteral("33"), QStringLiteral("333"),
                                 QStringLiteral(" "), QStringLiteral("review"), QStringLiteral("REVIEW49"), QString()};
    QList<double> slowest;
    QList<double> all;
    for (int round = 0; round < kRounds; ++round) {
        double worst = 0;
        for (const QString &text : keystrokes) {
            const double ms = Bench::wallMs([&] { store.setKeyword(text); });
            worst = std::max(worst, ms);
            all.append(ms);
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("round %d %-12s %.3f ms\n", round, qPrintable(text), ms);
        }
        slowest.append(worst);
    }
    store.cancelSearch();
    report.info("keystroke over 5,000 accounts", all);
    report.time("slowest keystroke of a round over 5,000 accounts", slowest, 5);
    return report.finish();
}
