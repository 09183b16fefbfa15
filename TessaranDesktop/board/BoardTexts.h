#pragma once

#include "board/BoardFacts.h"
#include "videoservice/TaskRecords.h"

#include <QList>
#include <QString>

#include <optional>

// Every sentence the task board shows about a task, a batch, a segment, a
// failure, a charge or a confirmation. Pure functions.

QString batchTitle(quint64 batchId, const QList<BatchItem> &batches);
QString batchLabel(const TaskListItem &row);
QString queueText(qint64 position, qint64 waitSeconds);
QString joinedTitle(const QString &head, const QString &tail, bool quote);
std::optional<QString> segProgressText(const std::optional<QString> &status, qint64 done, qint64 total);
std::optional<QString> remainingSegmentsText(const QString &status, qint64 left, qint64 minutes);
std::optional<QString> compositeFailedText(const QString &status, const QString &errorMessage);
QString compositeFooterNote(const CompositeSummary &summary);
QString compositeAllTitle(const CompositeSummary &summary);
QString compositeAllConfirmBody(qint64 count, qint64 estimate);
QString failedTitle(const QString &head, const QString &tail);
QString failedReasonText(const QList<SegStatus> &segments, const QString &errorMessage);
QString refundText(qint64 refunded, qint64 preCharged);
QString ledgerText(qint64 preCharged, qint64 regenCount, qint64 regenCost, qint64 settled);
QString segmentStatusText(const SegStatus &segment);
QString segmentLineText(const SegStatus &segment);
// The price of regenerating a segment: 5 to 15 seconds at 10 tokens a second.
qint64 regenPrice(const SegStatus &segment);
QString regenConfirmText(const SegStatus &segment);
QString rerunConfirmText(const QString &script, qint64 preCharged, bool hasSegments);
QString rerunShortageText(qint64 shortage);

// The selected task's progress and remaining lines.
std::optional<QString> boardProgressText(const BoardFacts &facts);
std::optional<QString> boardRemainingText(const BoardFacts &facts);
