/*
 * Loads what a batch edit of several accounts needs, then writes one set of choices to the
 * accounts that qualify. load() fetches avatars, per-account preferences, reference videos and
 * scenes in that order and publishes in stages; the skip rules read the maps it leaves, and
 * apply() takes its accounts from those rules. Both runs are coroutines that take a lifetime guard
 * before their first await and test it before touching members again. Service failures stay
 * inside: a failed list becomes empty, an unread account is skipped, a failed write is counted.
 */
#include "persona/BatchPrefsStore.h"

#include "client/BoundedRun.h"
#include "client/PublishValue.h"
#include "videoservice/GenPrefsLedger.h"
#include "videoservice/VideoService.h"

#include <utility>

namespace {

// A nonzero persona mode is enough whatever the status; with the mode absent or 0, status 3 is
// required. Mode 0 with status 3 gives true, mode 0 with status 2 gives false.
bool isPersonaSettled(const TPAccount &account)
{
    return account.personaMode.value_or(0) != 0 || account.status == 3;
}

} // namespace

QString BatchPrefsStore::SceneEntry::id() const
{
    return QStringLiteral("user-") + QString::number(item.id);
}

BatchPrefsStore::BatchPrefsStore(QList<TPAccount> accounts, std::shared_ptr<VideoService> video, QObject *parent)
    : QObject(parent)
    , m_accounts(std::move(accounts))
    , m_video(std::move(video))
{
}

BatchPrefsStore::~BatchPrefsStore()
{
    // Ended while the members still exist, so that a suspended load or apply finds its guard false
    // when it resumes and returns without reading them.
    m_lifetime.end();
}

// Changing a choice during an apply does not alter that run, which took its plan at the start; the
// new value counts from the next apply.
void BatchPrefsStore::setAvatarChoice(AvatarChoice choice)
{
    publishValue(this, &BatchPrefsStore::changed, m_avatarChoice, choice);
}

void BatchPrefsStore::setRefChoice(RefChoice choice)
{
    publishValue(this, &BatchPrefsStore::changed, m_refChoice, choice);
}

// The id is not checked against the ready list: chosenAvatar() is empty for an id that is not in
// it. load() fills this field only while it is empty, so a choice set earlier survives a reload.
void BatchPrefsStore::setChosenAvatarId(std::optional<quint64> id)
{
    publishValue(this, &BatchPrefsStore::changed, m_chosenAvatarId, id);
}

void BatchPrefsStore::setChosenRefVideoId(std::optional<quint64> id)
{
    publishValue(this, &BatchPrefsStore::changed, m_chosenRefVideoId, id);
}

void BatchPrefsStore::setSelectedSceneKey(std::optional<QString> key)
{
    publishValue(this, &BatchPrefsStore::changed, m_selectedSceneKey, std::move(key));
}

std::optional<AvatarItem> BatchPrefsStore::chosenAvatar() const
{
    // With nothing chosen the test fails for every entry and the loop falls through to the empty
    // result; the two lookups below work the same way.
    for (const auto &avatar : m_readyAvatars) {
        if (m_chosenAvatarId && avatar.id == *m_chosenAvatarId)
            return avatar;
    }
    return std::nullopt;
}

std::optional<RefItem> BatchPrefsStore::selectedRefVideo() const
{
    for (const auto &ref : m_refVideos) {
        if (m_chosenRefVideoId && ref.id == *m_chosenRefVideoId)
            return ref;
    }
    return std::nullopt;
}

std::optional<BatchPrefsStore::SceneEntry> BatchPrefsStore::selectedScene() const
{
    for (const auto &scene : m_scenes) {
        // Keys are compared as text: a scene with id 12 matches "user-12", not "12".
        if (m_selectedSceneKey && scene.id() == *m_selectedSceneKey)
            return scene;
    }
    return std::nullopt;
}

