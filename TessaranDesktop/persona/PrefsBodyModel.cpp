/*
 * Drives the editor of one account's generation defaults through a launch store loaded with that
 * single account. The displayed texts are worked out on demand from the store's first row and the
 * loaded avatar and voice lists, and changed() tells the view to read them again. start() runs its
 * reads in sequence, voices last, because they depend on the row's avatar. Pickers receive a
 * reference to the row, and save() passes the row's values on to the account's line of saves. Each
 * coroutine takes a lifetime guard before it first waits and checks it before using members again.
 */
#include "persona/PrefsBodyModel.h"

#include "client/APIError.h"
#include "client/SessionPeriod.h"
#include "client/SessionPeriodToken.h"
#include "client/Spawn.h"
#include "persona/PrefsPlaceholderCopywriting.h"
#include "pickers/VoiceResolve.h"
#include "videoservice/VideoService.h"

namespace {

const QString kUnset = QStringLiteral("未设默认");

} // namespace

PrefsBodyModel::PrefsBodyModel(TPAccount account, std::shared_ptr<VideoService> video, Clock *clock,
                               BalanceCenter &balance, std::function<void()> onSaved, QObject *parent)
    : QObject(parent)
    , m_onSaved(std::move(onSaved))
    , m_account(std::move(account))
    , m_video(std::move(video))
    , m_store(std::make_unique<VideoLaunchStore>(
          m_video, std::make_shared<PrefsPlaceholderCopywriting>(m_account.id, m_account.nickname), clock, balance))
{
    // The view connects to this model alone, so the store's own changes are passed on as
    // changed().
    for (auto signal : {&VideoLaunchStore::rowsChanged, &VideoLaunchStore::loadingChanged, &VideoLaunchStore::errorMsgChanged})
        connect(m_store.get(), signal, this, &PrefsBodyModel::changed);
}

PrefsBodyModel::~PrefsBodyModel()
{
    // Ended before the members go, so a coroutine resuming later finds its guard false and leaves
    // them alone.
    m_lifetime.end();
}

std::optional<VideoLaunchStore::Row> PrefsBodyModel::row() const
{
    // There is no row until the store has loaded one, so callers must handle nullopt. The row is
    // returned as a copy and stays usable across a reload.
    if (m_store->rows().isEmpty())
        return std::nullopt;
    return m_store->rows().first();
}

GenPrefs PrefsBodyModel::prefs() const
{
    const auto first = row();
    return first ? first->prefs : GenPrefs();
}

std::optional<VideoRowRef> PrefsBodyModel::rowRef() const
{
    const auto first = row();
    if (!first)
        return std::nullopt;
    return VideoRowRef::of(*first);
}

QString PrefsBodyModel::avatarTitleFor(const GenPrefs &prefs, const QList<AvatarItem> &avatars)
{
    if (prefs.avatarId == 0)
        return QStringLiteral("还没选数字人");
    for (const auto &avatar : avatars) {
        if (avatar.id == prefs.avatarId)
            return avatar.name;
    }
    // A chosen id that the list lacks, as before the list arrives or after its read failed, is
    // still shown: id 57 gives 数字人 57.
    return QStringLiteral("数字人 ") + QString::number(prefs.avatarId);
}

std::optional<QString> PrefsBodyModel::avatarStatusFor(const GenPrefs &prefs, const QList<AvatarItem> &avatars)
{
    if (prefs.avatarId == 0)
        return std::nullopt;
    for (const auto &avatar : avatars) {
        if (avatar.id == prefs.avatarId)
            return QStringLiteral("· ") + (avatar.status == 4 ? QStringLiteral("就绪") : QStringLiteral("准备中"));
    }
    // PrefsBody takes a missing status as its sign that the avatar is not in the list, so a listed
    // avatar must keep giving one.
    return std::nullopt;
}

QString PrefsBodyModel::faceLabelFor(const GenPrefs &prefs, const QList<AvatarItem> &avatars)
{
    if (prefs.avatarId == 0)
        return kUnset;
    // The number is the avatar's place in the list, not its id: the third entry reads 形象3.
    for (int i = 0; i < avatars.size(); ++i) {
        if (avatars.at(i).id == prefs.avatarId)
            return QStringLiteral("形象") + QString::number(i + 1);
    }
    return QStringLiteral("形象1");
}

