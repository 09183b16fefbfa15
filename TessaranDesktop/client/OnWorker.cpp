#include "client/OnWorker.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

QThreadPool *makePool(int threads)
{
    // Owned by the application object when there is one, so that its
    // threads end with it; otherwise kept for the life of the process.
    auto *pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(threads);
    return pool;
}

std::atomic<bool> g_workersYield{false};

} // namespace

void setWorkersYieldToMainThread(bool yield)
{
    g_workersYield.store(yield, std::memory_order_relaxed);
}

bool workersYieldToMainThread()
{
    return g_workersYield.load(std::memory_order_relaxed);
}

void yieldToMainThreadIfAsked()
{
#ifdef Q_OS_LINUX
    // A niceness of 10 weighs about a tenth of the main thread's share of a
    // contended core, yet still runs the work whenever a core is free. Linux
    // keeps a niceness per thread; Qt's own thread priorities have no effect
    // under the default scheduling policy.
    thread_local bool lowered = false;
    if (lowered || !workersYieldToMainThread())
        return;
    lowered = true;
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
}

QThreadPool &workerPool()
{
    static QThreadPool *pool = makePool(std::max(2, QThread::idealThreadCount() / 2));
    return *pool;
}

QThreadPool &decodePool()
{
    static QThreadPool *pool = makePool(2);
    return *pool;
}

QThreadPool &largeDecodePool()
{
    static QThreadPool *pool = makePool(1);
    return *pool;
}
