#include "videolaunch/VideoLaunchStore.h"

#include "client/CountedPages.h"
#include "copywriting/CopywritingService.h"
#include "credits/BalanceCenter.h"
#include "videolaunch/LaunchArithmetic.h"
#include "videolaunch/LaunchMaterials.h"
#include "videolaunch/LaunchPreparations.h"
#include "videolaunch/LaunchSettler.h"
#include "videolaunch/LaunchSubmitter.h"
#include "videolaunch/LaunchTexts.h"
#include "videolaunch/MaterialLabels.h"
#include "videoservice/VideoService.h"

#include <algorithm>

namespace {

QCoro::Task<std::optional<CountedPage<HistoryRow>>> readHistoryPage(std::shared_ptr<CopywritingService> service,
                                                                    int page, int pageSize, CancelToken cancel)
{
    try {
        // Account 0 and no narrowing: the copies of every account, with the
        // number the history holds.
        FilteredHistory answer = co_await service->listFiltered(0, page, pageSize, QList<qint64>(), 0, QString(), cancel);
        co_return CountedPage<HistoryRow>{std::move(answer.rows), answer.total};
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        co_return std::nullopt;
    }
}

bool isUnusedConfirmedCopy(const HistoryRow &copy)
{
    return copy.confirmedAt && !copy.confirmedAt->isEmpty() && copy.usedTaskId == 0;
}

// Whether the user's tick can change the row.
bool tickable(const VideoLaunchStore::Row &row)
{
    return row.isEligible() && !row.submit.isChecking() && !row.submit.isUnverified();
}

} // namespace

// Store

VideoLaunchStore::VideoLaunchStore(std::shared_ptr<VideoService> video, std::shared_ptr<CopywritingService> copywriting,
                                   Clock *clock, BalanceCenter &balance, QObject *parent)
    : QObject(parent)
    , m_video(std::move(video))
    , m_copywriting(std::move(copywriting))
    , m_clock(clock)
    , m_balanceCenter(&balance)
    , m_materials(std::make_unique<LaunchMaterials>(*this, StepKey()))
    , m_preparations(std::make_unique<LaunchPreparations>(*this, StepKey()))
    , m_settler(std::make_unique<LaunchSettler>(*this, StepKey()))
    , m_submitter(std::make_unique<LaunchSubmitter>(*this, StepKey(), *m_settler))
{
}

VideoLaunchStore::~VideoLaunchStore()
{
    // Ends every coroutine of the store, and through the store's token every
    // preparation's own token.
    m_lifetime.end();
    m_settler->loseCreationsOnWire();
}

void VideoLaunchStore::setErrorMsg(std::optional<QString> message)
{
    if (message == m_errorMsg)
        return;
    m_errorMsg = std::move(message);
    Q_EMIT errorMsgChanged();
}

void VideoLaunchStore::setHistoryCut(std::optional<HistoryCut> cut)
{
    if (cut == m_historyCut)
        return;
    m_historyCut = cut;
    Q_EMIT historyCutChanged();
}

void VideoLaunchStore::setHighlightCopyId(std::optional<quint64> copyId)
{
    if (copyId == m_highlightCopyId)
        return;
    m_highlightCopyId = copyId;
    Q_EMIT highlightCopyIdChanged();
}

void VideoLaunchStore::setPendingHighlightText(std::optional<QString> text)
{
    m_pendingHighlightText = std::move(text);
}

void VideoLaunchStore::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void VideoLaunchStore::setSubmitting(bool submitting)
{
    if (submitting == m_submitting)
        return;
    m_submitting = submitting;
    Q_EMIT submittingChanged();
}

void VideoLaunchStore::showBalance(const StepKey &, qint64 balance)
{
    if (balance == m_balance)
        return;
    m_balance = balance;
    Q_EMIT balanceChanged();
}

void VideoLaunchStore::publishRows()
{
    Q_EMIT rowsChanged();
}

