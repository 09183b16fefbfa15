// A 6000 x 4000 JPEG is fitted into 2560 x 1280 and uploaded as an outfit
// photo to the loopback server. The file read, the decode (about 0.4 s alone),
// the downscale, the JPEG encoding and the multipart body run on a worker
// thread: the main thread's longest turn meanwhile (the longest gap of a 1 ms
// ticker on the wall clock, see BenchMeasure.h) must stay within 16 ms over
// the same run's idle-loop gap in every one of five runs, the first
// included; the upload's wall time is shown beside it.

#include "BenchMeasure.h"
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

#include <cstdio>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kStallLimitMs = 16;
constexpr int kRuns = 5;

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
    ClientErrorReporter reporter{&Clock::system(), false};
    APIClient client(server.baseUrl(), &network, &reporter, &Clock::system());
    client.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
    HTTPVideoService service(client);

    std::printf("photo: %dx%d JPEG, %lld bytes\n", kWidth, kHeight, qlonglong(photo.size()));

    QList<double> longest;
    QList<double> idle;
    QList<double> uploads;
    bool fitted = true;
    for (int run = 1; run <= kRuns; ++run) {
        idle.append(Bench::idleLoopGap(500));
        server.clear();
        Bench::TurnMeter meter;
        meter.start();
        AvatarOutfitUploadResult result;
        uploads.append(Bench::wallMs([&] { result = await(service.addOutfit(7, path, QStringLiteral("bench"))); }));
        longest.append(meter.stop());

        const auto requests = server.requests();
        const qsizetype sent = requests.isEmpty() ? 0 : requests.first().body.size();
        const bool fittedNow = requests.size() == 1 && requests.first().body.contains("filename=\"IMG_6000x4000.jpg\"")
                               && sent < photo.size() && result.id == 1;
        std::printf("run %d: body %lld bytes%s\n", run, qlonglong(sent), fittedNow ? "" : " (photo not fitted!)");
        fitted = fitted && fittedNow;
    }

    Bench::Report report;
    report.check("the photo fitted and uploaded in every run", fitted);
    report.info("upload of the photo", uploads);
    report.turn("longest main-thread turn during the upload", longest, idle, kStallLimitMs);
    return report.finish();
}
