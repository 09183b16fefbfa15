#pragma once

#include <QObject>

#include <functional>
#include <vector>

// The launch work that waits for the window's first frame, run one step a
// turn of the event loop: a turn after the first frame is met by the user as
// much as the frame is, and the steps together are longer than one turn
// should be (the themed icon alone reads the icon theme). start() runs the
// first step on the next turn, and each step the next one on the turn after
// it, in the order added. Destroyed (with its owner) before the last step,
// it runs no more of them. A step added while the work runs runs after the
// others.
class LaunchWork final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaunchWork)

public:
    explicit LaunchWork(QObject *parent = nullptr);
    ~LaunchWork() override;

    void add(std::function<void()> step);
    // Once; later calls do nothing.
    void start();
    // Runs every step not run yet now, in order (a start-up without the
    // wait for the first frame).
    void runAllNow();

    bool isDone() const { return m_next >= m_steps.size(); }

private:
    void runNext();
    void scheduleNext();

    std::vector<std::function<void()>> m_steps;
    std::size_t m_next = 0;
    bool m_started = false;
};
