#include "shell/MainThreadWatchdog.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTimeZone>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

namespace {

const QDateTime start = QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0), Qt::UTC);

// A watchdog that is never started: the test plays its timer and the main
// thread's answers with chosen times.
struct Rules
{
    QStringList lines;
    MainThreadWatchdog watchdog{QString(), &Clock::system()};

    Rules()
    {
        watchdog.setSink([this](const QString &line) { lines.append(line); });
    }

    // A ping sent at `at`, with `ticks` timer ticks while it was outstanding,
    // answered `stallMs` later.
    void stall(const QDateTime &at, qint64 stallMs, int ticks)
    {
        QVERIFY(watchdog.tick(at));
        for (int i = 0; i < ticks; ++i)
            QVERIFY(!watchdog.tick(at.addMSecs((i + 1) * 500)));
        watchdog.handlePong(at, at.addMSecs(stallMs));
    }
    // A real stall: the timer kept ticking every 0.5 s.
    void hang(const QDateTime &at, qint64 stallMs) { stall(at, stallMs, int(stallMs / 500)); }
};

// The clock of a started watchdog, moved by the watchdog's own thread: time
// stands still until step() lets that thread's next reads (one per timer
// tick) each move it on by one interval; the main thread's reads (its
// answers to the pings) take the time as it stands. So a stall lasts as many
// intervals as the watchdog ticked through it, however long the machine
// took over each tick.
class SteppingClock final : public Clock
{
public:
    SteppingClock(const QDateTime &now, qint64 stepMs)
        : m_now(now)
        , m_stepMs(stepMs)
    {
    }

    QDateTime now() const override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (QThread::currentThread() == m_main) {
            ++m_mainReads;
            return m_now;
        }
        const QDateTime read = m_now;
        if (m_steps > 0) {
            m_now = m_now.addMSecs(m_stepMs);
            --m_steps;
        }
        ++m_watchdogReads;
        m_read.notify_all();
        return read;
    }
    qint64 elapsedMs() const override { return 0; }
    TimerId schedule(qint64, std::function<void()>) override
    {
        qFatal("the watchdog only reads its clock");
    }
    void cancel(TimerId) override {}

    int mainReads() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_mainReads;
    }
    int watchdogReads() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_watchdogReads;
    }

    // The watchdog thread's next `steps` reads each move time on.
    void step(int steps)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_steps = steps;
    }

    // Blocks the calling thread (its event loop unserved) until the watchdog
    // thread has read the clock `reads` times in all; false when it has not
    // within a minute.
    bool blockUntilWatchdogReads(int reads)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_read.wait_for(locker, std::chrono::minutes(1), [&] { return m_watchdogReads >= reads; });
    }

private:
    QThread *const m_main = QThread::currentThread();
    mutable std::mutex m_lock;
    mutable std::condition_variable m_read;
    mutable QDateTime m_now;
    const qint64 m_stepMs;
    mutable int m_steps = 0;
    mutable int m_mainReads = 0;
    mutable int m_watchdogReads = 0;
};

} // namespace

class WatchdogTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneOutstandingPingAtATime();
    void threshold_data();
    void threshold();
    void lineFormat_data();
    void lineFormat();
    void suspendedProcessIsNoHang_data();
    void suspendedProcessIsNoHang();
    void sixLinesPerMinute();
    void sectionIsReadWhenTheLineIsWritten();
    void logSizeCap_data();
    void logSizeCap();
    void aFullDiskLosesTheWholeLine_data();
    void aFullDiskLosesTheWholeLine();
    void missingLogLocationDropsLines();
    void logLocation();
    void realThreadNoticesABlockedMainThread();
    void startStopCyclesLeaveNothing();
};

void WatchdogTest::oneOutstandingPingAtATime()
{
    Rules r;
    QVERIFY(r.watchdog.tick(start));
    QVERIFY(!r.watchdog.tick(start.addMSecs(500)));
    QVERIFY(!r.watchdog.tick(start.addMSecs(1000)));
    r.watchdog.handlePong(start, start.addMSecs(1100));
    QVERIFY(r.watchdog.tick(start.addMSecs(1500)));
    QVERIFY(r.lines.isEmpty());
}

void WatchdogTest::threshold_data()
{
    QTest::addColumn<qint64>("stallMs");
    QTest::addColumn<bool>("written");
    QTest::newRow("2.9 s") << qint64(2900) << false;
    QTest::newRow("2.999 s") << qint64(2999) << false;
    QTest::newRow("3.0 s") << qint64(3000) << true;
    QTest::newRow("12 s") << qint64(12000) << true;
}

void WatchdogTest::threshold()
{
    QFETCH(qint64, stallMs);
    QFETCH(bool, written);
    Rules r;
    r.hang(start, stallMs);
    QCOMPARE(r.lines.size(), written ? 1 : 0);
}

