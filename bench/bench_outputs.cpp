// The outputs downloads and cycle.
//  - Two 200 MB files from a loopback HTTP server (python3 -m http.server in
//    its own process), downloaded at once by the download manager over the
//    HTTP downloader, against two `curl -o` run side by side, each followed
//    by an fsync of its file (ours flushes each file too): the pair must
//    take at most 1/0.9 of curl's time, and the main thread must never stall
//    for more than 16 ms meanwhile (the longest gap between 1 ms ticks).
//  - A cycle's work on 1,000 listed videos (mapping, sort, download-state
//    sync, events): under 5 ms.

#include "credits/BalanceCenter.h"
#include "DownloadBench.h"
#include "outputs/DownloadManager.h"
#include "outputs/HTTPFileDownloader.h"
#include "outputs/OutputStore.h"
#include "outputs/StubFileDownloader.h"
#include "support/SettingsSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kFileBytes = 200LL * 1024 * 1024;

void writeFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131 + 17) & 0xff);
    for (qint64 written = 0; written < kFileBytes; written += chunk.size())
        file.write(chunk);
}

// Two `curl -o` side by side, each followed by an fsync of its file (a
// finished video is on disk before it is called done).
qint64 curlPair(const QString &base, const QString &out)
{
    QElapsedTimer timer;
    timer.start();
    QProcess a;
    QProcess b;
    const auto fetch = [&](QProcess &process, const QString &file, const QString &url) {
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("curl -s -o \"$1\" \"$2\" && sync \"$1\""),
                                             QStringLiteral("fetch"), file, url});
    };
    fetch(a, out + QStringLiteral("/ca"), base + QStringLiteral("/a.bin"));
    fetch(b, out + QStringLiteral("/cb"), base + QStringLiteral("/b.bin"));
    a.waitForFinished(-1);
    b.waitForFinished(-1);
    const qint64 ms = timer.elapsed();
    QFile::remove(out + QStringLiteral("/ca"));
    QFile::remove(out + QStringLiteral("/cb"));
    return ms;
}

struct OurRun
{
    qint64 ms = 0;
    qint64 worstStall = 0;
    bool ok = false;
};

OurRun ourPair(const QString &base, const QString &out)
{
    DownloadManager manager(std::make_shared<HTTPFileDownloader>(), 2);
    QElapsedTimer timer;
    timer.start();
    for (const char *name : {"a", "b"}) {
        const QString id = QString::fromLatin1(name);
        manager.enqueue({id, QUrl(base + QStringLiteral("/") + id + QStringLiteral(".bin")),
                         out + QStringLiteral("/") + id + QStringLiteral(".mp4"), out});
    }
    const DownloadBench::TurnWatch turns;
    DownloadBench::waitForBoth(manager);
    OurRun run;
    run.ms = timer.elapsed();
    run.worstStall = turns.worst();
    run.ok = manager.state(QStringLiteral("a"))->isDone() && manager.state(QStringLiteral("b"))->isDone()
        && QFileInfo(out + QStringLiteral("/a.mp4")).size() == kFileBytes
        && QFileInfo(out + QStringLiteral("/b.mp4")).size() == kFileBytes;
    QFile::remove(out + QStringLiteral("/a.mp4"));
    QFile::remove(out + QStringLiteral("/b.mp4"));
    return run;
}

// The longest gap between 1 ms ticks of an idle event loop over ms: how
// much of a turn the machine itself adds (a loaded machine adds tens of ms).
qint64 idleTurn(int ms)
{
    const DownloadBench::TurnWatch turns;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return turns.worst();
}

TaskListItem listed(int n)
{
    TaskListItem t;
    t.taskId = QString::number(500000 + n);
    t.title = QStringLiteral("成片%1").arg(n);
    t.status = QStringLiteral("settled");
    t.compositeURL = QStringLiteral("https://cdn.example/v/%1.mp4").arg(n);
    t.createdAt = QStringLiteral("2024-01-01 08:00:00");
    t.finishedAt = QStringLiteral("2024-01-%1 %2:%3:00").arg(1 + n % 28, 2, 10, QLatin1Char('0')).arg(n % 24, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0'));
    t.nickname = QStringLiteral("号%1").arg(n % 9);
    t.batchId = quint64(n % 40);
    t.batchName = QStringLiteral("批次");
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bool pass = true;

    // The cycle on 1,000 videos.
    {
        SettingsSandbox sandbox;
        auto settings = sandbox.settings();
        QTemporaryDir dir;
        BalanceCenter balance;
        OutputStore store(nullptr, std::make_unique<DownloadManager>(std::make_shared<StubFileDownloader>(), 2), *settings,
                          dir.path(), &Clock::system());
        store.setBalanceCenter(&balance);
        store.setAutoDownload(false);
        QList<TaskListItem> tasks;
        for (int i = 0; i < 1000; ++i)
            tasks.append(listed(i));
        QList<double> times;
        for (int round = 0; round < 7; ++round) {
            QElapsedTimer timer;
            timer.start();
            store.applyTaskList(tasks);
            times.append(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        const double median = times.at(times.size() / 2);
        std::printf("cycle on 1000 items: median %.2f ms (limit 5)\n", median);
        pass = pass && median < 5.0;
    }

    // Two 200 MB downloads at once.
    QTemporaryDir served;
    QTemporaryDir out;
    writeFile(served.filePath(QStringLiteral("a.bin")));
    writeFile(served.filePath(QStringLiteral("b.bin")));
    const int port = DownloadBench::freePort();
    QProcess server;
    server.setWorkingDirectory(served.path());
    server.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                                            QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                            QStringLiteral("--directory"), served.path()});
    if (!server.waitForStarted() || !DownloadBench::waitForServer(port)) {
        std::printf("could not start the loopback server\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QList<qint64> curlTimes;
    QList<qint64> ourTimes;
    qint64 worstStall = 0;
    bool allDone = true;
    for (int round = 0; round < 3; ++round) {
        curlTimes.append(curlPair(base, out.path()));
        const OurRun run = ourPair(base, out.path());
        ourTimes.append(run.ms);
        worstStall = std::max(worstStall, run.worstStall);
        allDone = allDone && run.ok;
    }
    server.kill();
    server.waitForFinished();
    std::sort(curlTimes.begin(), curlTimes.end());
    std::sort(ourTimes.begin(), ourTimes.end());
    const double ratio = double(curlTimes.at(1)) / double(std::max<qint64>(1, ourTimes.at(1)));
    std::printf("two 200 MB downloads: curl + fsync %lld ms, ours %lld ms (medians of 3), speed ratio %.2f "
                "(target >= 0.90) %s\n",
                static_cast<long long>(curlTimes.at(1)), static_cast<long long>(ourTimes.at(1)), ratio,
                ratio >= 0.9 ? "met" : "MISSED");
    std::printf("longest main-thread turn while downloading: %lld ms (target <= 16) %s\n",
                static_cast<long long>(worstStall), worstStall <= 16 ? "met" : "MISSED");
    std::printf("(longest turn of an idle event loop on this machine over 2 s, for reference: %lld ms)\n",
                static_cast<long long>(idleTurn(2000)));
    std::printf("files complete: %s\n", allDone ? "yes" : "no");
    pass = pass && ratio >= 0.9 && worstStall <= 16 && allDone;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
