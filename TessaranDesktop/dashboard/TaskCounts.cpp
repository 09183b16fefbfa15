#include "dashboard/TaskCounts.h"

#include "videoservice/TaskRecords.h"

#include <algorithm>

int countActiveTasks(const QList<TaskListItem> &tasks)
{
    return int(std::count_if(tasks.cbegin(), tasks.cend(), [](const TaskListItem &task) {
        return task.status != QLatin1String("settled") && task.status != QLatin1String("failed")
            && task.status != QLatin1String("cancelled");
    }));
}
