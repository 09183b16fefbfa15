#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// The threads of Qt's pools in this process (the raster engine hands fills
// of many lines to one and waits for them; the program's own pools count
// too).
inline int pooledThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
            ++count;
    }
    return count;
}
