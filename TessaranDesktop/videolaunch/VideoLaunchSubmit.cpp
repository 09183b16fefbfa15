// Balance reads and the batch submit of the launch store.

#include "videolaunch/VideoLaunchStore.h"

#include "client/BoundedRun.h"
#include "client/Texts.h"
#include "credits/BalanceCenter.h"
#include "videolaunch/LaunchTexts.h"
#include "videoservice/VideoService.h"

namespace {

// Ids are sent as exact JSON integers (never through a double).
QJsonValue idValue(quint64 id)
{
    // QJsonValue can be built from a qint64 but not from a quint64, so the cast selects integer
    // storage; an id above 2^63 - 1 would come out negative.
    return QJsonValue(qint64(id));
}

// Both spellings select reference material; any other value, the empty string included, is treated
// as scene mode.
bool isReferenceMode(const QString &refMode)
{
    return refMode == QLatin1String("video") || refMode == QLatin1String("reference");
}

} // namespace

// Fills only one side of the material choice and blanks the other, so leftovers of a mode the user
// switched away from are not sent. With refMode "video", sceneId 7 and refAssetId 42 the body
// carries material_mode "reference", scene_id 0, an empty scene_type and reference_asset_id 42.
QJsonObject buildCreateTaskBody(const VideoLaunchStore::Row &row, quint64 batchId)
{
    const GenPrefs &prefs = row.prefs;
    const bool reference = isReferenceMode(prefs.refMode);
    QJsonObject body{
        {QStringLiteral("oral_text_id"), idValue(row.copyId)},
        {QStringLiteral("oral_text"), row.text},
        {QStringLiteral("avatar_id"), idValue(prefs.avatarId)},
        {QStringLiteral("face_asset_id"), idValue(prefs.faceAssetId)},
        {QStringLiteral("voice_asset_id"), idValue(prefs.voiceAssetId)},
        {QStringLiteral("material_mode"), reference ? QStringLiteral("reference") : QStringLiteral("scene")},
        {QStringLiteral("scene_id"), idValue(reference ? 0 : prefs.sceneId)},
        {QStringLiteral("scene_type"), reference ? QString() : prefs.sceneType},
        {QStringLiteral("reference_asset_id"), idValue(reference ? prefs.refAssetId : 0)},
        {QStringLiteral("tpa_id"), idValue(row.tpaId)},
        {QStringLiteral("style_tag"), QStringLiteral("搞笑剧情")},
        {QStringLiteral("opening_hook_type"), QStringLiteral("curiosity")},
        {QStringLiteral("ack_understand"), true},
    };
    // Zero is what openSubmitBatch gives when no batch could be opened; the key is then left out
    // instead of naming batch 0.
    if (batchId != 0)
        body.insert(QStringLiteral("batch_id"), idValue(batchId));
    return body;
}

QCoro::Task<void> VideoLaunchStore::refreshBalance()
{
    // Taken before the wait because the store may be destroyed while the coroutine is suspended;
    // no member may be touched afterwards until alive has been tested.
    const auto alive = m_lifetime.guard();
    qint64 balance = -1;
    try {
        balance = co_await m_video->fetchTokenBalance(m_lifetime.token());
    } catch (...) {
        // A failed read overwrites the previous balance with -1, whereas refreshLiveBalance keeps
        // the old figure.
        balance = -1;
    }
    if (!alive)
        co_return;
    setBalance(balance);
}

// Gives true only when a fresh figure arrived and was written both here and to the balance centre;
// on failure neither is changed.
QCoro::Task<bool> VideoLaunchStore::refreshLiveBalance()
{
    const auto alive = m_lifetime.guard();
    std::optional<qint64> balance;
    try {
        balance = co_await m_video->fetchTokenBalance(m_lifetime.token());
    } catch (...) {
        balance.reset();
    }
    if (!alive || !balance)
        co_return false;
    setBalance(*balance);
    m_balanceCenter->setTokens(*balance);
    m_balanceCenter->setLoaded(true);
    co_return true;
}

