#pragma once

#include "copywriting/CopywritingService.h"

#include <QString>

// The copy source of an account's generation-preferences editor: its copy
// history is one empty, confirmed copy of that account, so the launch store
// built over it makes exactly the account's row. Nothing reaches the
// back-end; every other request answers at once without effect.
class PrefsPlaceholderCopywriting final : public CopywritingService
{
public:
    PrefsPlaceholderCopywriting(quint64 tpaId, QString nickname);

    quint64 tpaId() const { return m_tpaId; }
    const QString &nickname() const { return m_nickname; }

    // The one copy every listing answers with.
    HistoryRow placeholderRow() const;

    QCoro::Task<QString> start(GenRequest request, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> addInspire(QString lines, CancelToken cancel = CancelToken()) override;
    QCoro::Task<OralHashPage> byHash(QString hash, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> confirm(quint64 oralTextId, bool confirmed, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> saveEdit(quint64 id, QString title, QString text, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<HistoryRow>> list(quint64 tpaId, int index, int size, CancelToken cancel = CancelToken()) override;
    QCoro::Task<FilteredHistory> listFiltered(quint64 tpaId, int index, int size, QList<qint64> types, int hasVideo,
                                              QString title, CancelToken cancel = CancelToken()) override;
    RefineStream refine(quint64 oralTextId, QString feedback, int round, CancelToken cancel = CancelToken()) override;

private:
    quint64 m_tpaId;
    QString m_nickname;
};
