/*
 * Turns a share link or a benchmark video into a row's reference. Both entry points go through
 * start, which replaces the row's earlier run, registers a token and spawns run. run wraps steps,
 * which asks the video service for a reference id, and pollReference then reads that reference's
 * status until it is ready, failed, cancelled or out of polls. The coroutines take the store's
 * lifetime guard before their first await and test it before touching the store or members again.
 * Rows are looked up by copy id, since a reload can rebuild them during an await.
 */
#include "videolaunch/LaunchPreparations.h"

#include "client/APIError.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "videolaunch/LaunchTexts.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/VideoService.h"

#include <QtMath>

namespace {

QString timeoutText()
{
    return QStringLiteral("参考视频准备超时,请稍后重试");
}

} // namespace

LaunchPreparations::LaunchPreparations(VideoLaunchStore &store, VideoLaunchStore::StepKey key)
    : m_store(store)
    , m_key(key)
{
}

LaunchPreparations::~LaunchPreparations() = default;

void LaunchPreparations::prepareFromLink(quint64 copyId, const QString &link)
{
    start(copyId, Input{Source::link, link.trimmed(), QString(), QString()});
}

void LaunchPreparations::prepareFromBench(quint64 copyId, const QString &awemeId, const QString &title,
                                          const QString &coverURL)
{
    start(copyId, Input{Source::bench, awemeId.trimmed(), title, coverURL});
}

void LaunchPreparations::start(quint64 copyId, const Input &input)
{
    // An unknown copy id changes nothing: no generation is taken and no message is shown.
    if (!m_store.findRow(copyId))
        return;
    bool replaced = false;
    if (const auto running = m_prepareTasks.constFind(copyId); running != m_prepareTasks.constEnd()) {
        // The token is copied and its entry erased before cancel(), so nothing that cancelling
        // sets off can meet the old entry or invalidate an iterator still in use.
        const CancelToken token = *running;
        m_prepareTasks.erase(running);
        token.cancel();
        replaced = true;
    }
    // The generation rises even when the input turns out empty. If run 1 ends after run 2 has
    // started, it finds 2 instead of its own 1 and leaves run 2's token in place.
    const int generation = m_prepareGeneration.value(copyId, 0) + 1;
    m_prepareGeneration.insert(copyId, generation);

    if (input.text.isEmpty()) {
        // Nothing to prepare. A row whose preparation was just stopped is
        // not left preparing without one.
        if (replaced) {
            const VideoLaunchStore::Row *row = m_store.findRow(copyId);
            if (row && row->refState.isPreparing())
                m_store.setRefState(copyId, RefState::missing());
        }
        // Only an empty link asks the user for input; an empty benchmark id ends silently.
        if (input.source == Source::link)
            m_store.setErrorMsg(QStringLiteral("请先贴一条参考视频链接"));
        return;
    }

    const CancelToken token;
    // Ties this token to the store's lifetime. The callback id goes to run, which unregisters it
    // at the end; otherwise finished preparations would pile up callbacks on the lifetime token.
    const CancelToken::CallbackId link = m_store.lifetimeToken().onCancel([token] { token.cancel(); });
    m_prepareTasks.insert(copyId, token);
    spawn(run(copyId, generation, input, token, link), "VideoLaunchStore.prepare");
}

QCoro::Task<void> LaunchPreparations::run(quint64 copyId, int generation, Input input, CancelToken token,
                                          CancelToken::CallbackId link)
{
    const auto alive = m_store.lifetimeGuard();
    co_await steps(copyId, input, token);
    // Once the store has gone, this object has gone with it, so not even the clean-up below may
    // run.
    if (!alive)
        co_return;
    m_store.lifetimeToken().removeOnCancel(link);
    // A newer preparation of the row owns the entry now.
    if (m_prepareGeneration.value(copyId) == generation)
        m_prepareTasks.remove(copyId);
}

