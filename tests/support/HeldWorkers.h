#pragma once

#include <QSemaphore>
#include <QThreadPool>

// Keeps every thread of a pool busy until it goes, so work handed to the
// pool meanwhile waits in its queue.
class HeldWorkers final
{
public:
    explicit HeldWorkers(QThreadPool &pool)
        : m_count(pool.maxThreadCount())
    {
        for (int i = 0; i < m_count; ++i) {
            pool.start([this] {
                m_running.release();
                m_gate.acquire();
                m_done.release();
            });
        }
        m_running.acquire(m_count);
    }
    ~HeldWorkers()
    {
        m_gate.release(m_count);
        m_done.acquire(m_count);
    }
    Q_DISABLE_COPY_MOVE(HeldWorkers)

private:
    int m_count;
    QSemaphore m_running;
    QSemaphore m_gate;
    QSemaphore m_done;
};
