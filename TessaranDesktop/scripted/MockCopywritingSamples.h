#pragma once

#include "copywriting/CopywritingRecords.h"

#include <QList>
#include <QString>

// Sample copy history of the scripted copywriting back-end: rows 1 to 3 of
// sample accounts 1 and 2 ("douyin") and 3 ("kuaishou"), nine in all.
namespace MockCopywritingSamples {

// Row n (1, 2 or 3) of one sample account.
HistoryRow makeSampleHistoryRow(quint64 accountId, const QString &nickname, const QString &platformCode, int n);

// The nine rows in account order; tpaId other than 0 keeps that account's.
QList<HistoryRow> makeSampleHistoryRows(quint64 tpaId);

// Rows whose type is in types (empty: all; a row without a type fails a
// non-empty list), whose hasVideo fits the selector (2: 1, 1: 0, other: all)
// and whose title (empty when absent) contains title (case-sensitive).
QList<HistoryRow> filterHistoryRows(const QList<HistoryRow> &rows, const QList<qint64> &types, int hasVideo,
                                    const QString &title);

// One page of rows: a size below 1 reads as 10, above 100 as 100; an index
// below 1 as 1; a page past the end is empty.
QList<HistoryRow> pageHistoryRows(const QList<HistoryRow> &rows, int index, int size);

// The three copies every completed scripted poll answers, ids 10s+1..10s+3.
QList<OralCopy> sampleCopies(quint64 s);

// The three pieces of every scripted refinement, in order.
const QStringList &refinePieces();

} // namespace MockCopywritingSamples