QCoro::Task<void> LaunchPreparations::steps(quint64 copyId, Input input, CancelToken token)
{
    const auto alive = m_store.lifetimeGuard();
    const VideoLaunchStore::Row *row = m_store.findRow(copyId);
    if (!row)
        co_return;
    // Copied now because the row pointer may not outlive the writes and the await that follow.
    const quint64 tpaId = row->tpaId;
    m_store.setRefState(copyId, RefState::preparing());
    m_store.setErrorMsg(std::nullopt);

    quint64 referenceId = 0;
    std::exception_ptr failure;
    try {
        if (input.source == Source::link)
            referenceId = co_await m_store.video()->prepareReferenceFromLink(tpaId, input.text, token);
        else
            referenceId = co_await m_store.video()->prepareReferenceFromBench(tpaId, input.text, input.title,
                                                                             input.coverURL, token);
    } catch (...) {
        // Kept for after the handler, so that success, failure and cancellation all pass the same
        // check; alive comes first there because stops writes to the store.
        failure = std::current_exception();
    }
    if (!alive || stops(copyId, token, failure))
        co_return;
    co_await pollReference(copyId, referenceId, token);
}

bool LaunchPreparations::stops(quint64 copyId, const CancelToken &token, const std::exception_ptr &failure)
{
    // Cancelled (replaced, "取消准备"): nothing more is written, no failure shown.
    if (token.isCancelled() || (failure && isCancellation(failure)))
        return true;
    if (!failure)
        return false;
    m_store.setRefState(copyId, RefState::failed(apiErrorText(failure))); // not retried
    return true;
}

QCoro::Task<void> LaunchPreparations::pollReference(quint64 copyId, quint64 referenceId, CancelToken token)
{
    const auto alive = m_store.lifetimeGuard();
    // The row may have left the list while the reference was being made.
    if (!m_store.findRow(copyId))
        co_return;
    // Only this row points at the new reference; the account's saved
    // preferences do not change.
    m_store.pointAtReference(m_key, copyId, referenceId);

    const int limit = m_store.tuning().pollLimit;
    // Seconds to whole milliseconds: 1.5 gives 1500, and a negative interval gives 0.
    const qint64 intervalMs = qMax<qint64>(0, qRound64(m_store.tuning().pollInterval * 1000.0));
    if (limit <= 0) {
        m_store.setRefState(copyId, RefState::failed(timeoutText()));
        co_return;
    }
    // The limit is tested after the wait, so a limit of 3 means three reads, each followed by a
    // wait, and then the timeout. A status other than 1 or 2 keeps the loop going.
    for (int poll = 0;; ++poll) {
        if (token.isCancelled())
            co_return;
        ReferenceStatus status;
        std::exception_ptr failure;
        try {
            status = co_await m_store.video()->fetchReferenceStatus(referenceId, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive || stops(copyId, token, failure))
            co_return;
        if (status.status == 1) {
            // A reload meanwhile rebuilt the row from the account's saved
            // material: point it at this reference again.
            m_store.pointAtReference(m_key, copyId, referenceId, RefState::ready(QStringLiteral("参考视频")));
            co_return;
        }
        if (status.status == 2) {
            const QString reason = status.errorMsg.isEmpty() ? referenceFetchFailedText() : status.errorMsg;
            m_store.setRefState(copyId, RefState::failed(reason));
            co_return;
        }
        co_await sleepFor(intervalMs, token, m_store.clock());
        if (!alive || token.isCancelled())
            co_return;
        if (poll + 1 >= limit) {
            m_store.setRefState(copyId, RefState::failed(timeoutText()));
            co_return;
        }
    }
}

void LaunchPreparations::cancelAll()
{
    // Works on a copy of the keys and looks each one up again, as the loop itself erases entries.
    const QList<quint64> copyIds = m_prepareTasks.keys();
    for (const quint64 copyId : copyIds) {
        if (const auto running = m_prepareTasks.constFind(copyId); running != m_prepareTasks.constEnd()) {
            const CancelToken token = *running;
            m_prepareTasks.erase(running);
            token.cancel();
        }
        // The cancelled run writes nothing more, so its row would stay preparing unless it is
        // reset here.
        const VideoLaunchStore::Row *row = m_store.findRow(copyId);
        if (row && row->refState.isPreparing())
            m_store.setRefState(copyId, RefState::missing());
    }
}
