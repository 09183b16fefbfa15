#include "client/OnWorker.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>

#ifdef Q_OS_LINUX
#include <cerrno>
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
std::atomic<int> g_jobsAwaited{0};

} // namespace

void setWorkersYieldToMainThread(bool yield)
{
    g_workersYield.store(yield, std::memory_order_relaxed);
}

int workerJobsAwaited()
{
    return g_jobsAwaited.load(std::memory_order_relaxed);
}

void on_worker_detail::countAwaitedJob(int delta)
{
    g_jobsAwaited.fetch_add(delta, std::memory_order_relaxed);
}

bool workersYieldToMainThread()
{
    return g_workersYield.load(std::memory_order_relaxed);
}

void yieldToMainThreadIfAsked()
{
#ifdef Q_OS_LINUX
    // Ten steps of niceness below the thread's own (its creator's, the
    // main thread's) weigh about a tenth of the main thread's share of a
    // contended core, yet still run the work whenever a core is free; a
    // program started nice stays below its main thread too, and a worker is
    // never raised above it. Linux keeps a niceness per thread; Qt's own
    // thread priorities have no effect under the default scheduling policy.
    thread_local bool lowered = false;
    if (lowered || !workersYieldToMainThread())
        return;
    lowered = true;
    const id_t thread = id_t(gettid());
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, thread);
    if (own == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, thread, std::min(19, own + 10));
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