std::optional<int> VideoLaunchStore::rowIndex(quint64 copyId) const
{
    const auto found = m_rowOf.constFind(copyId);
    return found == m_rowOf.cend() ? std::nullopt : std::optional<int>(*found);
}

void VideoLaunchStore::replaceRows(QList<Row> rows)
{
    m_rows = std::move(rows);
    m_rowOf.clear();
    m_rowOf.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!m_rowOf.contains(m_rows.at(i).copyId))
            m_rowOf.insert(m_rows.at(i).copyId, i);
    }
}

const VideoLaunchStore::Row *VideoLaunchStore::findRow(quint64 copyId) const
{
    const auto index = rowIndex(copyId);
    return index ? &m_rows.at(*index) : nullptr;
}

void VideoLaunchStore::toggleIncluded(quint64 copyId)
{
    const auto index = rowIndex(copyId);
    if (!index || !tickable(m_rows.at(*index)))
        return;
    m_rows[*index].included = !m_rows.at(*index).included;
    publishRows();
}

void VideoLaunchStore::setAllIncluded(bool included)
{
    bool changed = false;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        if (!tickable(row) || row.included == included)
            continue;
        m_rows[i].included = included;
        changed = true;
    }
    if (changed)
        publishRows();
}

void VideoLaunchStore::focusCopy(const QString &text, quint64 copyId)
{
    if (copyId != 0 && rowIndex(copyId)) {
        setHighlightCopyId(copyId);
        setPendingHighlightText(std::nullopt);
        return;
    }
    const QString wanted = text.trimmed();
    const bool listed = std::any_of(m_rows.cbegin(), m_rows.cend(),
                                    [&](const Row &row) { return row.text.trimmed() == wanted; });
    if (listed || wanted.isEmpty() || m_rows.isEmpty()) {
        highlightByText(text);
        return;
    }
    // A copy handed back for a relaunch may not be a row yet: the back-end
    // lists it again once its task has failed. The mark waits for the reload
    // that brings the row: by id (the banner shows meanwhile), or else by
    // text at the end of the next reload.
    if (copyId != 0) {
        setHighlightCopyId(copyId);
        setPendingHighlightText(std::nullopt);
        return;
    }
    setHighlightCopyId(std::nullopt);
    setPendingHighlightText(wanted);
}

void VideoLaunchStore::highlightByText(const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return;
    if (m_rows.isEmpty()) {
        setPendingHighlightText(wanted);
        return;
    }
    for (const Row &row : std::as_const(m_rows)) {
        if (row.text.trimmed() == wanted) {
            setHighlightCopyId(row.copyId);
            return;
        }
    }
    setHighlightCopyId(std::nullopt);
}

void VideoLaunchStore::setRefState(quint64 copyId, const RefState &state)
{
    const auto index = rowIndex(copyId);
    if (!index)
        return;
    m_rows[*index].refState = state;
    m_materials->stampReference(copyId);
    publishRows();
    if (!state.isReady()) {
        m_rows[*index].included = false;
        publishRows();
    }
}

void VideoLaunchStore::setSubmitState(const StepKey &, quint64 copyId, const SubmitState &state)
{
    const auto index = rowIndex(copyId);
    if (!index)
        return;
    m_rows[*index].submit = state;
    if (state.isDone())
        m_settledByHistory.insert(copyId, ++m_outcomeSeq);
    else
        m_settledByHistory.remove(copyId);
    publishRows();
}

// Reload

// The copy history, newest first: at most historyPageCap (200) pages, each cut
// to historyPageSize (100), so at most 20,000 copies kept, every unused
// confirmed one a row the launch table can show. A page longer than asked,
// and one of copies read before, ends the read; count tells whether it ended
// before the history's announced total.
QCoro::Task<std::optional<QList<HistoryRow>>> VideoLaunchStore::readHistory(std::shared_ptr<PagedReadCount> count)
{
    const std::shared_ptr<CopywritingService> service = m_copywriting;
    CountedPageFetch<HistoryRow> fetch = [service](int page, int pageSize, CancelToken cancel) {
        return readHistoryPage(service, page, pageSize, cancel);
    };
    std::function<QString(const HistoryRow &)> idOf = [](const HistoryRow &copy) {
        return copy.id != 0 ? QString::number(copy.id) : QString();
    };
    return fetchCountedPages<HistoryRow>(m_tuning.historyPageSize, historyWindow, historyPageCap, std::move(fetch),
                                         std::move(idOf), std::move(count), m_lifetime.token());
}

