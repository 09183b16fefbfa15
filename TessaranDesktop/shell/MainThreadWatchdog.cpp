#include "shell/MainThreadWatchdog.h"

#include "client/DurableFile.h"
#include "shell/AppSection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

MainThreadWatchdog &MainThreadWatchdog::shared()
{
    static MainThreadWatchdog *watchdog = [] {
        auto *w = new MainThreadWatchdog(defaultLogPath(), &Clock::system());
        // Stops the thread before the application object goes away, so no ping
        // is ever posted to a dead application.
        qAddPostRoutine([] { MainThreadWatchdog::shared().shutdown(); });
        return w;
    }();
    return *watchdog;
}

QString MainThreadWatchdog::defaultLogPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        return QString();
    return base + QStringLiteral("/diag/hang.log");
}

MainThreadWatchdog::MainThreadWatchdog(QString logPath, Clock *clock, double thresholdSeconds, qint64 intervalMs)
    : m_logPath(std::move(logPath))
    , m_clock(Clock::required(clock, "MainThreadWatchdog"))
    , m_threshold(thresholdSeconds)
    , m_intervalMs(intervalMs)
    , m_alive(std::make_shared<std::atomic<bool>>(true))
{
    const QString path = m_logPath;
    m_sink = [path](const QString &line) { appendToLog(path, line); };
}

MainThreadWatchdog::~MainThreadWatchdog()
{
    shutdown();
}

void MainThreadWatchdog::shutdown()
{
    m_alive->store(false);
    QThread *thread = nullptr;
    QObject *worker = nullptr;
    std::shared_ptr<std::atomic<bool>> ended;
    {
        QMutexLocker locker(&m_threadLock);
        thread = std::exchange(m_thread, nullptr);
        worker = std::exchange(m_worker, nullptr);
        ended = std::exchange(m_threadEnded, nullptr);
    }
    if (!thread)
        return;
    // The worker and its timer are deleted in their own thread as it ends
    // (also when it ends before its event loop ever ran).
    worker->deleteLater();
    thread->quit();
    thread->wait();
    // QThread::wait waits on a lock of Qt's own that ThreadSanitizer does not
    // see; the thread's last word, read here, tells it too that everything
    // the thread did comes before what follows.
    (void)ended->load(std::memory_order_acquire);
    delete thread;
}

void MainThreadWatchdog::start()
{
    QMutexLocker locker(&m_threadLock);
    if (m_started.exchange(true))
        return;
    // Everything is built here, before the thread starts: the watchdog
    // thread never reads m_worker or m_thread, it gets the worker through
    // the closures (starting the thread orders these writes before its reads).
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("cc.vusk.mainthread.watchdog"));
    auto *worker = new QObject;
    auto *timer = new QTimer(worker);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(int(m_intervalMs));
    QObject::connect(timer, &QTimer::timeout, worker, [this, worker]() { onTimer(worker); });
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, timer, qOverload<>(&QTimer::start));
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(
        thread, &QThread::finished, thread, [ended]() { ended->store(true, std::memory_order_release); },
        Qt::DirectConnection);
    m_thread = thread;
    m_worker = worker;
    m_threadEnded = std::move(ended);
    thread->start(QThread::LowPriority);
}

void MainThreadWatchdog::setSection(const QString &section)
{
    QMutexLocker locker(&m_sectionLock);
    m_section = section;
}

void MainThreadWatchdog::onTimer(QObject *worker)
{
    const QDateTime now = m_clock->now();
    if (tick(now))
        postPing(now, worker);
}

void MainThreadWatchdog::postPing(const QDateTime &sent, QObject *worker)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    auto alive = m_alive;
    // Runs in every nested event loop too (modal dialogs, menus), so a modal
    // alert is not a hang.
    QMetaObject::invokeMethod(
        app,
        [this, alive, worker, sent]() {
            if (!alive->load())
                return;
            const QDateTime received = m_clock->now();
            QMetaObject::invokeMethod(
                worker, [this, sent, received]() { handlePong(sent, received); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool MainThreadWatchdog::tick(const QDateTime &now)
{
    if (!m_pingSentAt) {
        m_pingSentAt = now;
        m_ticksDuringHang = 0;
        return true;
    }
    ++m_ticksDuringHang;
    return false;
}

void MainThreadWatchdog::handlePong(const QDateTime &sent, const QDateTime &received)
{
    m_pingSentAt.reset();
    const int ticks = std::exchange(m_ticksDuringHang, 0);
    const double elapsed = double(sent.msecsTo(received)) / 1000.0;
    if (elapsed < m_threshold)
        return;
    // The timer fired fewer than half the times it should have: the whole
    // process was held up (the machine slept), not only the main thread.
    const double interval = double(m_intervalMs) / 1000.0;
    if (interval > 0 && (elapsed / interval) * 0.5 > ticks)
        return;
    m_recent.removeIf([&received](const QDateTime &t) { return t.msecsTo(received) >= 60000; });
    if (m_recent.size() >= maxHangsPerMinute)
        return;
    m_recent.append(received);
    std::optional<QString> section;
    {
        QMutexLocker locker(&m_sectionLock);
        section = m_section;
    }
    if (m_sink)
        m_sink(hangLine(received, elapsed, section));
}

QString MainThreadWatchdog::hangLine(const QDateTime &received, double seconds, const std::optional<QString> &section)
{
    const QString name = section && AppSections::fromRawValue(*section) ? *section : QStringLiteral("?");
    return QStringLiteral("[") + received.toUTC().toString(Qt::ISODate) + QStringLiteral("] hang ")
         + QString::asprintf("%.1f", seconds) + QStringLiteral("s section=") + name + QLatin1Char('\n');
}

void MainThreadWatchdog::appendToLog(const QString &path, const QString &line)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.exists() && info.size() > logSizeLimit)
        QFile::remove(path);
    // The whole line or nothing: a full disk never leaves half a line that
    // the next one would run on from.
    DurableFile::Failure failure = DurableFile::Failure::none;
    if (!DurableFile::append(path, line.toUtf8(), DurableFile::Access::ownerOnly, &failure))
        qWarning().noquote() << "[Watchdog] the hang log could not take a line"
                             << (failure == DurableFile::Failure::diskFull ? "(the disk is full):" : ":") << path;
}