QString PrefsBodyModel::voiceLabelFor(const GenPrefs &prefs, const QList<AvatarVoiceAsset> &voices,
                                      const QString &avatarLabel)
{
    if (prefs.avatarId == 0)
        return kUnset;
    if (!voices.isEmpty()) {
        // The resolved id is searched for, not the stored one; a result of 0 skips the loop and
        // leaves the answer to the avatar label.
        const quint64 id = resolveVoiceId(voices, prefs.voiceAssetId);
        for (int i = 0; id != 0 && i < voices.size(); ++i) {
            if (voices.at(i).id == id)
                return QStringLiteral("声音") + QString::number(i + 1);
        }
    }
    // With no voice matched, the row's avatar label may still name one as its second part: "A ·
    // 声音2" gives 声音2, while a label with one or three parts gives the dash.
    const QStringList parts = avatarLabel.split(QStringLiteral(" · "));
    if (parts.size() == 2 && parts.at(1).startsWith(QStringLiteral("声音")))
        return parts.at(1);
    return QStringLiteral("—");
}

QString PrefsBodyModel::refStatusFor(const std::optional<VideoLaunchStore::Row> &row)
{
    // Shared by a missing row and by a reference that is neither ready nor preparing.
    const QString unset = QStringLiteral("还没设 · 批量发起会被拦下");
    if (!row)
        return unset;
    if (row->refState.isReady())
        return row->refState.text();
    if (row->refState.isPreparing())
        return QStringLiteral("素材预热中 · 通常 2 分钟内");
    return unset;
}

QString PrefsBodyModel::avatarTitle() const
{
    return avatarTitleFor(prefs(), m_avatars);
}

std::optional<QString> PrefsBodyModel::avatarStatus() const
{
    return avatarStatusFor(prefs(), m_avatars);
}

QString PrefsBodyModel::faceLabel() const
{
    return faceLabelFor(prefs(), m_avatars);
}

QString PrefsBodyModel::voiceLabel() const
{
    const auto first = row();
    return voiceLabelFor(prefs(), m_voices, first ? first->avatarLabel : QString());
}

QString PrefsBodyModel::refStatus() const
{
    return refStatusFor(row());
}

PrefsBodyModel::RefKind PrefsBodyModel::refKind() const
{
    // The kind follows the row's preferences while refStatus() follows its reference state, so the
    // two can disagree.
    return AccountPrefsStore::refKind(prefs());
}

void PrefsBodyModel::start()
{
    // The flag is not cleared again, so one model loads its lists through here once.
    if (m_started)
        return;
    m_started = true;
    spawn(runLoad(), "PrefsBody.load");
}

QCoro::Task<void> PrefsBodyModel::runLoad()
{
    const auto alive = m_lifetime.guard();
    // A local in the coroutine frame, so the list lives through the whole reload however it is
    // taken.
    const QList<TPAccount> accounts{m_account};
    co_await m_store->reload(accounts);
    if (!alive)
        co_return;
    // What the editor shows is not the account's record: say so (a save
    // reads the record again first).
    if (m_store->prefsUnread(m_account.id) && !m_saving) {
        // Left out during a save, which cleared the line when it began and reports its own
        // outcome.
        m_errorLine = GenPrefsLedger::unreadRecordText();
        Q_EMIT changed();
    }
    QList<AvatarItem> avatars;
    try {
        avatars = co_await m_video->listAvatars(m_lifetime.token());
    } catch (...) {
        // A failed read is not reported: the list stays empty and the texts use their fallbacks.
        avatars.clear();
    }
    if (!alive)
        co_return;
    m_avatars = avatars;
    Q_EMIT changed();
    // Runs even when the avatar list could not be read, as it needs only the row's avatar id.
    co_await loadVoices();
}

void PrefsBodyModel::reloadVoices()
{
    spawn(loadVoices(), "PrefsBody.voices");
}

