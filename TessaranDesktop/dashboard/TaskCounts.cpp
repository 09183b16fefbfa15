/*
 * Decides which tasks count as under way by ruling out three final status texts, then counts them;
 * an empty list gives 0.
 */
#include "dashboard/TaskCounts.h"

#include "videoservice/TaskRecords.h"

#include <algorithm>

bool isActiveTask(const TaskListItem &task)
{
    return task.status != QLatin1String("settled") && task.status != QLatin1String("failed")
        && task.status != QLatin1String("cancelled");
}

int countActiveTasks(const QList<TaskListItem> &tasks)
{
    return int(std::count_if(tasks.cbegin(), tasks.cend(), isActiveTask));
}