QCoro::Task<void> VideoLaunchStore::reload(QList<TPAccount> accounts)
{
    if (m_loading)
        co_return;
    const auto alive = m_lifetime.guard();
    setLoading(true);
    setErrorMsg(std::nullopt);

    co_await refreshBalance();
    if (!alive)
        co_return;

    // Outcomes written up to here are settled by what this read finds.
    const quint64 historyStamp = m_outcomeSeq;
    // Choices made from here on are newer than what the reads find.
    const quint64 startSeq = m_materials->editSeq();
    const qint64 historyReadAt = m_clock->elapsedMs();
    std::optional<QList<HistoryRow>> history;
    const auto count = std::make_shared<PagedReadCount>();
    bool cancelled = false;
    try {
        history = co_await readHistory(count);
    } catch (...) {
        cancelled = true;
    }
    if (!alive)
        co_return;
    if (!history) {
        if (!cancelled && !m_lifetime.token().isCancelled())
            setErrorMsg(QStringLiteral("文案历史拉取失败"));
        finishReload();
        co_return;
    }

    QHash<quint64, Carried> carried;
    for (const Row &row : std::as_const(m_rows)) {
        if (!carried.contains(row.copyId))
            carried.insert(row.copyId, Carried{row.submit, row.isEligible() && !row.included});
    }
    // A copy that a cut read does not list may lie beyond the cut: only a
    // whole history tells that a lost creation's copy is gone.
    if (!count->cut())
        m_settler->prune(*history, historyReadAt);
    replaceRows(buildRows(*history, accounts, carried, historyStamp));
    publishRows();
    setHistoryCut(count->cut() ? std::optional<HistoryCut>(HistoryCut{count->distinct, *count->announced})
                               : std::nullopt);
    m_settler->start();
    if (m_rows.isEmpty()) {
        finishReload();
        co_return;
    }

    QList<quint64> tpaIds;
    QSet<quint64> seen;
    for (const Row &row : std::as_const(m_rows)) {
        if (!seen.contains(row.tpaId)) {
            seen.insert(row.tpaId);
            tpaIds.append(row.tpaId);
        }
    }
    const QHash<quint64, Material> materials = co_await m_materials->readForFillIn(tpaIds);
    if (!alive)
        co_return;
    fillIn(materials, carried, startSeq);
    if (m_pendingHighlightText) {
        const QString text = *m_pendingHighlightText;
        m_pendingHighlightText.reset();
        highlightByText(text);
    }
    finishReload();
}

void VideoLaunchStore::fillIn(const QHash<quint64, Material> &materials, const QHash<quint64, Carried> &carried,
                              quint64 startSeq)
{
    // Rows may have changed in place meanwhile, never in number or order: a
    // second reload cannot start while this one runs. What the user chose
    // since the reload began, a choice whose saves still run and a running
    // preparation stay.
    for (Row &row : m_rows) {
        const auto material = materials.constFind(row.tpaId);
        if (material == materials.constEnd())
            continue;
        for (const MaterialPart part : {MaterialPart::avatar, MaterialPart::reference}) {
            if (m_materials->keepsChoice(row, part, *material, startSeq))
                continue;
            if (part == MaterialPart::reference && m_preparations->isRunning(row.copyId))
                continue;
            row.take(part, *material);
            if (part == MaterialPart::reference)
                m_materials->markReferenceUnsaved(row.copyId, false);
        }
        row.avatarLabel = m_materials->avatarLabelFor(row.prefs);
        row.included = row.isEligible() && !carried.value(row.copyId).userUnchecked;
    }
    publishRows();
}

