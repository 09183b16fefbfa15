#include "shell/LaunchWork.h"

#include <QMetaObject>
#include <QPointer>

LaunchWork::LaunchWork(QObject *parent)
    : QObject(parent)
{
}

LaunchWork::~LaunchWork() = default;

void LaunchWork::add(std::function<void()> step)
{
    m_steps.push_back(std::move(step));
}

void LaunchWork::start()
{
    if (m_started)
        return;
    m_started = true;
    scheduleNext();
}

void LaunchWork::runAllNow()
{
    m_started = true;
    while (!isDone())
        runNext();
}

void LaunchWork::scheduleNext()
{
    if (isDone())
        return;
    // Queued with this object as the context: a step left when it goes is
    // never run.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A step may end the work's owner, and the work with it.
            const QPointer<LaunchWork> self(this);
            runNext();
            if (self)
                scheduleNext();
        },
        Qt::QueuedConnection);
}

void LaunchWork::runNext()
{
    if (isDone())
        return;
    // Moved out first: a step may add more steps (and grow the list).
    std::function<void()> step = std::move(m_steps[m_next]);
    ++m_next;
    if (step)
        step();
}
