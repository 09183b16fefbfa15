// The batch persona operations of AccountsStore: one benchmark account
// applied to many managed accounts, one request at a time.

#include "accounts/AccountsStore.h"

#include "client/APIClient.h"
#include "client/APIError.h"

namespace {

constexpr qint64 kBenchmarkPersonaMode = 2;

QString batchFailureFallback()
{
    return QString::fromUtf8("网络异常，请重试");
}

} // namespace

QCoro::Task<void> AccountsStore::batchSetBenchmark(QList<quint64> ids, quint64 benchTpaId)
{
    co_await runBatch(QString::fromUtf8("批量设对标"), std::move(ids), benchTpaId, false);
}

QCoro::Task<void> AccountsStore::batchBorrowPersona(QList<quint64> ids, quint64 benchTpaId)
{
    co_await runBatch(QString::fromUtf8("批量借人设"), std::move(ids), benchTpaId, true);
}

// Requests go out strictly one after another in list order, and the first failure ends the run, so
// that finishBatch can tell done, failed and unsent ids apart. Accounts changed before the failure
// stay changed. With an empty list no request is sent and the run ends as a full success.
QCoro::Task<void> AccountsStore::runBatch(QString title, QList<quint64> ids, quint64 benchTpaId, bool borrow)
{
    // Both are taken before the first suspension: alive tells after an await whether the store
    // still exists, and the shared pointer keeps the service usable meanwhile.
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<AccountsService> service = m_service;
    QList<quint64> done;
    for (const quint64 id : std::as_const(ids)) {
        std::exception_ptr failure;
        try {
            if (borrow)
                co_await service->borrowPersona(id, benchTpaId, m_lifetime.token());
            else
                co_await service->setPersonaMode(id, kBenchmarkPersonaMode, benchTpaId, m_lifetime.token());
        } catch (...) {
            // A catch handler may not contain co_await, so the exception is kept and dealt with
            // after the block.
            failure = std::current_exception();
        }
        // Must come before members are used again. A cancelled run ends here with no message,
        // selection change or reload.
        if (!alive || isCancellation(failure))
            co_return;
        if (failure) {
            const QString message = APIClient::errorMessage(failure, batchFailureFallback());
            co_await finishBatch(title, ids, done, id, message);
            co_return;
        }
        done.append(id);
    }
    co_await finishBatch(title, ids, done, std::nullopt, std::nullopt);
}

QCoro::Task<void> AccountsStore::finishBatch(QString title, QList<quint64> ids, QList<quint64> done,
                                             std::optional<quint64> failedId, std::optional<QString> message)
{
    if (message) {
        const QString name = displayName(failedId.value_or(0));
        // The 1 is the failed id itself: of 5 ids with 2 done, the third failed and 5 - 2 - 1 = 2
        // were not sent.
        const qsizetype rest = ids.size() - done.size() - 1;
        QString text = title + QString::fromUtf8("：成功 ") + QString::number(done.size()) + QString::fromUtf8(" 个，第 ")
                       + QString::number(done.size() + 1) + QString::fromUtf8(" 个「") + name + QString::fromUtf8("」失败 · ")
                       + *message;
        if (rest >= 1)
            text += QString::fromUtf8("，后面 ") + QString::number(rest) + QString::fromUtf8(" 个还没发");
        text += QString::fromUtf8("。没成的号还选着，改好后原地再点一次");
        setErrorMsg(text);
        // Starts from the selection as it is now and takes out the done ids alone, so a second tap
        // sends just the failed and unsent ones.
        QSet<quint64> selection = m_selection;
        for (const quint64 id : std::as_const(done))
            selection.remove(id);
        publishSelection(std::move(selection));
    } else {
        publishSelection({});
    }
    // Reloads after a failure too, since the ids in done have already changed on the back-end.
    co_await load();
}
