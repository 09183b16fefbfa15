#pragma once

#include "outputs/DownloadManager.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// The download benchmarks' helpers: a free port for a helper process that
// serves HTTP on loopback, a wait until it accepts connections, and a run of
// the event loop until two download jobs "a" and "b" have ended.
namespace DownloadBench {

inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool waitForServer(int port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

inline void waitForBoth(DownloadManager &manager)
{
    QEventLoop loop;
    QObject::connect(&manager, &DownloadManager::statesChanged, &loop, [&] {
        const auto a = manager.state(QStringLiteral("a"));
        const auto b = manager.state(QStringLiteral("b"));
        if (a && b && !a->isDownloading() && !a->isQueued() && !b->isDownloading() && !b->isQueued())
            loop.quit();
    });
    loop.exec();
}

} // namespace DownloadBench
