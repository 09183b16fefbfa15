// A refine answer of 32 MiB made of one-character events (4,194,304 frames),
// served at loopback speed from a thread of its own, read by the HTTP
// copywriting service into the refine dialog (offscreen, shown). The flood
// must end within seconds (target 10 s) and the main thread must never stall
// longer than one frame (target 16 ms): the longest gap between the ticks of
// a 1 ms timer on the main thread, less the tick.

#include "BenchApplication.h"
#include "client/APIClient.h"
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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

namespace {

constexpr qint64 kBodyBytes = 32LL * 1024 * 1024;
constexpr double kStallTargetMs = 16.0;
constexpr double kDurationTargetS = 10.0;

// One HTTP exchange on a blocking socket: reads the request, answers 200
// with the whole flood as fast as the client takes it.
void serveFlood(std::promise<quint16> port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        port.set_value(0);
        return;
    }
    port.set_value(server.serverPort());
    if (!server.waitForNewConnection(30000))
        return;
    QTcpSocket *socket = server.nextPendingConnection();
    QByteArray request;
    while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(10000))
        request += socket->readAll();
    // The request body (a small JSON object) follows; nothing in it matters.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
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
    socket->waitForDisconnected(30000);
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);

    std::promise<quint16> portPromise;
    std::future<quint16> portFuture = portPromise.get_future();
    std::thread serverThread(serveFlood, std::move(portPromise));
    const quint16 port = portFuture.get();
    if (port == 0) {
        std::printf("refine flood: no loopback port\n");
        serverThread.join();
        return 1;
    }

    QNetworkAccessManager network;
    APIClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), &network, nullptr);
    client.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
    auto service = std::make_shared<HTTPCopywritingService>(client);
    BalanceCenter center;
    ReviewStore store(service);
    RefineSheet sheet(&store, ReviewCardRef{1, QStringLiteral("标题"), QStringLiteral("原文"), QStringLiteral("账号"),
                                            QStringLiteral("备选 1")},
                      service, nullptr, {}, &center);
    sheet.show();
    sheet.grab();
    QCoreApplication::processEvents();

    int turnSignals = 0;
    QObject::connect(&sheet.session(), &RefineSession::turnChanged, &sheet, [&turnSignals](int) { ++turnSignals; });

    // The main thread's pulse.
    QElapsedTimer pulse;
    double longestGapMs = 0;
    int gapsOverTarget = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &sheet, [&pulse, &longestGapMs, &gapsOverTarget]() {
        const double gapMs = double(pulse.nsecsElapsed()) / 1e6;
        longestGapMs = std::max(longestGapMs, gapMs);
        if (gapMs - 1.0 > kStallTargetMs)
            ++gapsOverTarget;
        pulse.restart();
    });

    QElapsedTimer run;
    run.start();
    pulse.start();
    ticker.start();
    sheet.session().send(QStringLiteral("改长一点"));
    while (sheet.session().streaming() && run.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ticker.stop();
    const double seconds = double(run.nsecsElapsed()) / 1e9;
    const double stallMs = std::max(0.0, longestGapMs - 1.0);

    const QString text = sheet.session().turns().at(0).text;
    const auto *label = sheet.findChild<QLabel *>(QStringLiteral("refine.turn.0.text"));
    const bool whole = text.size() == kBodyBytes / 8 && !sheet.session().errorLine();
    std::printf("refine flood: 32 MiB, %lld one-character events in %.2f s (target %.0f s); longest main-thread stall "
                "%.2f ms (target %.0f ms), %d stalls over the target; %d turn updates; %lld characters received, %lld shown%s\n",
                kBodyBytes / 8, seconds, kDurationTargetS, stallMs, kStallTargetMs, gapsOverTarget, turnSignals,
                qint64(text.size()), label ? qint64(label->text().size()) : -1LL,
                whole ? "" : " (the reply did not arrive whole)");
    serverThread.join();
    const bool ok = whole && seconds < kDurationTargetS && stallMs <= kStallTargetMs;
    return ok ? 0 : 1;
}