// An account passes when its preferences were read, it resolves to a nonzero avatar, that avatar
// has status 4, and its persona is settled. Until load() has stored the account reads, the avatar
// lookup gives 0 and every account counts as skipped.
bool BatchPrefsStore::isSkipped(const TPAccount &account) const
{
    if (m_prefsFetchFailed.contains(account.id))
        return true;
    const quint64 avatarId = m_resolvedAvatarId.value(account.id, 0);
    if (avatarId == 0)
        return true;
    // An avatar id absent from the map counts as not ready. After a failed avatar list the map is
    // empty, so all accounts are skipped.
    const auto status = m_avatarStatusById.constFind(avatarId);
    if (status == m_avatarStatusById.constEnd() || *status != 4)
        return true;
    return !isPersonaSettled(account);
}

QList<TPAccount> BatchPrefsStore::skippedAccounts() const
{
    QList<TPAccount> skipped;
    for (const auto &account : m_accounts) {
        if (isSkipped(account))
            skipped.append(account);
    }
    return skipped;
}

QList<TPAccount> BatchPrefsStore::eligibleAccounts() const
{
    QList<TPAccount> eligible;
    for (const auto &account : m_accounts) {
        if (!isSkipped(account))
            eligible.append(account);
    }
    return eligible;
}

// Expects an account that isSkipped() rejected and tests in the same order. Once the preferences
// are read and the avatar has status 4, the persona is the one cause left, so it is named without
// being tested. Avatar 7 at status 4 gives "人设未定"; avatar 0, or 7 at status 2, gives "数字人未就绪".
QString BatchPrefsStore::skipReason(const TPAccount &account) const
{
    if (m_prefsFetchFailed.contains(account.id))
        return GenPrefsLedger::unreadRecordText();
    const quint64 avatarId = m_resolvedAvatarId.value(account.id, 0);
    // The default of -1 keeps an avatar missing from the map from passing as status 4.
    if (avatarId != 0 && m_avatarStatusById.value(avatarId, -1) == 4)
        return QStringLiteral("人设未定");
    return QStringLiteral("数字人未就绪");
}

// Empty when nobody is skipped, so the caller can hide the banner. Accounts A without an avatar
// and B without a persona give "2 个号会被跳过:A(数字人未就绪)、B(人设未定)" and the closing advice.
std::optional<QString> BatchPrefsStore::skipLine() const
{
    const auto skipped = skippedAccounts();
    if (skipped.isEmpty())
        return std::nullopt;
    QStringList entries;
    for (const auto &account : skipped)
        entries.append(account.nickname + QLatin1Char('(') + skipReason(account) + QLatin1Char(')'));
    return QString::number(skipped.size()) + QStringLiteral(" 个号会被跳过:") + entries.join(QStringLiteral("、"))
        + QStringLiteral("。配齐后再单独给它们设。");
}

