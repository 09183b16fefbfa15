#pragma once

#include "copywriting/CopywritingService.h"

class APIClient;
class Clock;

// The copywriting back-end over HTTP. JSON requests go through the client
// (envelope, error reports, unauthorized rule); refine builds its request by
// hand and reads the answer as an event stream (see RefineStreamReader.h).
class HTTPCopywritingService final : public CopywritingService
{
public:
    // clock: the refine stream's idle and overall deadlines.
    HTTPCopywritingService(APIClient &client, Clock *clock);

    QCoro::Task<QString> start(GenRequest request, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> addInspire(QString lines, CancelToken cancel = CancelToken()) override;
    QCoro::Task<OralHashPage> byHash(QString hash, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> confirm(quint64 oralTextId, bool confirmed, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> saveEdit(quint64 id, QString title, QString text, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<HistoryRow>> list(quint64 tpaId, int index, int size, CancelToken cancel = CancelToken()) override;
    QCoro::Task<FilteredHistory> listFiltered(quint64 tpaId, int index, int size, QList<qint64> types, int hasVideo,
                                              QString title, CancelToken cancel = CancelToken()) override;
    RefineStream refine(quint64 oralTextId, QString feedback, int round, CancelToken cancel = CancelToken()) override;

    static QJsonObject startBody(const GenRequest &request);
    static QJsonObject listBody(quint64 tpaId, int index, int size, const QList<qint64> &types, int hasVideo,
                                const QString &title);

private:
    APIClient &m_client;
    Clock *m_clock;
};
