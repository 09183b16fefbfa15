// Memory while downloading: two 2 GiB files from a loopback host that sends
// as fast as it can (a generator in its own process, nothing read from
// disk), downloaded at once by the download manager over the HTTP
// downloader. The resident memory may not grow by more than 64 MiB over
// what it was before the downloads (peak resident size, sampled every
// 50 ms and read from the kernel's high-water mark).

#include "DownloadBench.h"
#include "outputs/DownloadManager.h"
#include "outputs/HTTPFileDownloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kFileBytes = qint64(2) * 1024 * 1024 * 1024;
constexpr qint64 kGrowthLimitBytes = qint64(64) * 1024 * 1024;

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

    qint64 before = 0;
    qint64 peak = 0;
    bool ok = false;
    QElapsedTimer timer;
    {
        DownloadManager manager(std::make_shared<HTTPFileDownloader>(), 2);
        // Warm: threads and managers exist before the baseline is read.
        QThread::msleep(50);
        before = statusBytes("VmRSS");
        timer.start();
        for (const char *name : {"a", "b"}) {
            const QString id = QString::fromLatin1(name);
            manager.enqueue({id, QUrl(base + QStringLiteral("/") + id), out.filePath(id + QStringLiteral(".mp4")),
                             out.path()});
        }
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, statusBytes("VmRSS")); });
        sampler.start(50);
        DownloadBench::waitForBoth(manager);
        ok = manager.state(QStringLiteral("a"))->isDone() && manager.state(QStringLiteral("b"))->isDone()
             && QFileInfo(out.filePath(QStringLiteral("a.mp4"))).size() == kFileBytes
             && QFileInfo(out.filePath(QStringLiteral("b.mp4"))).size() == kFileBytes;
    }
    peak = std::max(peak, statusBytes("VmHWM"));
    server.kill();
    server.waitForFinished();
    const qint64 growth = peak - before;
    const bool pass = ok && growth <= kGrowthLimitBytes;
    std::printf("two 2 GiB downloads in %.1f s: resident before %.1f MiB, peak %.1f MiB, growth %.1f MiB "
                "(target <= %.0f MiB) %s\n",
                double(timer.elapsed()) / 1000.0, mib(before), mib(peak), mib(growth), mib(kGrowthLimitBytes),
                growth <= kGrowthLimitBytes ? "met" : "MISSED");
    std::printf("files complete: %s\n", ok ? "yes" : "no");
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