QCoro::Task<void> VideoLaunchStore::submitAffordable(int limit)
{
    // The smaller of the two counts wins, and a negative limit counts as 0: with 3 affordable rows
    // a limit of 5 gives 3, a limit of 2 gives 2.
    const int count = std::min(affordableCount(), std::max(0, limit));
    if (count == 0) {
        setErrorMsg(QStringLiteral("按逐行预扣算,当前余额一条也发不起 · 请先充值再提交"));
        co_return;
    }
    co_await submit(count);
}

// Works from a list of copy ids taken at the start, not from row positions, since m_rows may
// change during each wait. Rows are looked up again by id whenever their state is needed.
QCoro::Task<void> VideoLaunchStore::submit(std::optional<int> limit)
{
    // No wait lies between this test and setSubmitting(true), so a second call cannot slip in
    // between and send the same rows twice.
    if (m_submitting)
        co_return;
    const auto alive = m_lifetime.guard();
    QList<quint64> ids;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.isSubmittable())
            ids.append(row.copyId);
    }
    // Keeps the first rows in list order; a limit beyond the list's length keeps them all.
    if (limit)
        ids = ids.mid(0, std::max(0, *limit));
    if (ids.isEmpty())
        co_return;

    setSubmitting(true);
    setErrorMsg(std::nullopt);
    for (const quint64 copyId : std::as_const(ids))
        writeSubmit(copyId, SubmitState::submitting());

    const quint64 batchId = co_await openSubmitBatch(ids);
    if (!alive)
        co_return;
    // This lambda is not a coroutine itself: it passes its values on to submitOne, which takes
    // them by value and so keeps its own copies across its waits.
    auto createOne = [this, batchId](quint64 copyId) { return submitOne(copyId, batchId); };
    co_await runBounded(ids, createTaskLimit, m_lifetime.token(), createOne);
    if (!alive)
        co_return;
    setSubmitting(false);

    bool anyDone = false;
    bool anyShort = false;
    bool anyChecking = false;
    // Tallies the outcomes submitOne left in the rows; a row removed in the meantime has none and
    // is passed over.
    for (const quint64 copyId : std::as_const(ids)) {
        const auto index = rowIndex(copyId);
        if (!index)
            continue;
        const SubmitState &state = m_rows.at(*index).submit;
        anyDone = anyDone || state.isDone();
        anyShort = anyShort || state.isInsufficient();
        anyChecking = anyChecking || state.isChecking();
    }
    if (anyDone) {
        m_balanceCenter->recordSpend(QStringLiteral("视频批量提交预扣(本批 ") + QString::number(ids.size())
                                     + QStringLiteral(" 条)"));
    }
    if (anyShort) {
        // A counter rather than a flag, so a second batch that runs short changes the value again
        // and is noticed.
        ++m_rechargePromptSeq;
        Q_EMIT rechargePromptSeqChanged();
    }
    // A row being checked may still have to go: the tab stays.
    if (submittableRows().isEmpty() && !anyChecking) {
        // May be 0 when the batch could not be opened. It is set before the signal so that
        // handlers read the id belonging to this submit.
        m_submittedBatchId = batchId;
        ++m_submittedSeq;
        Q_EMIT submittedSeqChanged();
    }
}

// Lets no failure of createBatch out: 0 stands for "no batch" and the submit goes on. Accounts
// follow the order of copyIds, repeat when rows share an account, and omit rows that are gone.
QCoro::Task<quint64> VideoLaunchStore::openSubmitBatch(QList<quint64> copyIds)
{
    const auto alive = m_lifetime.guard();
    QList<quint64> accounts;
    for (const quint64 copyId : std::as_const(copyIds)) {
        if (const auto index = rowIndex(copyId))
            accounts.append(m_rows.at(*index).tpaId);
    }
    const QString kind = QStringLiteral("video");
    try {
        const BatchNaming batch = co_await m_video->createBatch(kind, QString(), QString(), copyIds.size(), accounts,
                                                               m_lifetime.token());
        if (!alive)
            co_return quint64(0);
        co_return batch.id;
    } catch (...) {
        // The tasks are created without a batch.
    }
    co_return quint64(0);
}