void VideoLaunchStore::finishReload()
{
    setLoading(false);
}

QList<VideoLaunchStore::Row> VideoLaunchStore::buildRows(const QList<HistoryRow> &history,
                                                         const QList<TPAccount> &accounts,
                                                         const QHash<quint64, Carried> &carried, quint64 historyStamp)
{
    QHash<quint64, const TPAccount *> roster;
    roster.reserve(accounts.size());
    for (const TPAccount &account : accounts) {
        if (!roster.contains(account.id))
            roster.insert(account.id, &account);
    }

    // A row keeps its materials until the fill-in replaces them, so a choice
    // made while the reload runs (or a running preparation) is not lost.
    QHash<quint64, const Row *> previous;
    for (const Row &row : std::as_const(m_rows)) {
        if (!previous.contains(row.copyId))
            previous.insert(row.copyId, &row);
    }
    // One row per copy, whatever the pages say: pages read while copies are
    // written shift, so a copy at a page boundary can be listed twice, even
    // in two states. A copy that any listing shows used (or unconfirmed)
    // gets no row until a read lists it unused throughout.
    QHash<quint64, bool> offered;
    offered.reserve(history.size());
    for (const HistoryRow &copy : history) {
        const auto seen = offered.find(copy.id);
        if (seen == offered.end())
            offered.insert(copy.id, isUnusedConfirmedCopy(copy));
        else
            *seen = *seen && isUnusedConfirmedCopy(copy);
    }
    const QString noAvatarLabel = avatarLabelText(0, std::nullopt, std::nullopt);
    QList<Row> rows;
    rows.reserve(history.size());
    QSet<quint64> made;
    made.reserve(history.size());
    for (const HistoryRow &copy : history) {
        if (!offered.value(copy.id) || made.contains(copy.id))
            continue;
        made.insert(copy.id);
        Row row;
        row.copyId = copy.id;
        row.title = copy.title.value_or(QString());
        row.text = copy.text;
        row.tpaId = copy.tpaId;
        row.accountName = accountDisplayName(copy.tpaId, roster.value(copy.tpaId, nullptr), copy.nickname);
        const Row *old = previous.value(copy.id, nullptr);
        // The spoken length of a copy the rows already hold with this text
        // is known: a reload of the same history measures no text again.
        if (old && old->text == copy.text) {
            row.chars = old->chars;
            row.seconds = old->seconds;
            row.segments = old->segments;
            row.preCharge = old->preCharge;
        } else {
            const SpokenEstimate estimate = spokenEstimate(copy.text);
            row.chars = estimate.chars;
            row.seconds = estimate.seconds;
            row.segments = estimate.segments;
            row.preCharge = estimate.preCharge;
        }
        row.avatarLabel = noAvatarLabel;
        if (old && old->tpaId == copy.tpaId) {
            row.prefs = old->prefs;
            row.avatarLabel = old->avatarLabel;
            row.refState = old->refState;
        } else {
            m_materials->adoptRunningChoices(row);
        }
        if (const auto kept = carried.constFind(copy.id); kept != carried.constEnd())
            row.submit = kept->submit;
        // The history lists the copy as unused. Read after the row turned
        // done, its task failed and gave the copy back: the row can go again.
        // A read begun before says nothing of it.
        if (row.submit.isDone() && m_settledByHistory.value(copy.id, historyStamp + 1) <= historyStamp)
            row.submit = SubmitState::idle();
        // A creation whose answer was lost (in this period or an earlier
        // one): the copy listed as unused says nothing of its task, which
        // the back-end may make later; only the task list settles it.
        if (const std::optional<SubmitState> held = m_settler->heldState(copy.id))
            row.submit = *held;
        rows.append(std::move(row));
    }

    // Rows being submitted stay, at their old place, when the history has
    // dropped their copy meanwhile.
    QSet<quint64> listed;
    listed.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        listed.insert(row.copyId);
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &old = m_rows.at(i);
        if (!old.submit.isSubmitting() || listed.contains(old.copyId))
            continue;
        rows.insert(std::min(qsizetype(i), rows.size()), old);
        listed.insert(old.copyId);
    }

    // Outcomes are remembered only for the rows that still carry one.
    QSet<quint64> done;
    for (const Row &row : std::as_const(rows)) {
        if (row.submit.isDone())
            done.insert(row.copyId);
    }
    for (auto it = m_settledByHistory.begin(); it != m_settledByHistory.end();)
        it = done.contains(it.key()) ? std::next(it) : m_settledByHistory.erase(it);
    return rows;
}

