/*
 * Answers copy requests from memory: both listings give one fixed row with the account's id and
 * nickname, and the other requests finish empty or, for the hash lookup, fail.
 */
#include "persona/PrefsPlaceholderCopywriting.h"

#include "client/APIError.h"

PrefsPlaceholderCopywriting::PrefsPlaceholderCopywriting(quint64 tpaId, QString nickname)
    : m_tpaId(tpaId)
    , m_nickname(std::move(nickname))
{
}

HistoryRow PrefsPlaceholderCopywriting::placeholderRow() const
{
    HistoryRow row;
    row.id = 1;
    row.title = QString(QLatin1String(""));
    row.text = QString();
    row.confirmedAt = QStringLiteral("1970-01-01 00:00:00");
    row.tpaId = m_tpaId;
    row.nickname = m_nickname;
    row.usedTaskId = 0;
    row.hasVideo = 0;
    row.platformCode = QString();
    row.dedupKey = QString();
    return row;
}

QCoro::Task<QString> PrefsPlaceholderCopywriting::start(GenRequest, CancelToken)
{
    co_return QString();
}

QCoro::Task<quint64> PrefsPlaceholderCopywriting::addInspire(QString, CancelToken)
{
    co_return quint64(0);
}

QCoro::Task<OralHashPage> PrefsPlaceholderCopywriting::byHash(QString, CancelToken)
{
    // The co_return below is never reached but makes this a coroutine, so the error arrives when
    // the task is awaited and not at the call.
    throw APIError::decode();
    co_return OralHashPage();
}

QCoro::Task<void> PrefsPlaceholderCopywriting::confirm(quint64, bool, CancelToken)
{
    co_return;
}

QCoro::Task<void> PrefsPlaceholderCopywriting::saveEdit(quint64, QString, QString, CancelToken)
{
    co_return;
}

QCoro::Task<QList<HistoryRow>> PrefsPlaceholderCopywriting::list(quint64, int, int, CancelToken)
{
    // Index and size are ignored, so asking for a second page gives the same row again.
    co_return QList<HistoryRow>{placeholderRow()};
}

QCoro::Task<FilteredHistory> PrefsPlaceholderCopywriting::listFiltered(quint64, int, int, QList<qint64>, int, QString,
                                                                      CancelToken)
{
    FilteredHistory history;
    history.rows = {placeholderRow()};
    co_return history;
}

RefineStream PrefsPlaceholderCopywriting::refine(quint64, QString, int, CancelToken cancel)
{
    auto [stream, continuation] = RefineStream::make(cancel);
    // Finished before it is handed over, so a reader meets the end without any text. The explicit
    // move is needed because a structured binding is not moved implicitly on return.
    continuation.finish();
    return std::move(stream);
}
