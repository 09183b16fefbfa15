// The outputs downloads and cycle, every figure over 5 runs in this process
// (median and worst; the first run counts); the first download of a session
// is judged on the first run of fresh processes (BenchMeasure.h), which use
// this process's served files and server.
//  - Two 200 MB files from a loopback HTTP server (python3 -m http.server in
//    its own process), downloaded at once by the download manager over the
//    HTTP downloader, against two `curl -o` run side by side, each followed
//    by an fsync of its file (ours flushes each file too):
//    - wall time: ours at most 1/0.9 of curl's (a speed of at least 0.9 x
//      curl's);
//    - CPU per byte: this process's CPU time (user + system, all threads)
//      over the download at most 1.5 x that of the curl processes (with the
//      shell and `sync` around them) for the same bytes;
//    - the longest main-thread turn meanwhile (wall time: the longest gap of
//      a 1 ms ticker) at most 16 ms over the same run's idle-loop gap.
//  - A cycle's work on 1,000 listed videos (mapping, sort, download-state
//    sync, events): under 5 ms.

#include "BenchMeasure.h"
#include "credits/BalanceCenter.h"
#include "DownloadBench.h"
#include "outputs/DownloadManager.h"
#include "outputs/HTTPFileDownloader.h"
#include "outputs/OutputStore.h"
#include "outputs/StubFileDownloader.h"
#include "support/SettingsSandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