// Derived counts

int VideoLaunchStore::includedCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return row.included; }));
}

int VideoLaunchStore::missingRefCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return row.refState.isMissing(); }));
}

QList<VideoLaunchStore::Row> VideoLaunchStore::failedRefRows() const
{
    QList<Row> out;
    std::copy_if(m_rows.cbegin(), m_rows.cend(), std::back_inserter(out),
                 [](const Row &row) { return row.refState.isFailed(); });
    return out;
}

int VideoLaunchStore::noAvatarRowCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return row.prefs.avatarId == 0; }));
}

int VideoLaunchStore::noAvatarAccountCount() const
{
    QSet<quint64> accounts;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.prefs.avatarId == 0)
            accounts.insert(row.tpaId);
    }
    return int(accounts.size());
}

qint64 VideoLaunchStore::includedPreChargeTotal() const
{
    qint64 total = 0;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.included)
            total += row.preCharge;
    }
    return total;
}

int VideoLaunchStore::insufficientCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return row.submit.isInsufficient(); }));
}

QList<VideoLaunchStore::Row> VideoLaunchStore::submittableRows() const
{
    QList<Row> out;
    std::copy_if(m_rows.cbegin(), m_rows.cend(), std::back_inserter(out),
                 [](const Row &row) { return row.isSubmittable(); });
    return out;
}

qint64 VideoLaunchStore::submittablePreChargeTotal() const
{
    qint64 total = 0;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.isSubmittable())
            total += row.preCharge;
    }
    return total;
}

int VideoLaunchStore::affordableCount() const
{
    QList<int> preCharges;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.isSubmittable())
            preCharges.append(row.preCharge);
    }
    return affordablePrefix(m_balance, preCharges);
}

// Materials and defaults

QCoro::Task<bool> VideoLaunchStore::applyAvatar(quint64 copyId, quint64 avatarId, quint64 faceAssetId,
                                                quint64 voiceAssetId)
{
    return m_materials->applyAvatar(copyId, avatarId, faceAssetId, voiceAssetId);
}

QCoro::Task<void> VideoLaunchStore::applyMaterial(quint64 copyId, QString refMode, quint64 refAssetId, quint64 sceneId,
                                                  QString sceneType)
{
    return m_materials->applyMaterial(copyId, std::move(refMode), refAssetId, sceneId, std::move(sceneType));
}

QCoro::Task<QHash<quint64, VideoLaunchStore::Material>> VideoLaunchStore::loadMaterials(QList<quint64> tpaIds)
{
    return m_materials->loadMaterials(std::move(tpaIds));
}

QCoro::Task<VideoLaunchStore::Material> VideoLaunchStore::loadMaterial(quint64 tpaId)
{
    return m_materials->loadMaterial(tpaId);
}

QCoro::Task<RefState> VideoLaunchStore::deriveRefState(quint64 tpaId, GenPrefs prefs)
{
    return m_materials->deriveRefState(tpaId, std::move(prefs));
}

QCoro::Task<QString> VideoLaunchStore::sceneLabel(quint64 tpaId, quint64 sceneId)
{
    return m_materials->sceneLabel(tpaId, sceneId);
}

