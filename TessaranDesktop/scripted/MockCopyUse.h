#pragma once

#include "copywriting/CopywritingRecords.h"

#include <QHash>
#include <QList>

#include <memory>

// The copies the scripted back-end made video tasks from, as the service
// keeps them: the scripted video back-end marks a copy when it creates a task
// from it, and the scripted copy history lists that copy as used by the task.
// The scripted services alive at one time share one ledger (those of a
// signed-in period); once none holds it, the next ones start afresh.
// Main thread only.
class MockCopyUse
{
public:
    // The ledger of the services alive now; a new one when there is none.
    static std::shared_ptr<MockCopyUse> shared();

    void markUsed(quint64 copyId, quint64 taskId);
    // The task made from the copy; 0 when none was.
    quint64 usedTaskId(quint64 copyId) const { return m_used.value(copyId, 0); }
    // The rows, each copy a task was made from showing that task.
    QList<HistoryRow> applied(QList<HistoryRow> rows) const;

private:
    QHash<quint64, quint64> m_used;
};
