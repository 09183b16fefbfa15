// A refine answer of 32 MiB made of one-character events (4,194,304 frames),
// served at loopback speed from a thread of its own, read by the HTTP
// copywriting service into the refine dialog (on the private X server of BenchApplication.h, shown); three runs,
// each a dialog of its own, all on the wall clock. The flood must end within
// seconds (target 10 s, every run) and the main thread's longest turn while it
// arrives (the longest gap of a 1 ms ticker) must stay within one frame of
// the same run's idle loop (target 16 ms over the idle gap, every run), the last
// turn (the finished reply shown) included. Exits 1 when a target is missed.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "client/APIClient.h"
#include "client/ChargeLedger.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "review/RefineSession.h"
#include "review/RefineSheet.h"
#include "review/ReviewStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

namespace {

constexpr qint64 kBodyBytes = 32LL * 1024 * 1024;
constexpr int kRuns = 3;
constexpr double kTurnTargetMs = 16.0;
constexpr double kDurationTargetMs = 10000.0;
constexpr qsizetype kShownChars = 12000;

// One HTTP exchange on a blocking socket: reads the request, answers 200
// with the whole flood as fast as the client takes it.
void serveOne(QTcpSocket *socket)
{
    QByteArray request;
    while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(10000))
        request += socket->readAll();
    // The request body (a small JSON object) follows; nothing in it matters.
    // Closed after the answer: the next run's request opens a connection
    // of its own.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(kBodyBytes) + "\r\n\r\n");
    const QByteArray event("data:x\n\n");
    const QByteArray piece = event.repeated(64 * 1024 / event.size());
    for (qint64 sent = 0; sent < kBodyBytes; sent += piece.size()) {
        socket->write(piece);
        while (socket->bytesToWrite() > 1024 * 1024)
            socket->waitForBytesWritten(10000);
    }
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(10000)) {
    }
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(30000);
}

// `kRuns` exchanges, one after the other.
void serveFloods(std::promise<quint16> port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        port.set_value(0);
        return;
    }
    port.set_value(server.serverPort());
    for (int run = 0; run < kRuns; ++run) {
        if (!server.waitForNewConnection(60000))
            return;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        serveOne(socket.get());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);

    std::promise<quint16> portPromise;
    std::future<quint16> portFuture = portPromise.get_future();
    std::thread serverThread(serveFloods, std::move(portPromise));
    const quint16 port = portFuture.get();
    if (port == 0) {
        std::printf("refine flood: no loopback port\n");
        serverThread.join();
        return 1;
    }

    QNetworkAccessManager network;
    APIClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), &network, nullptr, &Clock::system());
    client.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
    auto service = std::make_shared<HTTPCopywritingService>(client, &Clock::system());
    BalanceCenter center{&Clock::system()};
    Bench::Report report;
    QList<double> longest;
    QList<double> idle;
    QList<double> durations;
    QList<double> updates;
    bool whole = true;
    for (int run = 0; run < kRuns; ++run) {
        ChargeLedger ledger{QString()};
        ReviewStore store(service, ledger);
        RefineSheet sheet(&store, ReviewCardRef{1, QStringLiteral("标题"), QStringLiteral("原文"), QStringLiteral("账号"),
                                                QStringLiteral("备选 1")},
                          service, nullptr, {}, &center, &Clock::system());
        sheet.show();
        sheet.grab();
        QCoreApplication::processEvents();
        idle.append(Bench::idleLoopGap());

        int turnSignals = 0;
        QObject::connect(&sheet.session(), &RefineSession::turnChanged, &sheet,
                         [&turnSignals](int) { ++turnSignals; });
        Bench::TurnMeter meter;
        QElapsedTimer clock;
        clock.start();
        meter.start();
        sheet.session().send(QStringLiteral("改长一点"));
        Bench::runUntil([&] { return !sheet.session().streaming(); }, 120000);
        longest.append(meter.stop());
        durations.append(double(clock.nsecsElapsed()) / 1e6);
        updates.append(turnSignals);

        const QString text = sheet.session().turns().at(0).text;
        const auto *label = sheet.findChild<QLabel *>(QStringLiteral("refine.turn.0.text"));
        // The reply is kept whole (it is the copy to adopt); its bubble
        // shows the first 12,000 characters of so long a reply.
        const bool arrived = text.size() == kBodyBytes / 8 && !sheet.session().errorLine() && label
            && label->text() == text.left(kShownChars) + QStringLiteral("…");
        whole = whole && arrived;
        std::printf("refine flood run %d: %lld characters received, %lld shown\n", run, qint64(text.size()),
                    label ? qint64(label->text().size()) : -1LL);
    }
    serverThread.join();

    report.turn("refine flood: main-thread turn while 32 MiB of one-character events arrive", longest, idle,
                kTurnTargetMs);
    report.time("refine flood: the whole flood", durations, kDurationTargetMs);
    report.info("refine flood: turn updates", updates, "updates");
    report.check("refine flood: the reply arrived whole, its head shown", whole);
    return report.finish();
}