QCoro::Task<void> VideoLaunchStore::loadAvatarVoices(QSet<quint64> avatarIds)
{
    return m_materials->loadAvatarVoices(std::move(avatarIds));
}

void VideoLaunchStore::setAvatarForAccount(quint64 tpaId, quint64 avatarId)
{
    for (Row &row : m_rows) {
        if (row.tpaId == tpaId) {
            row.prefs.avatarId = avatarId;
            m_materials->stampAvatar(row.copyId);
        }
    }
    publishRows();
}

void VideoLaunchStore::refreshAvatarLabels(quint64 tpaId)
{
    for (Row &row : m_rows) {
        if (row.tpaId == tpaId)
            row.avatarLabel = m_materials->avatarLabelFor(row.prefs);
    }
    publishRows();
}

void VideoLaunchStore::showChoice(const StepKey &, quint64 copyId, MaterialPart part, const GenPrefs &prefs)
{
    const auto index = rowIndex(copyId);
    if (!index)
        return;
    Row &row = m_rows[*index];
    row.take(part, Material{prefs, row.refState});
    if (part == MaterialPart::reference) {
        m_materials->stampReference(copyId);
        publishRows();
        return;
    }
    // Only the chosen row takes the new face and voice; the account's other
    // rows take the digital human and keep their own.
    const quint64 tpaId = row.tpaId;
    setAvatarForAccount(tpaId, prefs.avatarId);
    refreshAvatarLabels(tpaId);
}

void VideoLaunchStore::showChoiceLabel(const StepKey &, const QList<quint64> &copyIds, const RefState &state)
{
    bool labelled = false;
    for (const quint64 copyId : copyIds) {
        if (const auto index = rowIndex(copyId)) {
            m_rows[*index].refState = state;
            labelled = true;
        }
    }
    if (labelled)
        publishRows();
}

void VideoLaunchStore::restoreMaterials(const StepKey &, MaterialPart part, const QHash<quint64, Material> &materials)
{
    bool changed = false;
    for (auto it = materials.cbegin(); it != materials.cend(); ++it) {
        const auto index = rowIndex(it.key());
        if (!index)
            continue;
        Row &row = m_rows[*index];
        row.take(part, it.value());
        row.avatarLabel = m_materials->avatarLabelFor(row.prefs);
        row.included = row.included && row.isEligible();
        changed = true;
    }
    if (changed)
        publishRows();
}

bool VideoLaunchStore::referenceUnsaved(quint64 copyId) const
{
    return m_materials->referenceUnsaved(copyId);
}

bool VideoLaunchStore::prefsUnread(quint64 tpaId) const
{
    return m_materials->prefsUnread(tpaId);
}

const QHash<quint64, int> &VideoLaunchStore::avatarOrdinals() const
{
    return m_materials->avatarOrdinals();
}

const QHash<quint64, QList<AvatarVoiceAsset>> &VideoLaunchStore::avatarVoices() const
{
    return m_materials->avatarVoices();
}

// Reference preparation

void VideoLaunchStore::prepareFromLink(quint64 copyId, const QString &link)
{
    m_preparations->prepareFromLink(copyId, link);
}

void VideoLaunchStore::prepareFromBench(quint64 copyId, const QString &awemeId, const QString &title,
                                        const QString &coverURL)
{
    m_preparations->prepareFromBench(copyId, awemeId, title, coverURL);
}

void VideoLaunchStore::cancelPreparations()
{
    m_preparations->cancelAll();
}

void VideoLaunchStore::pointAtReference(const StepKey &, quint64 copyId, quint64 referenceId, std::optional<RefState> state)
{
    const auto index = rowIndex(copyId);
    if (!index)
        return;
    m_materials->stampReference(copyId);
    // The account's saved reference stays; only a save of the row (the
    // preferences sheet's) makes it the account's.
    m_materials->markReferenceUnsaved(copyId, true);
    Row &row = m_rows[*index];
    row.prefs.refMode = QStringLiteral("video");
    row.prefs.refAssetId = referenceId;
    row.prefs.sceneId = 0;
    row.prefs.sceneType = QString();
    if (state)
        row.refState = std::move(*state);
    publishRows();
}

