#pragma once

#include "scripted/MockVideoService.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

// The board of the scripted video back-end: its tasks with their segments,
// and the batches. Regenerations and composites finish lazily: every board
// call first applies whatever has fallen due by now. Each operation makes
// all its checks before it changes anything; a refusal throws the
// back-end's business error. Held by MockVideoService, which runs each call
// in its turn.
class MockVideoBoard final
{
    Q_DISABLE_COPY_MOVE(MockVideoBoard)

public:
    using MockTaskState = MockVideoService::MockTaskState;
    using MockSegState = MockVideoService::MockSegState;

    // Seeded with the sample tasks and batch as of created.
    MockVideoBoard(const MockVideoService &service, const QDateTime &created);
    ~MockVideoBoard();

    const QList<MockTaskState> &tasks() const { return m_boardTasks; }
    const QList<BatchItem> &batches() const { return m_mockBatches; }

    // See MockVideoService::makeBatchName.
    static QString makeBatchName(const QDateTime &time, const QString &label, qint64 count);

    // The bodies of the board calls.
    QList<TaskListItem> taskPage(qint64 index, qint64 size, quint64 batchId);
    TaskStatus taskStatusBody(const QString &taskId);
    void regenerateBody(const QString &taskId, qint64 segIndex);
    void discardBody(const QString &taskId, qint64 segIndex, bool discarded);
    void compositeBody(const QString &taskId);
    qint64 cancelBody(const QString &taskId);
    RerunResult rerunBody(const QString &taskId);
    BatchNaming createBatchBody(const QString &kind, const QString &name, const QString &sourceLabel,
                                qint64 plannedCount, const QList<quint64> &tpaIds);
    QList<BatchItem> batchPage(qint64 index, qint64 size);
    BatchNaming renameBatchBody(quint64 id, const QString &name);

private:
    QDateTime now() const;
    void advanceBoardTasks();
    void refreshTaskPhase(qsizetype taskIndex);
    static bool allSegmentsReady(const QList<MockSegState> &segments);
    static bool isCancellable(const MockTaskState &task);
    std::pair<qsizetype, qsizetype> locateSegment(const QString &taskId, qint64 segIndex) const;
    qsizetype requireTask(const QString &taskId) const;
    TaskListItem makeTaskListItem(const MockTaskState &task) const;
    TaskStatus makeTaskStatus(const MockTaskState &task) const;
    BatchItem batchWithCounts(const BatchItem &batch) const;

    const MockVideoService &m_service;
    QList<MockTaskState> m_boardTasks;
    QList<BatchItem> m_mockBatches;
    quint64 m_nextBatchId = 9100;
    quint64 m_nextRerunTaskId = 8901;
    qint64 m_regenerateDelayMs = 2000;
    qint64 m_compositeDelayMs = 1000;
};
