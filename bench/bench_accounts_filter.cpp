// The local filter of the accounts list: 5,000 accounts narrowed by nickname
// on every keystroke of the search box. Target: under 5 ms per keystroke.

#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>

#include <cstdio>

namespace {

constexpr int kAccounts = 5000;

QJsonObject accountJson(int id)
{
    static const QStringList names{QStringLiteral("林晓的美食日记"), QStringLiteral("Chen's Kitchen"), QStringLiteral("周宁聊副业"),
                                   QStringLiteral("老街面馆"), QStringLiteral("Digital Review")};
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("nickname"), QString(names.at(id % names.size()) + QString::number(id))},
                       {QStringLiteral("fans_count"), id},
                       {QStringLiteral("status"), 3},
                       {QStringLiteral("video_count"), 4},
                       {QStringLiteral("vip_expiry_time"), 1735660800000LL},
                       {QStringLiteral("is_vip"), true},
                       {QStringLiteral("child_tag_name"), QStringLiteral("美食探店")}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QJsonArray list;
    for (int i = 1; i <= kAccounts; ++i)
        list.append(accountJson(i));
    TestServer server;
    QNetworkAccessManager network;
    ClientErrorReporter reporter;
    APIClient client(server.baseUrl(), &network, &reporter);
    auto service = std::make_shared<HTTPAccountsService>(client);
    AccountsStore store(service, &Clock::system(), QStringList());
    server.setHandler([&](const TestServer::RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/subscriptionStatus")))
            return TestServer::envelope(QJsonObject{{QStringLiteral("status"), 1}});
        return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}});
    });
    await(store.load());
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
