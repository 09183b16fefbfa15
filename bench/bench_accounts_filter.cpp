// The local filter of the accounts list: 5,000 accounts narrowed by nickname
// on every keystroke of the search box. Target: under 5 ms per keystroke.

#include "AccountsRoster.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {
constexpr int kAccounts = 5000;
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AccountsRoster roster(kAccounts, {QStringLiteral("美食探店")});
    AccountsStore &store = roster.store;
    if (store.allAccounts().size() != kAccounts) {
        std::printf("FAIL: %d accounts loaded\n", int(store.allAccounts().size()));
        return 1;
    }

    // Typing, deleting and typing again, in Chinese and in Latin letters.
    const QStringList keystrokes{QStringLiteral("林"), QStringLiteral("林晓"), QStringLiteral("林晓的"), QStringLiteral("林晓"),
                                 QStringLiteral("林"), QString(), QStringLiteral("c"), QStringLiteral("ch"),
                                 QStringLiteral("che"), QStringLiteral("chen"), QStringLiteral("chen'"), QStringLiteral("chen's"),
                                 QStringLiteral("chen's k"), QStringLiteral("3"), QStringLiteral("33"), QStringLiteral("333"),
                                 QStringLiteral(" "), QStringLiteral("review"), QStringLiteral("REVIEW49"), QString()};
    // Each keystroke is timed in 5 rounds; its best time is what the code
    // costs, its mean includes the machine's noise.
    constexpr int kRounds = 5;
    QList<double> best(keystrokes.size(), 1e9);
    double total = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (qsizetype i = 0; i < keystrokes.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            store.setKeyword(keystrokes.at(i));
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            best[i] = std::min(best[i], ms);
            total += ms;
        }
    }
    store.cancelSearch();
    double worst = 0;
    for (qsizetype i = 0; i < keystrokes.size(); ++i) {
        worst = std::max(worst, best[i]);
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("%-12s %.3f ms\n", qPrintable(keystrokes.at(i)), best[i]);
    }
    const int strokes = kRounds * int(keystrokes.size());
    std::printf("%d keystrokes over %d accounts: mean %.3f ms; slowest keystroke %.3f ms (limit 5 ms)\n", strokes,
                kAccounts, total / strokes, worst);
    const bool ok = worst < 5.0;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
