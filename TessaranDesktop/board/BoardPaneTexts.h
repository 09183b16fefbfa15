#pragma once

#include "board/BoardFacts.h"
#include "videoservice/TaskRecords.h"

#include <QColor>
#include <QString>

#include <optional>

// What the board's list rows, detail pane, segment cards and failed-task card
// show, worked out from the store's facts. Pure functions.

// The selected task while its live status reports a queue position (read
// without comparing the status's own task id).
bool isSelectedQueued(const TaskListItem &task, const BoardFacts &facts);

// ---- list rows ----
// The row's title: nickname and title, or "未命名任务".
QString taskRowTitle(const TaskListItem &task);
// The one-line status sentence under a row's bars.
QString taskStatusLine(const TaskListItem &task, const BoardFacts &facts);
// Queued, analysing or cancelled rows (and the selected queued one) are drawn faint.
bool isTaskDimmed(const TaskListItem &task, const BoardFacts &facts);
// The colour of bar number `number` (0-based) of a row.
QColor segmentPillColor(const TaskListItem &task, qint64 number, const BoardFacts &facts);
// The grey of bars without progress.
QColor idlePillColor();

// ---- detail ----
// The selected task's copy title: its list title, else the first 30
// characters of the script, else "".
QString copyTitle(const BoardFacts &facts);
// The pane's title: nickname and quoted copy title, or "批次工作台".
QString detailTitle(const BoardFacts &facts);
// The line right of the progress bar.
QString headlineText(const BoardFacts &facts);
// The filled share of the progress bar, 0 to 1.
qreal headlineRatio(const BoardFacts &facts);
// "N 段好了" chip of the header; none without live segments.
std::optional<QString> headChipText(const BoardFacts &facts);

// ---- segment cards ----
QColor segmentBadgeFill(const SegStatus &segment);
// The status area's sentence for states without buttons (generating,
// retrying, failed, waiting); empty for the others.
QString segmentAreaText(const SegStatus &segment, qint64 etaMin);
QColor segmentAreaColor(const SegStatus &segment);
bool isCapped(const SegStatus &segment);
QString regenerateConfirmBody(const SegStatus &segment);

// ---- failed card ----
QString failedCardTitle(const BoardFacts &facts);
QString failedCardBody(const TaskStatus &status);