QCoro::Task<void> BatchPrefsStore::load()
{
    // m_loading starts out true, before any load, so it cannot tell a running load from one not
    // yet begun; m_loadRunning does.
    if (m_loadRunning)
        co_return;
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    m_loadRunning = true;
    m_loading = true;
    Q_EMIT changed();
    // An empty selection ends here with the flags cleared. The history request further down takes
    // m_accounts.first(), which needs at least one account.
    if (m_accounts.isEmpty()) {
        m_loading = false;
        m_loadRunning = false;
        Q_EMIT changed();
        co_return;
    }

    QList<AvatarItem> avatars;
    try {
        avatars = co_await m_video->listAvatars(token);
    } catch (...) {
        avatars.clear();
    }
    // On this path the store is gone, so the running flags are left alone; the same holds for the
    // guard checks below.
    if (!alive)
        co_return;
    QList<AvatarItem> ready;
    QHash<quint64, qint64> statuses;
    for (const auto &avatar : std::as_const(avatars)) {
        if (avatar.status == 4)
            ready.append(avatar);
        // For an id listed twice the first status is kept: 4 followed by 2 stays 4.
        if (!statuses.contains(avatar.id))
            statuses.insert(avatar.id, avatar.status);
    }
    m_readyAvatars = ready;
    m_avatarStatusById = statuses;
    Q_EMIT changed();

    // Every account, at most 4 at once, results in completion order.
    QList<quint64> ids;
    for (const auto &account : std::as_const(m_accounts))
        ids.append(account.id);
    // Held by shared pointer because the reader tasks append to it. They interleave on the main
    // thread, so the list needs no lock.
    auto reads = std::make_shared<QList<AccountRead>>();
    auto readOne = [this, alive, reads](quint64 id) -> QCoro::Task<void> {
        // A read whose turn comes after the store has gone must stop here, since readAccount()
        // starts by using members.
        if (!alive)
            co_return;
        const AccountRead read = co_await readAccount(id);
        reads->append(read);
    };
    co_await runBounded(ids, concurrency, token, readOne);
    if (!alive)
        co_return;
    QHash<quint64, GenPrefs> prefs;
    QHash<quint64, quint64> resolved;
    QSet<quint64> failed;
    for (const auto &read : std::as_const(*reads)) {
        // An account without preferences goes into the failed set and into neither map. With
        // accounts 1, 2 and 3 where 2 fails, the maps hold 1 and 3 and the set holds 2.
        if (!read.prefs) {
            failed.insert(read.id);
            continue;
        }
        prefs.insert(read.id, *read.prefs);
        resolved.insert(read.id, read.avatarId);
    }
    // The three are replaced together with no await between them, so isSkipped() cannot see new
    // preferences beside old failures.
    m_prefsByAccount = prefs;
    m_resolvedAvatarId = resolved;
    m_prefsFetchFailed = failed;
    Q_EMIT changed();

    QList<RefItem> history;
    try {
        // The history is that of the first selected account; its videos are offered for the whole
        // selection.
        history = co_await m_video->listReferenceHistory(m_accounts.first().id, token);
    } catch (...) {
        history.clear();
    }
    if (!alive)
        co_return;
    m_refVideos.clear();
    for (const auto &ref : std::as_const(history)) {
        // Only status 1 is offered, the status refVideoOptionCaption() describes as ready.
        if (ref.status == 1)
            m_refVideos.append(ref);
    }
    Q_EMIT changed();

    QList<SceneItem> userScenes;
    try {
        const ScenePage page = co_await m_video->listScenes(0, token);
        userScenes = page.user;
    } catch (...) {
        userScenes.clear();
    }
    if (!alive)
        co_return;
    m_scenes.clear();
    for (const auto &scene : std::as_const(userScenes))
        m_scenes.append(SceneEntry{scene});

    // Defaults are filled in after all lists have arrived and only where nothing is chosen: a
    // chosen avatar 9 stays even if the list now starts with 5. The fields are set directly
    // because the changed() below announces them together with the end of loading.
    if (!m_chosenAvatarId && !m_readyAvatars.isEmpty())
        m_chosenAvatarId = m_readyAvatars.first().id;
    if (!m_chosenRefVideoId && !m_refVideos.isEmpty())
        m_chosenRefVideoId = m_refVideos.first().id;
    if (!m_selectedSceneKey && !m_scenes.isEmpty())
        m_selectedSceneKey = m_scenes.first().id();
    m_loading = false;
    m_loadRunning = false;
    Q_EMIT changed();
}