namespace {

constexpr qint64 kFileBytes = 200LL * 1024 * 1024;
constexpr int kRuns = 5;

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

// The CPU time (user + system) a process spent (ms): this one, or its
// children that have ended and been waited for.
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct PairRun
{
    double ms = 0;
    double cpuMs = 0;
    double longestTurn = 0;
    bool ok = true;
};

// Two `curl -o` side by side, each followed by an fsync of its file (a
// finished video is on disk before it is called done): their wall time and
// the CPU time of the processes (curl, and the shell and `sync` around it).
PairRun curlPair(const QString &base, const QString &out)
{
    PairRun run;
    const double cpuBefore = cpuMs(RUSAGE_CHILDREN);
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
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.cpuMs = cpuMs(RUSAGE_CHILDREN) - cpuBefore;
    run.ok = a.exitCode() == 0 && b.exitCode() == 0 && QFileInfo(out + QStringLiteral("/ca")).size() == kFileBytes
        && QFileInfo(out + QStringLiteral("/cb")).size() == kFileBytes;
    QFile::remove(out + QStringLiteral("/ca"));
    QFile::remove(out + QStringLiteral("/cb"));
    return run;
}

// The same two files through the download manager over the HTTP downloader
// (a new one each run: its threads are started inside the timed region):
// the wall time until both have ended (each file flushed to disk and in
// place), this process's CPU time meanwhile (every thread, the main one and
// its 1 ms ticker included), and the longest main-thread turn.
PairRun ourPair(const QString &base, const QString &out)
{
    PairRun run;
    Bench::TurnMeter meter;
    const double cpuBefore = cpuMs(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    meter.start();
    {
        DownloadManager manager(std::make_shared<HTTPFileDownloader>(&Clock::system()), 2);
        for (const char *name : {"a", "b"}) {
            const QString id = QString::fromLatin1(name);
            manager.enqueue({id, QUrl(base + QStringLiteral("/") + id + QStringLiteral(".bin")),
                             out + QStringLiteral("/") + id + QStringLiteral(".mp4"), out});
        }
        DownloadBench::waitForBoth(manager);
        run.ms = double(timer.nsecsElapsed()) / 1e6;
        run.cpuMs = cpuMs(RUSAGE_SELF) - cpuBefore;
        run.longestTurn = meter.stop();
        run.ok = manager.state(QStringLiteral("a"))->isDone() && manager.state(QStringLiteral("b"))->isDone();
    }
    run.ok = run.ok && QFileInfo(out + QStringLiteral("/a.mp4")).size() == kFileBytes
        && QFileInfo(out + QStringLiteral("/b.mp4")).size() == kFileBytes;
    QFile::remove(out + QStringLiteral("/a.mp4"));
    QFile::remove(out + QStringLiteral("/b.mp4"));
    return run;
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
    Bench::Report report;

    // The cycle on 1,000 videos, every run timed.
    {
        SettingsSandbox sandbox;
        auto settings = sandbox.settings();
        QTemporaryDir dir;
        BalanceCenter balance{&Clock::system()};
        OutputStore store(nullptr, std::make_unique<DownloadManager>(std::make_shared<StubFileDownloader>(&Clock::system()), 2), *settings,
                          dir.path(), balance, &Clock::system());
        store.setAutoDownload(false);
        QList<TaskListItem> tasks;
        for (int i = 0; i < 1000; ++i)
            tasks.append(listed(i));
        QList<double> times;
        for (int round = 0; round < Bench::repeats(kRuns); ++round)
            times.append(Bench::wallMs([&] { store.applyTaskList(tasks); }));
        report.time("cycle on 1000 items", times, 5);
    }

    // Two 200 MB downloads at once.
    QTemporaryDir served;
    QTemporaryDir out;
    QProcess server;
    QString base = qEnvironmentVariable("TESSARAN_BENCH_SERVED");
    if (base.isEmpty()) {
        writeFile(served.filePath(QStringLiteral("a.bin")));
        writeFile(served.filePath(QStringLiteral("b.bin")));
        const int port = DownloadBench::freePort();
        server.setWorkingDirectory(served.path());
        server.start(QStringLiteral("python3"),
                     {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                      QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                      served.path()});
        if (!server.waitForStarted() || !DownloadBench::waitForServer(port)) {
            std::printf("could not start the loopback server\n");
            return 1;
        }
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        qputenv("TESSARAN_BENCH_SERVED", base.toUtf8());
        Bench::runFirstUse();
    }
    QList<double> curlTimes;
    QList<double> ourTimes;
    QList<double> curlCpu;
    QList<double> ourCpu;
    QList<double> timeRatios;
    QList<double> cpuRatios;
    QList<double> turns;
    QList<double> idle;
    bool allDone = true;
    for (int round = 0; round < Bench::repeats(kRuns); ++round) {
        idle.append(Bench::idleLoopGap(500));
        const PairRun theirs = curlPair(base, out.path());
        const PairRun ours = ourPair(base, out.path());
        curlTimes.append(theirs.ms);
        ourTimes.append(ours.ms);
        curlCpu.append(theirs.cpuMs);
        ourCpu.append(ours.cpuMs);
        timeRatios.append(ours.ms / std::max(1.0, theirs.ms));
        cpuRatios.append(ours.cpuMs / std::max(1.0, theirs.cpuMs));
        turns.append(ours.longestTurn);
        allDone = allDone && theirs.ok && ours.ok;
    }
    server.kill();
    server.waitForFinished();
    report.info("two 200 MB downloads, curl + fsync: wall", curlTimes);
    report.info("two 200 MB downloads, ours (flushed to disk): wall", ourTimes);
    report.info("two 200 MB downloads, curl + fsync: CPU (user + system)", curlCpu);
    report.info("two 200 MB downloads, ours: CPU (user + system)", ourCpu);
    report.firstUse("first download of a session, time ours / curl + fsync", timeRatios, 1.11, "");
    report.firstUse("first download of a session, CPU per byte ours / curl", cpuRatios, 1.5, "");
    report.ratio("time ours / curl + fsync (speed at least 0.9 x curl's)", timeRatios, 1.0 / 0.9);
    report.ratio("CPU per byte ours / curl", cpuRatios, 1.5);
    report.turn("main-thread turn while downloading", turns, idle, 16);
    report.check("files complete", allDone);
    return report.finish();
}
