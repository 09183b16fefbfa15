#pragma once

#include "client/OnWorker.h"

#include <QDir>
#include <QSet>
#include <QString>
#include <QThreadPool>

// Tells whether work in its span was handed to another thread: the raster
// engine hands fills of many lines to Qt's global pool and waits for them,
// and the program's own pools count too. It first ends the idle threads of
// those pools (a pool's waitForDone() joins them), so that work handed to
// any of them has to start a thread; started() then counts the threads of
// the process that were not there before.
class PoolThreadWatch final
{
public:
    PoolThreadWatch()
    {
        for (QThreadPool *pool : {QThreadPool::globalInstance(), &workerPool(), &decodePool(), &largeDecodePool()})
            pool->waitForDone();
        m_before = threadIds();
    }

    int started() const
    {
        const QSet<QString> now = threadIds();
        int count = 0;
        for (const QString &id : now)
            count += m_before.contains(id) ? 0 : 1;
        return count;
    }

private:
    static QSet<QString> threadIds()
    {
        const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return QSet<QString>(ids.cbegin(), ids.cend());
    }

    QSet<QString> m_before;
};
