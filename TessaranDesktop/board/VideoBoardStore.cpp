#include "board/VideoBoardStore.h"

#include "client/APIError.h"
#include "videoservice/VideoService.h"

namespace {
constexpr qint64 kTaskPageSize = 50;
} // namespace

VideoBoardStore::VideoBoardStore(std::shared_ptr<VideoService> video, Clock *clock, BalanceCenter *balance,
                                 QObject *parent)
    : QObject(parent)
    , m_video(std::move(video))
    , m_clock(clock)
    , m_balance(balance)
{
}

VideoBoardStore::~VideoBoardStore()
{
    m_lifetime.end();
}

QCoro::Task<void> VideoBoardStore::refreshTasks()
{
    const auto alive = m_lifetime.guard();
    co_await readTasks();
    if (!alive)
        co_return;
}

QCoro::Task<void> VideoBoardStore::selectBatch(quint64 batchId)
{
    const auto alive = m_lifetime.guard();
    m_batchId = batchId;
    co_await readTasks();
    if (!alive)
        co_return;
    if (m_batchId == batchId && !m_tasks.isEmpty())
        setSelectedTaskId(m_tasks.first().taskId);
}

QCoro::Task<void> VideoBoardStore::selectTask(QString taskId)
{
    setSelectedTaskId(taskId);
    co_return;
}

void VideoBoardStore::start()
{
    m_running = true;
}

void VideoBoardStore::stop()
{
    m_running = false;
}

QCoro::Task<void> VideoBoardStore::readTasks()
{
    const auto alive = m_lifetime.guard();
    const quint64 batchId = m_batchId;
    try {
        QList<TaskListItem> tasks = co_await m_video->listBatchTasks(1, kTaskPageSize, batchId, m_lifetime.token());
        if (!alive)
            co_return;
        if (batchId == m_batchId)
            setTasks(std::move(tasks));
    } catch (...) {
        // A failed read keeps the list shown; the board reports nothing here.
    }
}

void VideoBoardStore::setTasks(QList<TaskListItem> tasks)
{
    if (m_tasks == tasks)
        return;
    m_tasks = std::move(tasks);
    Q_EMIT tasksChanged();
}

void VideoBoardStore::setSelectedTaskId(std::optional<QString> taskId)
{
    if (m_selectedTaskId == taskId)
        return;
    m_selectedTaskId = std::move(taskId);
    Q_EMIT selectedTaskIdChanged();
}