const QHash<quint64, int> &VideoLaunchStore::prepareGeneration() const
{
    return m_preparations->generations();
}

QList<quint64> VideoLaunchStore::preparingCopyIds() const
{
    return m_preparations->runningCopyIds();
}

// Balance and submit

QCoro::Task<void> VideoLaunchStore::refreshBalance()
{
    return m_submitter->refreshBalance();
}

QCoro::Task<bool> VideoLaunchStore::refreshLiveBalance()
{
    return m_submitter->refreshLiveBalance();
}

QCoro::Task<void> VideoLaunchStore::submit(std::optional<int> limit)
{
    return m_submitter->submit(limit);
}

QCoro::Task<void> VideoLaunchStore::submitAffordable(int limit)
{
    return m_submitter->submitAffordable(limit);
}

void VideoLaunchStore::settleLostSubmit(quint64 copyId, bool outcomeRecorded)
{
    if (outcomeRecorded)
        return;
    const Row *row = findRow(copyId);
    if (row && row->submit.isSubmitting())
        setSubmitState(StepKey(), copyId, SubmitState::failed(lostSubmitText()));
}

QList<quint64> VideoLaunchStore::beginSubmit(const StepKey &, std::optional<int> limit)
{
    if (m_submitting)
        return {};
    // One creation per copy, however many rows name it.
    QList<quint64> ids;
    QSet<quint64> chosen;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.isSubmittable() && !chosen.contains(row.copyId)) {
            chosen.insert(row.copyId);
            ids.append(row.copyId);
        }
    }
    if (limit)
        ids = ids.mid(0, std::max(0, *limit));
    if (ids.isEmpty())
        return {};
    setSubmitting(true);
    setErrorMsg(std::nullopt);
    for (const quint64 copyId : std::as_const(ids))
        setSubmitState(StepKey(), copyId, SubmitState::submitting());
    return ids;
}

void VideoLaunchStore::finishSubmit(const StepKey &, const QList<quint64> &copyIds, quint64 batchId)
{
    setSubmitting(false);
    bool anyDone = false;
    bool anyShort = false;
    bool anyChecking = false;
    for (const quint64 copyId : copyIds) {
        const Row *row = findRow(copyId);
        if (!row)
            continue;
        anyDone = anyDone || row->submit.isDone();
        anyShort = anyShort || row->submit.isInsufficient();
        anyChecking = anyChecking || row->submit.isChecking();
    }
    if (anyDone) {
        m_balanceCenter->recordSpend(QStringLiteral("视频批量提交预扣(本批 ") + QString::number(copyIds.size())
                                     + QStringLiteral(" 条)"));
    }
    if (anyShort) {
        ++m_rechargePromptSeq;
        Q_EMIT rechargePromptSeqChanged();
    }
    // A row being checked may still have to go: the tab stays.
    if (submittableRows().isEmpty() && !anyChecking) {
        m_submittedBatchId = batchId;
        Q_EMIT submittedSeqChanged();
    }
}

void VideoLaunchStore::keepUnsettledIn(ChargeLedger *ledger, QSettings *earlier)
{
    m_settler->keepIn(ledger, earlier);
}

void VideoLaunchStore::setTuning(const Tuning &tuning)
{
    m_tuning = tuning;
    m_settler->tuningChanged();
}

QList<quint64> VideoLaunchStore::unsettledCopyIds() const
{
    return m_settler->copyIds();
}

void VideoLaunchStore::releaseUnverified(quint64 copyId)
{
    const auto index = rowIndex(copyId);
    if (!index || !m_rows.at(*index).submit.isUnverified())
        return;
    m_settler->forget(copyId);
    m_rows[*index].included = false;
    setSubmitState(StepKey(), copyId, SubmitState::idle());
}