QCoro::Task<void> PrefsBodyModel::loadVoices()
{
    const auto alive = m_lifetime.guard();
    const quint64 ticket = ++m_voiceReadsStarted;
    const quint64 avatarId = prefs().avatarId;
    QList<AvatarVoiceAsset> voices;
    // Without an avatar nothing is fetched, and the empty list replaces the voices of the former
    // one. A failed read empties it too.
    if (avatarId != 0) {
        try {
            const AvatarDetail detail = co_await m_video->fetchAvatarDetail(avatarId, m_lifetime.token());
            voices = detail.voices;
        } catch (...) {
            voices.clear();
        }
    }
    // Tickets follow the order of starting: when read 2 has applied, a late read 1 is dropped
    // because 1 < 2; when read 1 answers first, both apply in turn.
    if (!alive || ticket < m_voiceReadApplied)
        co_return;
    m_voiceReadApplied = ticket;
    if (voices != m_voices) {
        m_voices = voices;
        Q_EMIT changed();
    }
}

void PrefsBodyModel::openAvatarPicker()
{
    if (const auto ref = rowRef()) {
        m_avatarTarget = ref;
        Q_EMIT targetsChanged();
    }
}

void PrefsBodyModel::openRefPicker()
{
    if (const auto ref = rowRef()) {
        m_refTarget = ref;
        Q_EMIT targetsChanged();
    }
}

void PrefsBodyModel::openVoicePicker()
{
    if (const auto ref = rowRef()) {
        m_voiceTarget = ref;
        Q_EMIT targetsChanged();
    }
}

void PrefsBodyModel::clearAvatarTarget()
{
    // No signal is needed, since targetsChanged() serves only to open pickers.
    m_avatarTarget.reset();
}

void PrefsBodyModel::clearRefTarget()
{
    m_refTarget.reset();
}

void PrefsBodyModel::clearVoiceTarget()
{
    m_voiceTarget.reset();
}

void PrefsBodyModel::cancel()
{
    Q_EMIT cancelled();
}

void PrefsBodyModel::save()
{
    if (m_saving)
        return;
    const auto first = row();
    // prefs() would answer with blank defaults here; refusing keeps those from being saved over
    // the account's record.
    if (!first) {
        m_errorLine = QStringLiteral("这个号的素材没读到,先关掉重开一次再保存");
        Q_EMIT changed();
        return;
    }
    m_saving = true;
    m_errorLine.reset();
    Q_EMIT changed();
    // The pickers saved each choice as it was made; what the row shows
    // unsaved (a prepared reference, a reference whose save failed) is this
    // save's choice. The rest comes from the account's newest known record,
    // so a choice saved elsewhere since this editor read is not put back.
    GenPrefsLedger::Change change;
    change.values = first->prefs;
    change.setDefaultAvatar = true;
    if (m_store->referenceUnsaved(first->copyId))
        change.parts = GenPrefsLedger::reference;
    spawn(runSave(change, first->prefs), "PrefsBody.save");
}

QCoro::Task<void> PrefsBodyModel::runSave(GenPrefsLedger::Change change, GenPrefs shown)
{
    // Everything this run needs after the editor is gone is copied first.
    // The save outlives the editor, not its sign-in period: the period's
    // end cancels it, on the wire or waiting for its turn.
    const auto alive = m_lifetime.guard();
    const auto video = m_video;
    const quint64 tpaId = m_account.id;
    const auto onSavedCopy = m_onSaved;
    // Kept to tell, after the wait, whether the same sign-in period is still running.
    const SessionPeriod::Number period = SessionPeriod::current();
    const CancelToken periodToken = SessionPeriod::token();
    std::exception_ptr failure;
    try {
        // In the account's line of saves, after the choices made before.
        co_await GenPrefsLedger::save(video, tpaId, std::move(change), std::move(shown), periodToken);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool ok = !failure;
    if (alive) {
        m_saving = false;
        // A refusal gets the unread-record text, another failure the retry text, and a
        // cancellation none.
        if (GenPrefsLedger::isRefusal(failure))
            m_errorLine = GenPrefsLedger::unreadRecordText();
        else if (failure && !isCancellation(failure))
            m_errorLine = QStringLiteral("偏好保存失败,请稍后重试");
        Q_EMIT changed();
    }
    // Comes last and uses the copy, because the callback may close the sheet that owns this model;
    // no member may be touched after it.
    if (ok && onSavedCopy && SessionPeriod::current() == period)
        onSavedCopy();
}