// The two requests fail differently. If the preferences cannot be read, prefs stays empty and the
// account is reported as unread; if only the default avatar cannot be read, prefs is kept with
// avatar 0 and the account is reported as having no ready avatar.
QCoro::Task<BatchPrefsStore::AccountRead> BatchPrefsStore::readAccount(quint64 id)
{
    // Service and token are copied to locals, so nothing after the first await depends on the
    // store still existing.
    const auto video = m_video;
    const CancelToken token = m_lifetime.token();
    AccountRead read;
    read.id = id;
    // Taken before the request goes out; taken after it, a save made while the read was under way
    // would not be recognised as newer.
    const quint64 mark = video->prefsLedger().readMark();
    try {
        read.prefs = co_await video->fetchGenPrefs(id, token);
    } catch (...) {
        co_return read;
    }
    // What was saved through this service since the read began is newer.
    const unsigned parts = GenPrefsLedger::look | GenPrefsLedger::reference
        | (read.prefs->avatarId != 0 ? GenPrefsLedger::defaultAvatar : 0u);
    // A read with avatarId 0 leaves the defaultAvatar part out, so it is not noted as an answer
    // about the default avatar.
    read.prefs = video->prefsLedger().noteRead(id, *read.prefs, mark, parts);
    read.avatarId = read.prefs->avatarId;
    // An avatar in the preferences wins and saves the second request: 7 is returned as it is, 0
    // leads to the lookup below.
    if (read.avatarId != 0)
        co_return read;
    try {
        read.avatarId = co_await video->fetchAccountDefaultAvatar(id, token);
    } catch (...) {
        read.avatarId = 0;
    }
    co_return read;
}

QCoro::Task<void> BatchPrefsStore::apply()
{
    if (m_applying)
        co_return;
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    m_applying = true;
    // Cleared at the start so that the previous outcome is not shown while this run is writing.
    m_resultLine.reset();
    Q_EMIT changed();

    // One set of choices for the whole run, taken now with the ids.
    WritePlan plan;
    // A part left unset is not written. With the avatar policy "own" and reference video 31, the
    // plan holds refVideoId 31 alone; an id of 0 counts as no choice.
    if (m_avatarChoice == AvatarChoice::unified && m_chosenAvatarId.value_or(0) != 0)
        plan.avatarId = m_chosenAvatarId;
    if (m_refChoice == RefChoice::video && m_chosenRefVideoId.value_or(0) != 0)
        plan.refVideoId = m_chosenRefVideoId;
    // The scene is resolved to its item now. A key that matches no loaded scene leaves the part
    // unset, as RefChoice::keep does.
    if (m_refChoice == RefChoice::scene) {
        if (const auto scene = selectedScene())
            plan.scene = scene->item;
    }
    QList<quint64> ids;
    QHash<quint64, GenPrefs> prefs;
    // The preferences are copied with the ids, so a load finishing during the run cannot change
    // what is written.
    for (const auto &account : eligibleAccounts()) {
        ids.append(account.id);
        prefs.insert(account.id, m_prefsByAccount.value(account.id));
    }

    auto done = std::make_shared<QList<quint64>>();
    auto failed = std::make_shared<QList<quint64>>();
    auto writeOne = [this, alive, plan, prefs, done, failed](quint64 id) -> QCoro::Task<void> {
        if (!alive)
            co_return;
        const bool ok = co_await writeAccount(id, prefs.value(id), plan);
        (ok ? done : failed)->append(id);
    };
    co_await runBounded(ids, concurrency, token, writeOne);
    if (!alive)
        co_return;
    QStringList failedNames;
    // Failures are in completion order, so the names may not follow the order of the selection.
    for (const quint64 id : std::as_const(*failed)) {
        for (const auto &account : std::as_const(m_accounts)) {
            if (account.id == id) {
                failedNames.append(account.nickname);
                break;
            }
        }
    }
    // Count, line and flag are all set before the signal, so a listener that sees applying() turn
    // false reads the outcome of this run.
    m_lastFailedCount = int(failed->size());
    // Skipped accounts are counted now, not at the start. Three written, one failed and one
    // skipped give "成 3 败 1 跳过 1", followed by the failed name in brackets.
    QString line = QStringLiteral("成 ") + QString::number(done->size()) + QStringLiteral(" 败 ") + QString::number(failed->size())
        + QStringLiteral(" 跳过 ") + QString::number(skippedAccounts().size());
    if (!failedNames.isEmpty())
        line += QStringLiteral("(失败:") + failedNames.join(QStringLiteral("、")) + QLatin1Char(')');
    m_resultLine = line;
    m_applying = false;
    Q_EMIT changed();
}

