/*
 * Keeps which task was made from which copy and stamps it onto history rows; an id of 0 means none
 * for both.
 */
#include "scripted/MockCopyUse.h"

std::shared_ptr<MockCopyUse> MockCopyUse::shared()
{
    // Weak, so the static alone does not keep a ledger alive after its last holder.
    static std::weak_ptr<MockCopyUse> current;
    std::shared_ptr<MockCopyUse> ledger = current.lock();
    if (!ledger) {
        ledger = std::make_shared<MockCopyUse>();
        current = ledger;
    }
    return ledger;
}

void MockCopyUse::markUsed(quint64 copyId, quint64 taskId)
{
    if (copyId != 0)
        m_used.insert(copyId, taskId);
}

QList<HistoryRow> MockCopyUse::applied(QList<HistoryRow> rows) const
{
    for (HistoryRow &row : rows) {
        if (const quint64 taskId = usedTaskId(row.id); taskId != 0)
            row.usedTaskId = taskId;
    }
    return rows;
}
