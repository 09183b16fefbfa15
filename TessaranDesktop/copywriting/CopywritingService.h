#pragma once

#include "client/CancelToken.h"
#include "copywriting/CopywritingRecords.h"
#include "copywriting/RefineStream.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

// The copywriting back-end: starting a copy generation, filing an idea,
// polling a generation by its hash, confirming and editing copies, the copy
// history and copy refinement. Every operation may throw APIError; each
// takes an optional last CancelToken that stops it (APIError::cancelled()).
// Callers hold it only as this interface (see makeCopywritingService).
class CopywritingService
{
public:
    virtual ~CopywritingService() = default;

    // Starts one generation; its hash.
    virtual QCoro::Task<QString> start(GenRequest request, CancelToken cancel = CancelToken()) = 0;
    // Files an idea (the lines unchanged) in the idea library; its id.
    virtual QCoro::Task<quint64> addInspire(QString lines, CancelToken cancel = CancelToken()) = 0;
    // The copies of a generation so far and its status.
    virtual QCoro::Task<OralHashPage> byHash(QString hash, CancelToken cancel = CancelToken()) = 0;
    // Confirms a copy, or takes the confirmation back.
    virtual QCoro::Task<void> confirm(quint64 oralTextId, bool confirmed, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> saveEdit(quint64 id, QString title, QString text, CancelToken cancel = CancelToken()) = 0;
    // One page of the history (index from 1); tpaId 0: every account.
    virtual QCoro::Task<QList<HistoryRow>> list(quint64 tpaId, int index, int size, CancelToken cancel = CancelToken()) = 0;
    // One page of the history narrowed by copy types (empty: all), a video
    // selector (0 all, 1 without a video, 2 with one) and a title keyword
    // (empty: none), with the total of matching rows.
    virtual QCoro::Task<FilteredHistory> listFiltered(quint64 tpaId, int index, int size, QList<qint64> types,
                                                      int hasVideo, QString title, CancelToken cancel = CancelToken()) = 0;
    // Rewrites a copy by the feedback. The request is on its way when this
    // returns; frames and failures arrive through the stream.
    virtual RefineStream refine(quint64 oralTextId, QString feedback, int round, CancelToken cancel = CancelToken()) = 0;
};
