// A 6000 x 4000 JPEG is fitted into 2560 x 1280 and uploaded as an outfit
// photo to the loopback server. The file read, the decode (about 0.4 s alone),
// the downscale, the JPEG encoding and the multipart body run on a worker
// thread: the main thread must never stall for more than 16 ms meanwhile.
// A 1 ms timer on the main thread measures the longest gap between its ticks
// (wall clock) and the most CPU time the main thread spent between two ticks
// (its own work, whatever else the machine runs). The busy stretch decides;
// the wall-clock gap, which includes waiting for a core on a loaded machine,
// is printed beside an idle baseline.

#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr qint64 kStallLimitMs = 16;
constexpr int kRuns = 3;

// A photo-like picture: smooth gradients with some grain.
QByteArray makePhoto()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < kHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int grain = int(random.generate() & 15);
            line[x] = qRgb((x * 255 / kWidth + grain) & 255, (y * 255 / kHeight + grain) & 255, ((x + y) / 40 + grain) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return bytes;
}

qint64 threadCpuMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("IMG_6000x4000.jpg"));
    const QByteArray photo = makePhoto();
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(photo);
    }

    TestServer server;
    server.setHandler([](const TestServer::RecordedRequest &) {
        return TestServer::envelope(QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("n")}});
    });
    QNetworkAccessManager network;
    ClientErrorReporter reporter;
    APIClient client(server.baseUrl(), &network, &reporter);
    client.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
    HTTPVideoService service(client);

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 worstGap = 0;
    qint64 worstAt = 0;
    qint64 lastCpu = 0;
    qint64 worstBusyUs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 cpu = threadCpuMicroseconds();
        worstBusyUs = std::max(worstBusyUs, cpu - lastCpu);
        lastCpu = cpu;
        if (now - lastTick > worstGap) {
            worstGap = now - lastTick;
            worstAt = now;
        }
        lastTick = now;
    });

    std::printf("photo: %dx%d JPEG, %lld bytes\n", kWidth, kHeight, qlonglong(photo.size()));

    // The same ticker with nothing else to do: what the machine itself costs.
    {
        ticker.start();
        lastTick = clock.elapsed();
        worstGap = 0;
        lastCpu = threadCpuMicroseconds();
        worstBusyUs = 0;
        QEventLoop idle;
        QTimer::singleShot(1500, &idle, &QEventLoop::quit);
        idle.exec();
        ticker.stop();
        std::printf("idle: longest main-thread gap %lld ms, longest busy stretch %.1f ms over 1.5 s\n", qlonglong(worstGap),
                    worstBusyUs / 1000.0);
    }
    bool ok = true;
    qint64 overallWorst = 0;
    for (int run = 1; run <= kRuns; ++run) {
        server.clear();
        ticker.start();
        lastTick = clock.elapsed();
        worstGap = 0;
        lastCpu = threadCpuMicroseconds();
        worstBusyUs = 0;
        const qint64 started = clock.elapsed();
        const AvatarOutfitUploadResult result = await(service.addOutfit(7, path, QStringLiteral("bench")));
        const qint64 total = clock.elapsed() - started;
        // The gap up to the end of the upload counts too.
        worstGap = std::max(worstGap, clock.elapsed() - lastTick);
        worstBusyUs = std::max(worstBusyUs, threadCpuMicroseconds() - lastCpu);
        ticker.stop();

        const auto requests = server.requests();
        const qsizetype sent = requests.isEmpty() ? 0 : requests.first().body.size();
        const bool fitted = requests.size() == 1 && requests.first().body.contains("filename=\"IMG_6000x4000.jpg\"")
                            && sent < photo.size() && result.id == 1;
        std::printf("run %d: upload %lld ms, body %lld bytes, longest main-thread busy stretch %.1f ms, longest wall-clock gap "
                    "%lld ms (ending %lld ms in)%s\n",
                    run, qlonglong(total), qlonglong(sent), worstBusyUs / 1000.0, qlonglong(worstGap),
                    qlonglong(worstAt - started), fitted ? "" : " (photo not fitted!)");
        overallWorst = std::max(overallWorst, worstBusyUs);
        ok = ok && fitted && worstBusyUs <= kStallLimitMs * 1000;
    }
    std::printf("longest main-thread busy stretch over %d runs: %.1f ms (limit %lld ms): %s\n", kRuns,
                overallWorst / 1000.0, qlonglong(kStallLimitMs), ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
