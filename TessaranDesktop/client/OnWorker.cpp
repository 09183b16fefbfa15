#include "client/OnWorker.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {

QThreadPool *makePool(int threads)
{
    // Owned by the application object when there is one, so that its
    // threads end with it; otherwise kept for the life of the process.
    auto *pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(threads);
    return pool;
}

} // namespace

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