void WatchdogTest::lineFormat_data()
{
    QTest::addColumn<qint64>("stallMs");
    QTest::addColumn<std::optional<QString>>("section");
    QTest::addColumn<QString>("line");
    QTest::newRow("video") << qint64(3400) << std::optional<QString>(QStringLiteral("video"))
                           << QStringLiteral("[2024-03-05T08:00:03Z] hang 3.4s section=video\n");
    QTest::newRow("never set") << qint64(3000) << std::optional<QString>()
                               << QStringLiteral("[2024-03-05T08:00:03Z] hang 3.0s section=?\n");
    QTest::newRow("not a section") << qint64(10260) << std::optional<QString>(QStringLiteral("Video"))
                                   << QStringLiteral("[2024-03-05T08:00:10Z] hang 10.3s section=?\n");
    QTest::newRow("assets") << qint64(4049) << std::optional<QString>(QStringLiteral("assets"))
                            << QStringLiteral("[2024-03-05T08:00:04Z] hang 4.0s section=assets\n");
}

void WatchdogTest::lineFormat()
{
    QFETCH(qint64, stallMs);
    QFETCH(std::optional<QString>, section);
    QFETCH(QString, line);
    Rules r;
    if (section)
        r.watchdog.setSection(*section);
    r.hang(start, stallMs);
    QCOMPARE(r.lines, QStringList{line});
    // Local times are written in UTC.
    const QDateTime local = start.toTimeZone(QTimeZone("Asia/Shanghai"));
    QCOMPARE(MainThreadWatchdog::hangLine(local.addMSecs(stallMs), stallMs / 1000.0, section), line);
}

void WatchdogTest::suspendedProcessIsNoHang_data()
{
    QTest::addColumn<qint64>("stallMs");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("written");
    QTest::newRow("10 s, timer never fired") << qint64(10000) << 0 << false;
    QTest::newRow("10 s, 9 ticks") << qint64(10000) << 9 << false;
    QTest::newRow("10 s, 10 ticks") << qint64(10000) << 10 << true;
    QTest::newRow("3 s, 3 ticks") << qint64(3000) << 3 << true;
    QTest::newRow("3 s, 2 ticks") << qint64(3000) << 2 << false;
}

void WatchdogTest::suspendedProcessIsNoHang()
{
    QFETCH(qint64, stallMs);
    QFETCH(int, ticks);
    QFETCH(bool, written);
    Rules r;
    r.stall(start, stallMs, ticks);
    QCOMPARE(r.lines.size(), written ? 1 : 0);
}

void WatchdogTest::sixLinesPerMinute()
{
    Rules r;
    // Seven hangs within one minute: six are written.
    for (int i = 0; i < 7; ++i)
        r.hang(start.addSecs(i * 8), 3000);
    QCOMPARE(r.lines.size(), 6);
    // Answered 59 s after the first written hang: still six in the minute.
    r.hang(start.addSecs(56), 3000);
    QCOMPARE(r.lines.size(), 6);
    // 60 s after the first written one (answered at 0:03): room again.
    r.hang(start.addSecs(60), 3000);
    QCOMPARE(r.lines.size(), 7);
    QVERIFY(r.lines.last().startsWith(QStringLiteral("[2024-03-05T08:01:03Z]")));
}

void WatchdogTest::sectionIsReadWhenTheLineIsWritten()
{
    Rules r;
    r.watchdog.setSection(QStringLiteral("accounts"));
    QVERIFY(r.watchdog.tick(start));
    r.watchdog.setSection(QStringLiteral("copywriting"));
    for (int i = 1; i <= 8; ++i)
        r.watchdog.tick(start.addMSecs(i * 500));
    r.watchdog.handlePong(start, start.addMSecs(4000));
    QCOMPARE(r.lines.size(), 1);
    QVERIFY(r.lines.first().endsWith(QStringLiteral("section=copywriting\n")));
}

void WatchdogTest::logSizeCap_data()
{
    QTest::addColumn<qint64>("existing");
    QTest::addColumn<bool>("kept");
    QTest::newRow("300000 bytes") << qint64(300000) << false;
    QTest::newRow("262145 bytes") << qint64(262145) << false;
    QTest::newRow("exactly 262144 bytes") << qint64(262144) << true;
    QTest::newRow("no file yet") << qint64(-1) << false;
}

void WatchdogTest::logSizeCap()
{
    QFETCH(qint64, existing);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("diag/hang.log"));
    if (existing >= 0) {
        QDir().mkpath(dir.filePath(QStringLiteral("diag")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(existing, 'x'));
    }
    const QString line = QStringLiteral("[2024-03-05T08:00:03Z] hang 3.0s section=?\n");
    MainThreadWatchdog::appendToLog(path, line);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    if (kept) {
        QCOMPARE(content.size(), existing + line.toUtf8().size());
        QVERIFY(content.endsWith(line.toUtf8()));
    } else {
        QCOMPARE(content, line.toUtf8());
    }
}