// Reports failure as false instead of throwing, so one account's error does not end the batch.
QCoro::Task<bool> BatchPrefsStore::writeAccount(quint64 id, GenPrefs prefs, WritePlan plan)
{
    const auto video = m_video;
    const CancelToken token = m_lifetime.token();
    // Only the parts the plan sets are this write's; the others come from the
    // account's newest known record (prefs as read stands in for a part never
    // known), and the write waits for the account's earlier saves.
    GenPrefsLedger::Change change;
    change.values = prefs;
    // A new avatar resets the face and voice asset ids to 0, so the account's earlier picks do not
    // stay behind beside an avatar they were not made for.
    if (plan.avatarId) {
        change.parts |= GenPrefsLedger::defaultAvatar | GenPrefsLedger::look;
        change.setDefaultAvatar = true;
        change.values.avatarId = *plan.avatarId;
        change.values.faceAssetId = 0;
        change.values.voiceAssetId = 0;
    }
    // All four reference fields are set, so nothing of the other mode remains. Video 31 gives
    // "video", 31, 0 and an empty type; scene 12 gives "scene", 0, 12 and "user". plan.scene is
    // dereferenced only when there is no video, where the condition guarantees it.
    if (plan.refVideoId || plan.scene) {
        change.parts |= GenPrefsLedger::reference;
        change.values.refMode = plan.refVideoId ? QStringLiteral("video") : QStringLiteral("scene");
        change.values.refAssetId = plan.refVideoId.value_or(0);
        change.values.sceneId = plan.refVideoId ? 0 : plan.scene->id;
        change.values.sceneType = plan.refVideoId ? QString() : QStringLiteral("user");
    }
    try {
        co_await GenPrefsLedger::save(video, id, std::move(change), std::move(prefs), token);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QString avatarOptionTitle(const AvatarItem &avatar)
{
    const QString name = avatar.name.trimmed();
    return name.isEmpty() ? QStringLiteral("数字人 ") + QString::number(avatar.id) : name;
}

// Status 4 with five faces, two voices and no triview asset gives "已就绪 · 形象 5 张 + 2 段声音". With a
// triview asset the face count is replaced by fixed wording.
QString avatarOptionCaption(const AvatarItem &avatar)
{
    QString caption = avatar.status == 4 ? QStringLiteral("已就绪") : QStringLiteral("准备中");
    caption += QStringLiteral(" · ");
    if (avatar.triviewAssetId.isEmpty())
        caption += QStringLiteral("形象 ") + QString::number(avatar.faceCount) + QStringLiteral(" 张");
    else
        caption += QStringLiteral("人脸三张");
    return caption + QStringLiteral(" + ") + QString::number(avatar.voiceCount) + QStringLiteral(" 段声音");
}

QString refVideoOptionTitle(const RefItem &ref)
{
    if (ref.title && !ref.title->isEmpty())
        return *ref.title;
    return QStringLiteral("参考视频 ") + QString::number(ref.id);
}

QString refVideoOptionCaption(const RefItem &ref)
{
    QString caption = ref.status == 1 ? QStringLiteral("已预热就绪") : QStringLiteral("素材准备中");
    // Any non-empty orientation other than "portrait" is captioned as landscape; an absent or
    // empty one adds nothing.
    if (ref.orientation && !ref.orientation->isEmpty())
        caption += QStringLiteral(" · ") + (*ref.orientation == QLatin1String("portrait") ? QStringLiteral("竖版") : QStringLiteral("横版"));
    return caption;
}

QString sceneOptionTitle(const SceneItem &scene)
{
    if (scene.name && !scene.name->isEmpty())
        return *scene.name;
    return QStringLiteral("场景 ") + QString::number(scene.id);
}

// Clears the top bit before the cast: 2^63 + 5 gives 5, and a smaller id comes back unchanged.
qint64 thumbnailSeed(quint64 id)
{
    return qint64(id & ((quint64(1) << 63) - 1));
}
