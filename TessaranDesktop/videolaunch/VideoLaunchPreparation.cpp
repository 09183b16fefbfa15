// Reference preparation: a row's new reference video made from a share link
// or a benchmark video, followed by polling its status.
//
// Each preparation has its own token, cancelled with the store's (sign-out),
// by "取消准备" and by a newer preparation of the same row. A cancelled
// preparation writes nothing more: an answer that arrives after the
// cancellation is dropped, and it shows no failure.

#include "videolaunch/VideoLaunchStore.h"

#include "client/APIError.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "videolaunch/LaunchTexts.h"
#include "videoservice/VideoService.h"

#include <QtMath>

namespace {

QString timeoutText()
{
    return QStringLiteral("参考视频准备超时,请稍后重试");
}

} // namespace

void VideoLaunchStore::setRefState(quint64 copyId, const RefState &state)
{
    const auto index = rowIndex(copyId);
    if (!index)
        return;
    m_rows[*index].refState = state;
    stampReference(copyId);
    publishRows();
    if (!state.isReady()) {
        m_rows[*index].included = false;
        publishRows();
    }
}

void VideoLaunchStore::prepareFromLink(quint64 copyId, const QString &link)
{
    startPreparation(copyId, PrepareInput{PrepareSource::link, link.trimmed(), QString(), QString()});
}

void VideoLaunchStore::prepareFromBench(quint64 copyId, const QString &awemeId, const QString &title,
                                        const QString &coverURL)
{
    startPreparation(copyId, PrepareInput{PrepareSource::bench, awemeId.trimmed(), title, coverURL});
}

void VideoLaunchStore::startPreparation(quint64 copyId, const PrepareInput &input)
{
    if (!rowIndex(copyId))
        return;
    bool replaced = false;
    if (const auto running = m_prepareTasks.constFind(copyId); running != m_prepareTasks.constEnd()) {
        const CancelToken token = *running;
        m_prepareTasks.erase(running);
        token.cancel();
        replaced = true;
    }
    const int generation = m_prepareGeneration.value(copyId, 0) + 1;
    m_prepareGeneration.insert(copyId, generation);

    if (input.text.isEmpty()) {
        // Nothing to prepare. A row whose preparation was just stopped is
        // not left preparing without one.
        if (replaced) {
            const auto index = rowIndex(copyId);
            if (index && m_rows.at(*index).refState.isPreparing())
                setRefState(copyId, RefState::missing());
        }
        if (input.source == PrepareSource::link)
            setErrorMsg(QStringLiteral("请先贴一条参考视频链接"));
        return;
    }

    const CancelToken token;
    const CancelToken::CallbackId link = m_lifetime.token().onCancel([token] { token.cancel(); });
    m_prepareTasks.insert(copyId, token);
    spawn(runPreparation(copyId, generation, input, token, link), "VideoLaunchStore.prepare");
}

QCoro::Task<void> VideoLaunchStore::runPreparation(quint64 copyId, int generation, PrepareInput input,
                                                   CancelToken token, CancelToken::CallbackId link)
{
    const auto alive = m_lifetime.guard();
    co_await prepareSteps(copyId, input, token);
    if (!alive)
        co_return;
    m_lifetime.token().removeOnCancel(link);
    // A newer preparation of the row owns the entry now.
    if (m_prepareGeneration.value(copyId) == generation)
        m_prepareTasks.remove(copyId);
}

QCoro::Task<void> VideoLaunchStore::prepareSteps(quint64 copyId, PrepareInput input, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const auto index = rowIndex(copyId);
    if (!index)
        co_return;
    const quint64 tpaId = m_rows.at(*index).tpaId;
    setRefState(copyId, RefState::preparing());
    setErrorMsg(std::nullopt);

    quint64 referenceId = 0;
    std::exception_ptr failure;
    try {
        if (input.source == PrepareSource::link)
            referenceId = co_await m_video->prepareReferenceFromLink(tpaId, input.text, token);
        else
            referenceId = co_await m_video->prepareReferenceFromBench(tpaId, input.text, input.title, input.coverURL,
                                                                      token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || preparationStops(copyId, token, failure))
        co_return;
    co_await pollReference(copyId, referenceId, token);
}

bool VideoLaunchStore::preparationStops(quint64 copyId, const CancelToken &token, const std::exception_ptr &failure)
{
    // Cancelled (replaced, "取消准备"): nothing more is written, no failure shown.
    if (token.isCancelled() || (failure && isCancellation(failure)))
        return true;
    if (!failure)
        return false;
    setRefState(copyId, RefState::failed(apiErrorText(failure))); // not retried
    return true;
}

void VideoLaunchStore::pointAtReference(quint64 copyId, quint64 referenceId)
{
    const auto index = rowIndex(copyId);
    if (!index)
        return;
    stampReference(copyId);
    // The account's saved reference stays; only a save of the row (the
    // preferences sheet's) makes it the account's.
    markReferenceUnsaved(copyId, true);
    GenPrefs &prefs = m_rows[*index].prefs;
    prefs.refMode = QStringLiteral("video");
    prefs.refAssetId = referenceId;
    prefs.sceneId = 0;
    prefs.sceneType = QString();
}

QCoro::Task<void> VideoLaunchStore::pollReference(quint64 copyId, quint64 referenceId, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    if (!rowIndex(copyId))
        co_return;
    // Only this row points at the new reference; the account's saved
    // preferences do not change.
    pointAtReference(copyId, referenceId);
    publishRows();

    const int limit = pollLimit;
    const qint64 intervalMs = qMax<qint64>(0, qRound64(pollInterval * 1000.0));
    if (limit <= 0) {
        setRefState(copyId, RefState::failed(timeoutText()));
        co_return;
    }
    for (int poll = 0;; ++poll) {
        if (token.isCancelled())
            co_return;
        ReferenceStatus status;
        std::exception_ptr failure;
        try {
            status = co_await m_video->fetchReferenceStatus(referenceId, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive || preparationStops(copyId, token, failure))
            co_return;
        if (status.status == 1) {
            // A reload meanwhile rebuilt the row from the account's saved
            // material: point it at this reference again.
            if (const auto index = rowIndex(copyId)) {
                pointAtReference(copyId, referenceId);
                m_rows[*index].refState = RefState::ready(QStringLiteral("参考视频"));
                publishRows();
            }
            co_return;
        }
        if (status.status == 2) {
            setRefState(copyId, RefState::failed(status.errorMsg.isEmpty() ? referenceFetchFailedText() : status.errorMsg));
            co_return;
        }
        co_await sleepFor(intervalMs, token, m_clock);
        if (!alive || token.isCancelled())
            co_return;
        if (poll + 1 >= limit) {
            setRefState(copyId, RefState::failed(timeoutText()));
            co_return;
        }
    }
}

void VideoLaunchStore::cancelPreparations()
{
    const QList<quint64> copyIds = m_prepareTasks.keys();
    for (const quint64 copyId : copyIds) {
        if (const auto running = m_prepareTasks.constFind(copyId); running != m_prepareTasks.constEnd()) {
            const CancelToken token = *running;
            m_prepareTasks.erase(running);
            token.cancel();
        }
        const auto index = rowIndex(copyId);
        if (index && m_rows.at(*index).refState.isPreparing())
            setRefState(copyId, RefState::missing());
    }
}
