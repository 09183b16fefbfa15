#pragma once

#include "client/Clock.h"
#include "client/Lifetime.h"
#include "videoservice/TaskRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class BalanceCenter;
class VideoService;

// The task board's store: the task list of the selected batch and the
// selected task. Main thread only. This minimal form lists the tasks on
// request and selects a batch or task; the board's polling, batch list and
// actions come with the board screen.
class VideoBoardStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoBoardStore)

public:
    VideoBoardStore(std::shared_ptr<VideoService> video, Clock *clock = &Clock::system(),
                    BalanceCenter *balance = nullptr, QObject *parent = nullptr);
    ~VideoBoardStore() override;

    QList<TaskListItem> tasks() const { return m_tasks; }
    std::optional<QString> selectedTaskId() const { return m_selectedTaskId; }

    // Re-reads the task list (of the selected batch, all tasks without one).
    QCoro::Task<void> refreshTasks();
    // Makes the batch the selected one, reloads its tasks and selects the first.
    QCoro::Task<void> selectBatch(quint64 batchId);
    QCoro::Task<void> selectTask(QString taskId);

    // The board came on screen / left it.
    void start();
    void stop();

Q_SIGNALS:
    void tasksChanged();
    void selectedTaskIdChanged();

private:
    QCoro::Task<void> readTasks();
    void setTasks(QList<TaskListItem> tasks);
    void setSelectedTaskId(std::optional<QString> taskId);

    Lifetime m_lifetime;
    std::shared_ptr<VideoService> m_video;
    [[maybe_unused]] Clock *m_clock;
    [[maybe_unused]] BalanceCenter *m_balance;
    QList<TaskListItem> m_tasks;
    std::optional<QString> m_selectedTaskId;
    quint64 m_batchId = 0;
    [[maybe_unused]] bool m_running = false;
};