void WatchdogTest::aFullDiskLosesTheWholeLine_data()
{
    QTest::addColumn<int>("limit");
    // Two lines of 43 bytes are in the log already.
    QTest::newRow("nothing fits") << 86;
    QTest::newRow("part of the line fits") << 100;
}

void WatchdogTest::aFullDiskLosesTheWholeLine()
{
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("diag/hang.log"));
    const QString first = QStringLiteral("[2024-03-05T08:00:03Z] hang 3.0s section=?\n");
    MainThreadWatchdog::appendToLog(path, first + first);
    QCOMPARE(QFileInfo(path).size(), qint64(86));
    // The log is the user's own.
    const auto modeOf = [](const QString &name) {
        struct stat st {};
        ::stat(QFile::encodeName(name).constData(), &st);
        return st.st_mode & 0777;
    };
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("diag"))), mode_t(0700));
    {
        const FileSizeLimit fsize{rlim_t(limit)};
        MainThreadWatchdog::appendToLog(path, first);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), (first + first).toUtf8());
    // The next line starts a line of its own.
    MainThreadWatchdog::appendToLog(path, first);
    QVERIFY(file.seek(0));
    QCOMPARE(file.readAll(), (first + first + first).toUtf8());
}

void WatchdogTest::missingLogLocationDropsLines()
{
    MainThreadWatchdog watchdog{QString(), &Clock::system()};
    // The default sink on an empty location: nothing happens, nothing fails.
    QVERIFY(watchdog.tick(start));
    for (int i = 1; i <= 8; ++i)
        watchdog.tick(start.addMSecs(i * 500));
    watchdog.handlePong(start, start.addMSecs(4000));
    MainThreadWatchdog::appendToLog(QString(), QStringLiteral("x\n"));
}

void WatchdogTest::logLocation()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!base.isEmpty());
    QCOMPARE(MainThreadWatchdog::defaultLogPath(), base + QStringLiteral("/diag/hang.log"));
}

void WatchdogTest::realThreadNoticesABlockedMainThread()
{
    // Short timings: the watchdog ticks every 10 ms and a stall of 0.25 s
    // counts. Its clock moves only as the watchdog ticks (SteppingClock), so
    // what is written depends on the ticks, not on how fast the machine is.
    constexpr qint64 intervalMs = 10;
    constexpr int stallTicks = 40;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("diag/hang.log"));
    SteppingClock clock(start, intervalMs);
    {
        MainThreadWatchdog watchdog(path, &clock, 0.25, intervalMs);
        watchdog.setSection(QStringLiteral("dashboard"));
        watchdog.start();
        watchdog.start(); // one timer
        QVERIFY(watchdog.isStarted());
        // The main thread serves its loop and answers pings: no hang.
        QVERIFY(QTest::qWaitFor([&] { return clock.mainReads() >= 3; }, 60000));
        QVERIFY(!QFile::exists(path));
        // The main thread serves nothing while the watchdog ticks through
        // 0.4 s.
        const int before = clock.watchdogReads();
        clock.step(stallTicks);
        QVERIFY(clock.blockUntilWatchdogReads(before + stallTicks));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path); }, 60000));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one line and the empty rest after its line feed
    const QString first = QString::fromUtf8(lines.first());
    // The stall from the ping's sending to the answer: 0.4 s, a tick or two
    // less when an answer from before the stall reached the watchdog only
    // after its first tick.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[2024-03-05T08:00:00Z\\] hang 0\\.[34]s section=dashboard$"))
                 .match(first)
                 .hasMatch(),
             qPrintable(first));
}

void WatchdogTest::startStopCyclesLeaveNothing()
{
    // Watchdogs stopped at every moment of their start: before their thread
    // runs, while its timer starts, with pings on their way. None leaves a
    // timer, worker or thread behind (the leak check at exit sees them), and
    // a ping answered after its watchdog went does nothing.
    for (int i = 0; i < 200; ++i) {
        MainThreadWatchdog watchdog(QString(), &Clock::system(), 0.0, 1);
        watchdog.start();
        QVERIFY(watchdog.isStarted());
        if (i % 4 == 1)
            QThread::usleep(200);
        else if (i % 4 == 2)
            QTest::qWait(3);
        else if (i % 4 == 3)
            QThread::msleep(3);
    }
    // Each watchdog's thread has ended with it: the pings it posted before
    // are all in the queue, and run against nothing.
    Settle::runPending();
}

TESSARAN_TEST_MAIN(WatchdogTest)
#include "tst_watchdog.moc"
