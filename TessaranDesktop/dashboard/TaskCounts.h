#pragma once

#include <QList>

struct TaskListItem;

// Tasks still under way: those whose status is none of "settled", "failed"
// and "cancelled" (any other status text counts, also one not known here).
int countActiveTasks(const QList<TaskListItem> &tasks);
bool isActiveTask(const TaskListItem &task);
