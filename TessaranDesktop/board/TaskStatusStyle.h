#pragma once

#include "videoservice/TaskRecords.h"

#include <QColor>
#include <QString>
#include <QStringList>

// The status word and colours of task rows and segment cards. Pure functions.

// The short status word of a task row; " · 已选" follows when selected.
QString taskStatusLabel(const TaskListItem &item, bool selected);
// The colour of a task row's status text; readyTaskIds are the board's
// composite-ready tasks.
QColor taskStatusColor(const TaskListItem &item, const QStringList &readyTaskIds);
// The colour of a segment card's status text.
QColor segmentStatusColor(const SegStatus &segment);
