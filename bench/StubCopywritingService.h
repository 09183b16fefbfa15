/*
 * Stands in for the real service where a benchmark needs one but does not time it: the task bodies
 * reach co_return without awaiting anything, so they add no network or timer wait to the measured
 * turn.
 */
#pragma once

#include "copywriting/CopywritingService.h"

// A copywriting back-end for benchmarks: every call answers at once with an
// empty value; a benchmark overrides what it measures.
class StubCopywritingService : public CopywritingService
{
public:
    QCoro::Task<QString> start(GenRequest, CancelToken = CancelToken()) override { co_return QString(); }
    QCoro::Task<quint64> addInspire(QString, CancelToken = CancelToken()) override { co_return quint64(0); }
    QCoro::Task<OralHashPage> byHash(QString, CancelToken = CancelToken()) override { co_return OralHashPage(); }
    QCoro::Task<void> confirm(quint64, bool, CancelToken = CancelToken()) override { co_return; }
    QCoro::Task<void> saveEdit(quint64, QString, QString, CancelToken = CancelToken()) override { co_return; }
    QCoro::Task<QList<HistoryRow>> list(quint64, int, int, CancelToken = CancelToken()) override { co_return {}; }
    QCoro::Task<FilteredHistory> listFiltered(quint64, int, int, QList<qint64>, int, QString,
                                              CancelToken = CancelToken()) override
    {
        co_return FilteredHistory();
    }
    RefineStream refine(quint64, QString, int, CancelToken cancel = CancelToken()) override
    {
        auto [stream, continuation] = RefineStream::make(cancel);
        // Finished before the caller receives the stream, so a reader comes straight to its end
        // without a single piece.
        continuation.finish();
        // A structured binding is not moved implicitly on return; without std::move this would ask
        // for a copy.
        return std::move(stream);
    }
};