// Sorts the answer into three cases: a result, a business refusal, or an unknown outcome. The
// first two are final and drop the kept record; the third keeps it and marks the row as being
// checked.
QCoro::Task<void> VideoLaunchStore::submitOne(quint64 copyId, quint64 batchId)
{
    const auto alive = m_lifetime.guard();
    const auto index = rowIndex(copyId);
    if (!index) {
        settleLostSubmit(copyId, false);
        co_return;
    }
    // Account id and body are taken before the wait, because index may no longer point at this row
    // afterwards.
    const quint64 tpaId = m_rows.at(*index).tpaId;
    const QJsonObject body = buildCreateTaskBody(m_rows.at(*index), batchId);
    // Kept before it goes: a sign-out (or a crash) while it is on the wire
    // leaves it for the next period to settle.
    keepUnsettled(UnsettledCreate{copyId, tpaId, batchId, m_clock->now(), lostSubmitText()});
    m_onWire.insert(copyId);
    bool recorded = false;
    CreateTaskResult result;
    std::exception_ptr failure;
    try {
        result = co_await m_video->createTask(body, m_lifetime.token());
    } catch (...) {
        // Held instead of handled here, so that the alive test and the removal from m_onWire come
        // first on both paths.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_onWire.remove(copyId);
    // Only an APIError that reports itself as business proves the back-end answered with a
    // refusal; every other exception leaves the outcome open.
    bool business = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const APIError &error) {
            business = error.isBusiness();
        } catch (...) {
        }
    }
    if (!failure || business) {
        // Done even when the row has been removed, since the answer settles the create either way.
        forgetUnsettled(copyId);
        if (rowIndex(copyId)) {
            if (!failure) {
                // Too few tokens arrives as an ordinary result, not as an exception, and carries
                // the shortage.
                writeSubmit(copyId, result.insufficient ? SubmitState::insufficient(result.shortageTokens)
                                                        : SubmitState::done(result.taskId));
            } else {
                writeSubmit(copyId, SubmitState::failed(apiErrorText(failure)));
            }
            recorded = true;
        }
    } else {
        // The back-end may have made the task (and charged) before the answer
        // was lost: the row is not sent again until the task list settles it.
        const QString message = apiErrorText(failure);
        // Kept again under the same copy id, this time with the actual error text and the time of
        // the failure.
        keepUnsettled(UnsettledCreate{copyId, tpaId, batchId, m_clock->now(), message});
        if (rowIndex(copyId)) {
            writeSubmit(copyId, SubmitState::checking(message));
            recorded = true;
        }
        startSettling();
    }
    settleLostSubmit(copyId, recorded);
}

void VideoLaunchStore::writeSubmit(quint64 copyId, const SubmitState &state)
{
    const auto index = rowIndex(copyId);
    if (!index)
        return;
    m_rows[*index].submit = state;
    // A done row gets a new, rising outcome number. Any other state removes the entry, so a row
    // sent again does not keep the mark of its earlier outcome.
    if (state.isDone())
        m_settledByHistory.insert(copyId, ++m_outcomeSeq);
    else
        m_settledByHistory.remove(copyId);
    publishRows();
}

void VideoLaunchStore::settleLostSubmit(quint64 copyId, bool outcomeRecorded)
{
    if (outcomeRecorded)
        return;
    const auto index = rowIndex(copyId);
    // Only a row still shown as submitting is changed, so a state written by someone else in the
    // meantime is not overwritten with a failure.
    if (index && m_rows.at(*index).submit.isSubmitting())
        writeSubmit(copyId, SubmitState::failed(lostSubmitText()));
}
