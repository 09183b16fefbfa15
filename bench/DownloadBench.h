#pragma once

#include "outputs/DownloadManager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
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

// The longest main-thread turn while it lives: the longest gap between the
// ticks of a 1 ms timer.
class TurnWatch
{
public:
    TurnWatch()
    {
        m_tick.start();
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { m_worst = std::max(m_worst, m_tick.restart()); });
        m_ticker.start(1);
    }
    qint64 worst() const { return m_worst; }

private:
    QElapsedTimer m_tick;
    QTimer m_ticker;
    qint64 m_worst = 0;
};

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
