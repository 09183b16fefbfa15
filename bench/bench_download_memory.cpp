// Memory while downloading: two 2 GiB files from a loopback host that sends
// as fast as it can (a generator in its own process, nothing read from
// disk), downloaded at once by the download manager over the HTTP
// downloader, in 3 runs (a new downloader each; median and worst of the
// runs, the first counted):
// - the resident memory may not grow by more than 64 MiB over what it was
//   before the downloads (peak resident size, sampled every 50 ms and read
//   from the kernel's high-water mark, which is reset before each run);
// - the longest main-thread turn meanwhile (wall time: the longest gap of a
//   1 ms ticker) at most 16 ms over the same run's idle-loop gap.

#include "BenchMeasure.h"
#include "DownloadBench.h"
#include "outputs/DownloadManager.h"
#include "outputs/HTTPFileDownloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 kFileBytes = qint64(2) * 1024 * 1024 * 1024;
constexpr qint64 kGrowthLimitBytes = qint64(64) * 1024 * 1024;
constexpr int kRuns = 3;

const char *kGenerator = R"(
import http.server, sys
size = int(sys.argv[2])
block = bytes((i * 131 + 17) & 0xff for i in range(1 << 20))
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'video/mp4')
        self.send_header('Content-Length', str(size))
        self.end_headers()
        view = memoryview(block)
        left = size
        try:
            while left > 0:
                n = min(left, len(block))
                self.wfile.write(view[:n])
                left -= n
        except (BrokenPipeError, ConnectionResetError):
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)";

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Sets the kernel's high-water mark of this process back to its resident
// size now (false when the kernel does not allow it).
bool resetHighWaterMark()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

struct Run
{
    double growthMiB = 0;
    double longestTurn = 0;
    double seconds = 0;
    bool ok = false;
};

Run downloadPair(const QString &base, const QString &out)
{
    Run run;
    const bool hwm = resetHighWaterMark();
    DownloadManager manager(std::make_shared<HTTPFileDownloader>(&Clock::system()), 2);
    const qint64 before = statusBytes("VmRSS");
    qint64 peak = before;
    QElapsedTimer timer;
    timer.start();
    Bench::TurnMeter meter;
    meter.start();
    for (const char *name : {"a", "b"}) {
        const QString id = QString::fromLatin1(name);
        manager.enqueue({id, QUrl(base + QStringLiteral("/") + id), out + QStringLiteral("/") + id + QStringLiteral(".mp4"),
                         out});
    }
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, statusBytes("VmRSS")); });
    sampler.start(50);
    DownloadBench::waitForBoth(manager);
    run.longestTurn = meter.stop();
    run.seconds = double(timer.elapsed()) / 1000.0;
    if (hwm)
        peak = std::max(peak, statusBytes("VmHWM"));
    run.growthMiB = mib(peak - before);
    run.ok = manager.state(QStringLiteral("a"))->isDone() && manager.state(QStringLiteral("b"))->isDone()
        && QFileInfo(out + QStringLiteral("/a.mp4")).size() == kFileBytes
        && QFileInfo(out + QStringLiteral("/b.mp4")).size() == kFileBytes;
    QFile::remove(out + QStringLiteral("/a.mp4"));
    QFile::remove(out + QStringLiteral("/b.mp4"));
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int port = DownloadBench::freePort();
    QProcess server;
    server.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kGenerator), QString::number(port),
                                            QString::number(kFileBytes)});
    if (!server.waitForStarted() || !DownloadBench::waitForServer(port)) {
        std::printf("could not start the loopback host\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QTemporaryDir out;
    Bench::Report report;
    QList<double> growth;
    QList<double> turns;
    QList<double> idle;
    QList<double> seconds;
    bool ok = true;
    for (int round = 0; round < kRuns; ++round) {
        idle.append(Bench::idleLoopGap(500));
        const Run run = downloadPair(base, out.path());
        growth.append(run.growthMiB);
        turns.append(run.longestTurn);
        seconds.append(run.seconds);
        ok = ok && run.ok;
    }
    server.kill();
    server.waitForFinished();
    report.info("two 2 GiB downloads", seconds, "s");
    report.ratio("resident growth while downloading (MiB)", growth, mib(kGrowthLimitBytes));
    report.turn("main-thread turn while downloading", turns, idle, 16);
    report.check("files complete", ok);
    return report.finish();
}
