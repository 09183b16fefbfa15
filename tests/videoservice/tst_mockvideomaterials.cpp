/*
 * Checks how the scripted video service keeps an avatar's outfits, three-view sets and voices, and
 * the user's scenes, all without real files or real time. A test builds a service on the fake
 * clock, awaits calls one after another, then compares both the answers and the state the service
 * holds. Refusals are compared as a code plus the exact text. New ids come from separate runs
 * (6101 for scenes, 7101 for sets, 7201 for voices, 7301 for outfits), so the expected numbers
 * depend on the order of calls within a test. Adding or moving an upload shifts the ids after it.
 */
#include "MockVideoSupport.h"

#include "support/Settle.h"
#include "support/TestMain.h"

#include <QTest>

using namespace MockVideoTest;

namespace {

// These texts are compared character by character with what the service answers. In the tests
// below the avatar, verification and liveness texts come with code 4003, the outfit, set and voice
// length texts with code 1000.
const QString kNoAvatar = QStringLiteral("AVATAR_NOT_FOUND");
const QString kNoOutfit = QStringLiteral("服装套不存在或无权");
const QString kNoSet = QStringLiteral("三视图套装不存在或无权");
const QString kVerify = QStringLiteral("请先完成真人认证");
const QString kLiveness = QStringLiteral("数字人尚未完成活体认证,无法上传三视图");
const QString kVoiceLength = QStringLiteral("录音时长必须 5-15 秒(火山生视频要求音色 ≤15 秒)");

// Hands out a reference rather than a copy, so look the avatar up again after a call that may
// replace or reorder the list.
const MockVideoService::MockAvatarState &avatar(const MockVideoService &s, quint64 id)
{
    for (const auto &a : s.mockAvatars()) {
        if (a.id == id)
            return a;
    }
    // There is no avatar to refer to for an unknown id, so the whole run is aborted instead of one
    // test failing.
    qFatal("no avatar %llu", qulonglong(id));
}

// Keeps the order of the list, so a comparison checks the sorting as well as the members.
QList<quint64> outfitIds(const QList<AvatarOutfit> &outfits)
{
    QList<quint64> ids;
    for (const AvatarOutfit &o : outfits)
        ids.append(o.id);
    return ids;
}

QList<quint64> setIds(const QList<TriviewSet> &sets)
{
    QList<quint64> ids;
    for (const TriviewSet &s : sets)
        ids.append(s.id);
    return ids;
}

QList<quint64> sceneIds(const QList<SceneItem> &scenes)
{
    QList<quint64> ids;
    for (const SceneItem &s : scenes)
        ids.append(s.id);
    return ids;
}

// Returns a copy, which lets callers pass the list of a temporary page and still read the result.
// An unknown id gives nullopt, so use -> only where the scene is known to exist.
std::optional<SceneItem> scene(const QList<SceneItem> &scenes, quint64 id)
{
    for (const SceneItem &s : scenes) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

// Nothing exists at this path, yet uploads given it succeed. One path serves for outfits, voices,
// scenes and all three photos of a set.
const QString kFile = QStringLiteral("/nonexistent/never-read.jpg");

} // namespace

// A slot with a _data partner runs once for each row, and init() and cleanup() surround every such
// run, so rows share neither clock nor service.
class TestMockVideoMaterials : public QObject
{
    Q_OBJECT

private:
    // Services made in a test read their time from this object, so it has to outlive the work they
    // have pending.
    std::unique_ptr<FakeClock> clock;

    // A second call within one test gives another service with untouched sample data and its own
    // id runs, on the same clock.
    std::shared_ptr<MockVideoService> service() { return make(*clock); }

    // Sample avatar 11 with its status, group id and face fields replaced.
    std::shared_ptr<MockVideoService> withAvatar(qint64 status, const QString &volcGroupId, const QString &faceURL = {})
    {
        // The list is edited as a copy and takes effect only once setMockAvatars() hands it back.
        // The sample avatars 11 to 15 sit at indexes 0 to 4.
        auto s = service();
        auto avatars = s->mockAvatars();
        avatars[0].status = status;
        avatars[0].volcGroupId = volcGroupId;
        avatars[0].faceURL = faceURL;
        s->setMockAvatars(avatars);
        return s;
    }

private Q_SLOTS:
    // A new clock for each run keeps one test's advances from shifting the creation times another
    // one expects.
    void init() { clock = std::make_unique<FakeClock>(); }

    void cleanup()
    {
        // Pending work has to finish while the clock still exists; resetting the clock first would
        // leave that work with a dangling one.
        Settle::runPending();
        clock.reset();
    }

    void outfitsAddedInOrder()
    {
        // Avatar 11 starts without outfits, so the first one added becomes the default and its
        // picture is copied to the avatar.
        const auto s = service();
        AvatarOutfitUploadResult first = await(s->addOutfit(11, kFile, QString()));
        QCOMPARE(first.id, 7301u);
        // An empty name is replaced by a numbered one, counting the new outfit: the first is 1,
        // the next 2.
        QCOMPARE(first.name, QStringLiteral("套 1"));
        QVERIFY(first.isDefault);
        QCOMPARE(first.fullbodyURL, MockVideoService::sampleMediaURL(QStringLiteral("/outfit/11-7301.jpg")));
        QCOMPARE(avatar(*s, 11).fullbodyURL, first.fullbodyURL);
        QCOMPARE(avatar(*s, 11).outfits.at(0).fullbodyAssetId, QStringLiteral("mock-outfit-asset-7301"));
        // The creation time is the fake clock's starting time, since nothing has advanced it yet.
        QCOMPARE(avatar(*s, 11).outfits.at(0).createdAt, QStringLiteral("2024-01-01 12:00:00"));

        AvatarOutfitUploadResult second = await(s->addOutfit(11, kFile, QString()));
        QCOMPARE(second.name, QStringLiteral("套 2"));
        QVERIFY(!second.isDefault);
        QCOMPARE(avatar(*s, 11).fullbodyURL, first.fullbodyURL);
        // A given name is kept with its blanks, unlike the name in a scene rename, which is
        // trimmed.
        QCOMPARE(await(s->addOutfit(11, kFile, QStringLiteral(" 夏装 "))).name, QStringLiteral(" 夏装 "));

        // Default first, then the highest ids; the detail agrees.
        QCOMPARE(outfitIds(await(s->listOutfits(11))), QList<quint64>({7301, 7303, 7302}));
        // The answer is the id of the new default. 7302 moves to the front and the other two stay
        // in descending order, 7303 before 7301.
        QCOMPARE(await(s->setDefaultOutfit(11, 7302)), 7302u);
        QCOMPARE(outfitIds(await(s->listOutfits(11))), QList<quint64>({7302, 7303, 7301}));
        const AvatarDetail detail = await(s->fetchAvatarDetail(11));
        QCOMPARE(outfitIds(detail.outfits), QList<quint64>({7302, 7303, 7301}));
        QCOMPARE(detail.avatar.fullbodyURL, std::optional(MockVideoService::sampleMediaURL(QStringLiteral("/outfit/11-7302.jpg"))));
        // Other avatars are untouched.
        QVERIFY(await(s->listOutfits(12)).isEmpty());
        // Without an outfit the detail carries an empty URL, which is a present value and not
        // nullopt.
        QCOMPARE(await(s->fetchAvatarDetail(12)).avatar.fullbodyURL, std::optional(QString()));
    }

    void outfitLimitCountsUsableOutfits()
    {
        // Avatar 12 gets outfits 7301 to 7305, which fills the limit of five, so the sixth call is
        // refused.
        const auto s = service();
        for (int i = 0; i < 5; ++i)
            await(s->addOutfit(12, kFile, QString()));
        const QString limit = QStringLiteral("OUTFIT_LIMIT_REACHED:已达 5 套上限 · 请先删除旧的");
        QCOMPARE(refusalOf(s->addOutfit(12, kFile, QString())), std::optional(refusal(1000, limit)));
        // An outfit without a photo does not count.
        auto avatars = s->mockAvatars();
        // Index 4 is the fifth outfit, 7305. Clearing its URL leaves four usable ones.
        avatars[1].outfits[4].fullbodyURL.clear();
        s->setMockAvatars(avatars);
        const AvatarOutfitUploadResult added = await(s->addOutfit(12, kFile, QString()));
        // The number in the name also counts usable outfits only: four plus the new one gives 5,
        // although six are stored. The list below leaves 7305 out in the same way.
        QCOMPARE(added.name, QStringLiteral("套 5"));
        QCOMPARE(await(s->listOutfits(12)).size(), 5);
        // An outfit without a photo cannot become the default, but it can still be deleted. The
        // answer 0 says that no default was passed on.
        QCOMPARE(refusalOf(s->setDefaultOutfit(12, 7305)), std::optional(refusal(1000, kNoOutfit)));
        QCOMPARE(await(s->deleteOutfit(12, 7305)), 0u);
    }

    void deletingTheDefaultOutfitPassesItOn()
    {
        const auto s = service();
        await(s->addOutfit(13, kFile, QString())); // 7301, default
        // One second later, so 7302 and 7303 are both newer than 7301 and tie with each other.
        clock->advance(1000);
        await(s->addOutfit(13, kFile, QString())); // 7302
        await(s->addOutfit(13, kFile, QString())); // 7303, same second as 7302

        // Deleting an outfit that is not the default answers 0 and leaves the avatar's picture
        // alone.
        QCOMPARE(await(s->deleteOutfit(13, 7302)), 0u);
        QCOMPARE(avatar(*s, 13).fullbodyURL, MockVideoService::sampleMediaURL(QStringLiteral("/outfit/13-7301.jpg")));
        // The clock has not moved, so 7304 ties with 7303. When 7301 goes, the choice between them
        // falls to the id.
        await(s->addOutfit(13, kFile, QString())); // 7304
        // The latest creation time wins, ties go to the higher id.
        QCOMPARE(await(s->deleteOutfit(13, 7301)), 7304u);
        QCOMPARE(avatar(*s, 13).fullbodyURL, MockVideoService::sampleMediaURL(QStringLiteral("/outfit/13-7304.jpg")));
        QCOMPARE(outfitIds(await(s->listOutfits(13))), QList<quint64>({7304, 7303}));
        QCOMPARE(await(s->deleteOutfit(13, 7304)), 7303u);
        // 0 is also the answer when the default goes and no outfit remains to take over; the
        // avatar's picture is then cleared.
        QCOMPARE(await(s->deleteOutfit(13, 7303)), 0u);
        QCOMPARE(avatar(*s, 13).fullbodyURL, QString());
        QCOMPARE(refusalOf(s->deleteOutfit(13, 7303)), std::optional(refusal(1000, kNoOutfit)));
    }

    void outfitRefusals()
    {
        const auto s = service();
        QCOMPARE(refusalOf(s->listOutfits(99)), std::optional(refusal(4003, kNoAvatar)));
        QCOMPARE(refusalOf(s->addOutfit(99, kFile, QString())), std::optional(refusal(4003, kNoAvatar)));
        // Both the avatar and the outfit are unknown here, and the avatar is reported, so it is
        // checked first.
        QCOMPARE(refusalOf(s->setDefaultOutfit(99, 1)), std::optional(refusal(4003, kNoAvatar)));
        QCOMPARE(refusalOf(s->deleteOutfit(99, 1)), std::optional(refusal(4003, kNoAvatar)));
        QCOMPARE(refusalOf(s->setDefaultOutfit(11, 1)), std::optional(refusal(1000, kNoOutfit)));
        QCOMPARE(refusalOf(s->deleteOutfit(11, 1)), std::optional(refusal(1000, kNoOutfit)));
        QCOMPARE(refusalOf(s->fetchAvatarDetail(99)), std::optional(refusal(4003, kNoAvatar)));
        QCOMPARE(refusalOf(s->listSets(99)), std::optional(refusal(4003, kNoAvatar)));
        // An outfit of another avatar is not this one's.
        await(s->addOutfit(12, kFile, QString()));
        QCOMPARE(refusalOf(s->deleteOutfit(11, 7301)), std::optional(refusal(1000, kNoOutfit)));
        // Outfit ids are shared by all avatars: 12 took 7301, so 11 gets 7302. The refused add for
        // avatar 99 used up no id.
        QCOMPARE(await(s->addOutfit(11, kFile, QString())).id, 7302u);
    }

    void livenessGate_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("msg");
        QTest::newRow("not verified") << qint64(1) << QStringLiteral("g") << kVerify;
        // This row fails both conditions and expects the verification text, which fixes the order:
        // status first, then the group id.
        QTest::newRow("not verified, no group") << qint64(0) << QString() << kVerify;
        QTest::newRow("no liveness check") << qint64(2) << QString() << kLiveness;
    }

    void livenessGate()
    {
        QFETCH(qint64, status);
        QFETCH(QString, group);
        QFETCH(QString, msg);
        // The same gate guards adding an outfit, uploading a set and committing one, with the same
        // code and text for each.
        const auto s = withAvatar(status, group);
        QCOMPARE(refusalOf(s->addOutfit(11, kFile, QString())), std::optional(refusal(4003, msg)));
        QCOMPARE(refusalOf(s->uploadTriview(11, kFile, kFile, kFile)), std::optional(refusal(4003, msg)));
        QCOMPARE(refusalOf(s->commitTriview(11)), std::optional(refusal(4003, msg)));
        // A refused call must leave no trace: nothing staged, no outfit, and only sample set 111
        // in the list.
        QVERIFY(avatar(*s, 11).staged.isEmpty());
        QVERIFY(avatar(*s, 11).outfits.isEmpty());
        QCOMPARE(setIds(await(s->listSets(11))), QList<quint64>{111});
    }

    void voiceUploadIgnoresLiveness()
    {
        // Voice uploads still need the verified status; only the group id is not asked for.
        QCOMPARE(refusalOf(withAvatar(1, QStringLiteral("g"))->uploadVoice(11, kFile, 10, QStringLiteral("upload"))),
                 std::optional(refusal(4003, kVerify)));
        const auto s = withAvatar(2, QString());
        await(s->uploadVoice(11, kFile, 10, QStringLiteral("record")));
        // The sample voice of avatar 11 plus the new one.
        QCOMPARE(avatar(*s, 11).voices.size(), 2);
    }

    void triviewCommitNamesTheMissingPhoto()
    {
        const auto s = service();
        const QString upload = QStringLiteral("请先上传");
        // Commit looks for the photos in the order front, left, right and names the first one
        // missing. With nothing staged that is the front.
        QCOMPARE(refusalOf(s->commitTriview(12)), std::optional(refusal(1000, upload + QStringLiteral("上半身正面照"))));
        QCOMPARE(await(s->stageTriviewSlot(12, TriviewSlot::Front)), QStringLiteral("front"));
        QCOMPARE(await(s->stageTriviewSlot(12, TriviewSlot::Left)), QStringLiteral("left"));
        // Staging a slot again is accepted but does not stand in for another slot, so the next
        // commit still asks for the right photo.
        QCOMPARE(await(s->stageTriviewSlot(12, TriviewSlot::Left)), QStringLiteral("left"));
        QCOMPARE(refusalOf(s->commitTriview(12)), std::optional(refusal(1000, upload + QStringLiteral("上半身右斜照"))));
        QCOMPARE(await(s->stageTriviewSlot(12, TriviewSlot::Right)), QStringLiteral("right"));
        const TriviewCommitResult result = await(s->commitTriview(12));
        // The first id of the run: the two refused commits took none. The new set becomes the
        // default although avatar 12 already had set 121.
        QCOMPARE(result.id, 7101u);
        QVERIFY(result.isDefault);
        QCOMPARE(result.assetId, QStringLiteral("mock-volc-asset-7101"));
        QCOMPARE(result.triviewURL, MockVideoService::sampleMediaURL(QStringLiteral("/triview/12-7101.jpg")));
        // Nothing staged any more: the next commit asks for the front photo.
        QVERIFY(avatar(*s, 12).staged.isEmpty());
        QCOMPARE(refusalOf(s->commitTriview(12)), std::optional(refusal(1000, upload + QStringLiteral("上半身正面照"))));
        QCOMPARE(refusalOf(s->stageTriviewSlot(99, TriviewSlot::Front)), std::optional(refusal(4003, kNoAvatar)));
        QCOMPARE(refusalOf(s->commitTriview(99)), std::optional(refusal(4003, kNoAvatar)));
    }

    void triviewUploadTakesFourTurns()
    {
        const auto s = service();
        // A commit queued behind the upload runs between its stages.
        Running<bool> upload([](std::shared_ptr<MockVideoService> service) -> QCoro::Task<bool> {
            // The service is a parameter rather than a capture because the lambda is a temporary.
            // Parameters are kept in the coroutine's frame, whereas captures would be gone once
            // the lambda is destroyed.
            co_await service->uploadTriview(12, kFile, kFile, kFile);
            co_return true;
        }(s));
        // Started after the upload, so it gets its turn when only the front photo is staged.
        Running<TriviewCommitResult> between(s->commitTriview(12));
        Settle::runPending();
        QVERIFY(upload.done() && between.done());
        QVERIFY(upload.value());
        QVERIFY(between.error());
        // Asking for the left photo proves that the front was staged and the left not yet. An
        // upload done in a single turn would have let this commit find nothing staged and ask for
        // the front.
        QCOMPARE(between.error()->msg(), QStringLiteral("请先上传上半身左斜照"));
        // The refused commit neither dropped the staged photo nor used an id, so the upload still
        // ends with set 7101 ahead of sample set 121.
        QCOMPARE(setIds(await(s->listSets(12))), QList<quint64>({7101, 121}));
    }

    void triviewUploadMakesTheNewSetTheDefault()
    {
        const auto s = service();
        await(s->uploadTriview(11, kFile, kFile, kFile));
        const auto &a = avatar(*s, 11);
        // A new set goes to the front of the stored list and takes the default from 111.
        QCOMPARE(setIds(a.triviews), QList<quint64>({7101, 111}));
        QVERIFY(a.triviews.at(0).isDefault);
        QVERIFY(!a.triviews.at(1).isDefault);
        QCOMPARE(a.triviews.at(0).createdAt, QStringLiteral("2024-01-01 12:00:00"));
        // The set has its combined picture, but the URL of the front photo stays empty.
        QCOMPARE(a.triviews.at(0).frontURL, QString());
        QCOMPARE(a.triviewURL, MockVideoService::sampleMediaURL(QStringLiteral("/triview/11-7101.jpg")));
        QCOMPARE(a.triviewAssetId, QStringLiteral("mock-volc-asset-7101"));
        QCOMPARE(setIds(await(s->listSets(11))), QList<quint64>({7101, 111}));
        // Set-default finds the set among all avatars.
        QCOMPARE(await(s->setDefaultSet(111)), 111u);
        // Listing puts the default first, so 111 now precedes the newer 7101, and the avatar's
        // asset id follows the default.
        QCOMPARE(setIds(await(s->listSets(11))), QList<quint64>({111, 7101}));
        QCOMPARE(avatar(*s, 11).triviewAssetId, QStringLiteral("mock-volc-asset-11"));
        // The call names no avatar; set 121 belongs to avatar 12 and is found all the same.
        QCOMPARE(await(s->setDefaultSet(121)), 121u);
        QCOMPARE(refusalOf(s->setDefaultSet(4242)), std::optional(refusal(1000, kNoSet)));
        QCOMPARE(refusalOf(s->deleteSet(4242)), std::optional(refusal(1000, kNoSet)));
        // Deleting a set that is not the default answers 0.
        QCOMPARE(await(s->deleteSet(7101)), 0u);
        QCOMPARE(setIds(avatar(*s, 11).triviews), QList<quint64>{111});
    }

    void deletingTheDefaultSetPassesItOn()
    {
        const auto s = service();
        clock->advance(1000);
        await(s->uploadTriview(13, kFile, kFile, kFile)); // 7101
        await(s->uploadTriview(13, kFile, kFile, kFile)); // 7102, same second
        // The uploads made themselves the default, so 131 is chosen again to give the deletion a
        // default to pass on.
        QCOMPARE(await(s->setDefaultSet(131)), 131u);
        // The latest creation time, ties to the higher id.
        QCOMPARE(await(s->deleteSet(131)), 7102u);
        // 7101 and 7102 share a creation second, so the higher id wins. The avatar's asset id
        // moves with the default, and its status stays 4 because a set remains.
        QCOMPARE(avatar(*s, 13).triviewAssetId, QStringLiteral("mock-volc-asset-7102"));
        QCOMPARE(avatar(*s, 13).status, 4);
    }

    void deletingTheLastSetWithoutAFaceUnreadies()
    {
        const auto s = service();
        // Avatar 11 has a single set and no face, so nothing can take over: the answer is 0, the
        // status drops to 2 and the set's URL and asset id are cleared.
        QCOMPARE(await(s->deleteSet(111)), 0u);
        QCOMPARE(avatar(*s, 11).status, 2);
        QCOMPARE(avatar(*s, 11).triviewURL, QString());
        QCOMPARE(avatar(*s, 11).triviewAssetId, QString());
        QVERIFY(await(s->listSets(11)).isEmpty());
        // With a face picture the status stays.
        const auto withFace = withAvatar(4, QStringLiteral("g"), MockVideoService::sampleMediaURL(QStringLiteral("/f.jpg")));
        QCOMPARE(await(withFace->deleteSet(111)), 0u);
        QCOMPARE(avatar(*withFace, 11).status, 4);
        // So does one with a default face asset that has an asset id.
        auto s2 = service();
        auto avatars = s2->mockAvatars();
        AvatarFaceAsset face;
        // The face URL stays empty in this case, so the status rests on the face asset alone.
        face.id = 1;
        face.assetId = QStringLiteral("face-asset");
        face.isDefault = true;
        avatars[0].faces = {face};
        s2->setMockAvatars(avatars);
        QCOMPARE(await(s2->deleteSet(111)), 0u);
        QCOMPARE(avatar(*s2, 11).status, 4);
    }

    void readiness()
    {
        const auto s = service();
        // 15: a triview set, no voice; a voice makes it ready.
        await(s->uploadVoice(15, kFile, 8, QStringLiteral("record")));
        // Avatar 15 starts at status 2, and the voice takes it to 4.
        QCOMPARE(avatar(*s, 15).status, 4);
        // 14: no face; a voice alone leaves it, a triview set completes it.
        await(s->uploadVoice(14, kFile, 8, QStringLiteral("record")));
        // With a voice but neither face nor set the status is 3; the upload below supplies the
        // set.
        QCOMPARE(avatar(*s, 14).status, 3);
        await(s->uploadTriview(14, kFile, kFile, kFile));
        QCOMPARE(avatar(*s, 14).status, 4);
        // A status-2 avatar with a group id and a voice but no face.
        auto s2 = service();
        auto avatars = s2->mockAvatars();
        // Index 4 is avatar 15. It gets a voice and loses its set, which is the reverse of the
        // first case: now the set is the last piece and brings the status to 4.
        avatars[4].voiceURL = MockVideoService::sampleMediaURL(QStringLiteral("/v.mp3"));
        avatars[4].triviewAssetId.clear();
        avatars[4].triviews.clear();
        s2->setMockAvatars(avatars);
        await(s2->uploadTriview(15, kFile, kFile, kFile));
        QCOMPARE(avatar(*s2, 15).status, 4);
    }

    void voiceLengths_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("stored"); // -1: refused
        QTest::newRow("4 s") << qint64(4) << qint64(-1);
        QTest::newRow("5 s") << qint64(5) << qint64(5);
        QTest::newRow("14 s") << qint64(14) << qint64(14);
        // 15 seconds is still accepted but stored as 14, while 14 and 5 are stored unchanged.
        // Lengths of 4 and 16 lie just outside the range.
        QTest::newRow("15 s") << qint64(15) << qint64(14);
        QTest::newRow("16 s") << qint64(16) << qint64(-1);
        QTest::newRow("20 s") << qint64(20) << qint64(-1);
    }

    void voiceLengths()
    {
        QFETCH(qint64, length);
        QFETCH(qint64, stored);
        const auto s = service();
        // A refused recording must leave the voice list empty and the status at its starting 2.
        if (stored < 0) {
            QCOMPARE(refusalOf(s->uploadVoice(15, kFile, length, QStringLiteral("upload"))),
                     std::optional(refusal(1000, kVoiceLength)));
            QVERIFY(avatar(*s, 15).voices.isEmpty());
            QCOMPARE(avatar(*s, 15).status, 2);
            return;
        }
        await(s->uploadVoice(15, kFile, length, QStringLiteral("upload")));
        const auto &a = avatar(*s, 15);
        QCOMPARE(a.voices.size(), 1);
        QCOMPARE(a.voices.at(0).id, 7201u);
        QCOMPARE(a.voices.at(0).durationSec, stored);
        // The first voice of an avatar becomes the default, and the avatar's own voice URL is set
        // to the same address.
        QVERIFY(a.voices.at(0).isDefault);
        QCOMPARE(a.voices.at(0).refText, QString());
        QCOMPARE(a.voiceURL, MockVideoService::sampleMediaURL(QStringLiteral("/voice/15-7201.mp3")));
        QCOMPARE(a.voices.at(0).ossURL, a.voiceURL);
    }

    void voiceLimit()
    {
        const auto s = service();
        // Copied before the uploads, to show afterwards that they did not change the avatar's
        // voice.
        const QString firstVoice = avatar(*s, 11).voiceURL;
        // One sample voice plus four uploads reaches the limit of five.
        for (int i = 0; i < 4; ++i)
            await(s->uploadVoice(11, kFile, 10, QStringLiteral("upload")));
        const auto &a = avatar(*s, 11);
        QCOMPARE(a.voices.size(), 5);
        QVERIFY(!a.voices.at(1).isDefault);
        QCOMPARE(a.voiceURL, firstVoice);
        // Voices are appended, so the fourth upload, 7204, is last. Unlike a new set, a new voice
        // does not take over the default.
        QCOMPARE(a.voices.at(4).id, 7204u);
        QCOMPARE(refusalOf(s->uploadVoice(11, kFile, 10, QStringLiteral("upload"))),
                 std::optional(refusal(1000, QStringLiteral("VOICE_LIMIT_REACHED:已达 5 段上限 · 请先删除旧的"))));
        QCOMPARE(refusalOf(s->uploadVoice(99, kFile, 10, QStringLiteral("upload"))),
                 std::optional(refusal(4003, kNoAvatar)));
        // The avatar list counts the voices.
        QCOMPARE(await(s->listAvatars()).at(0).voiceCount, 5);
    }

    void sceneUploadsAndStandardization()
    {
        const auto s = service();
        // The blanks around the name are stored as given; uploading does not trim as renaming
        // does.
        QCOMPARE(await(s->uploadScene(3, QStringLiteral(" 后门 "), kFile)), 6101u);
        auto added = scene(s->userScenes(), 6101);
        QVERIFY(added);
        QCOMPARE(added->name, std::optional(QStringLiteral(" 后门 ")));
        // Other user scenes exist already, so this one is not the default. The flag is a number, 0
        // or 1.
        QCOMPARE(added->isDefault, std::optional<qint64>(0));
        QCOMPARE(added->standardizeStatus, std::optional<qint64>(1));
        QCOMPARE(added->tpaId, std::optional<quint64>(3));
        QCOMPARE(added->url, std::optional(MockVideoService::sampleMediaURL(QStringLiteral("/scene/user-6101.jpg"))));
        QCOMPARE(added->originalURL, added->url);
        QCOMPARE(added->thumbURL, std::nullopt);
        // The argument selects the account's scenes; 0, used below, lists those of all accounts.
        QCOMPARE(scene(await(s->listScenes(3)).user, 6101)->standardizeStatus, std::optional<qint64>(1));
        // An upload is due 1000 ms after it was made: at 999 it is still in processing (1), and
        // one more millisecond lets the next operation move it to 2.
        clock->advance(999);
        QCOMPARE(scene(await(s->listScenes(0)).user, 6101)->standardizeStatus, std::optional<qint64>(1));
        clock->advance(1);
        // Any scene operation runs the catch-up first.
        QCOMPARE(refusalOf(s->renameScene(4242, QStringLiteral("x"))),
                 std::optional(refusal(4004, QStringLiteral("场景不存在或无权"))));
        // Read from userScenes(), as listScenes() would run the catch-up itself and hide whether
        // the refused rename had done so.
        QCOMPARE(scene(s->userScenes(), 6101)->standardizeStatus, std::optional<qint64>(2));
        // Scene 6004 has no due time and stays in processing.
        clock->advance(60000);
        QCOMPARE(scene(await(s->listScenes(0)).user, 6004)->standardizeStatus, std::optional<qint64>(1));
    }

    void firstSceneOfAnEmptyListIsTheDefault()
    {
        const auto s = service();
        s->setUserScenes({});
        // Emptying the list does not change the id run, which still begins at 6101.
        QCOMPARE(await(s->uploadScene(2, QStringLiteral("a"), kFile)), 6101u);
        QCOMPARE(await(s->uploadScene(2, QStringLiteral("b"), kFile)), 6102u);
        const QList<SceneItem> user = await(s->listScenes(0)).user;
        // User scenes keep their upload order, with no sorting by id as for outfits.
        QCOMPARE(sceneIds(user), QList<quint64>({6101, 6102}));
        QCOMPARE(user.at(0).isDefault, std::optional<qint64>(1));
        QCOMPARE(user.at(1).isDefault, std::optional<qint64>(0));
    }

    void sceneLists()
    {
        const auto s = service();
        ScenePage page = await(s->listScenes(0));
        QCOMPARE(sceneIds(page.preset), QList<quint64>({5001, 5002, 5003}));
        QCOMPARE(sceneIds(page.user), QList<quint64>({6001, 6002, 6003, 6004}));
        page = await(s->listScenes(2));
        // The account filter touches user scenes only; the presets are the same for every account
        // asked for here.
        QCOMPARE(sceneIds(page.preset), QList<quint64>({5001, 5002, 5003}));
        QCOMPARE(sceneIds(page.user), QList<quint64>({6001, 6002}));
        QVERIFY(await(s->listScenes(7)).user.isEmpty());
        const SceneItem preset = page.preset.at(1);
        QCOMPARE(preset.name, std::optional(QStringLiteral("暖光餐厅")));
        QCOMPARE(preset.url, std::optional(MockVideoService::sampleMediaURL(QStringLiteral("/scene/preset-2.jpg"))));
        // Presets leave these two fields unset, where a user scene that is not the default carries
        // 0.
        QCOMPARE(preset.isDefault, std::nullopt);
        QCOMPARE(preset.tpaId, std::nullopt);
    }

    void sceneLimitCountsEveryAccount()
    {
        const auto s = service();
        // 46 uploads spread over accounts 1 to 3 join the four sample scenes to make 50.
        for (int i = 0; i < 46; ++i)
            await(s->uploadScene(quint64(1 + i % 3), QStringLiteral("场景"), kFile));
        QCOMPARE(s->userScenes().size(), 50);
        // Account 9 has no scene of its own and is refused all the same, so the limit is on the
        // total.
        QCOMPARE(refusalOf(s->uploadScene(9, QStringLiteral("多一个"), kFile)),
                 std::optional(refusal(1000, QStringLiteral("场景已达 50 个上限 · 请先删除"))));
        QCOMPARE(s->userScenes().size(), 50);
    }

    void sceneDeletes()
    {
        const auto s = service();
        await(s->uploadScene(1, QStringLiteral("新"), kFile)); // 6101
        QCOMPARE(await(s->uploadScene(1, QStringLiteral("新"), kFile)), 6102u);
        // Deleting a scene still in processing drops its due time.
        await(s->deleteScene(6102));
        QCOMPARE(refusalOf(s->deleteScene(6102)), std::optional(refusal(4004, QStringLiteral("场景不存在或无权"))));
        // The default passes to the remaining scene with the highest id.
        await(s->deleteScene(6001));
        // Left are 6002, 6003, 6004 and 6101. The highest id decides here, not the creation time
        // as for outfits and sets.
        QCOMPARE(scene(s->userScenes(), 6101)->isDefault, std::optional<qint64>(1));
        QCOMPARE(scene(s->userScenes(), 6002)->isDefault, std::optional<qint64>(0));
        await(s->deleteScene(6002));
        QCOMPARE(scene(s->userScenes(), 6101)->isDefault, std::optional<qint64>(1));
        await(s->deleteScene(6101));
        // Of 6003 and 6004 the higher takes over. Deleting 6003 next leaves a single scene.
        QCOMPARE(scene(s->userScenes(), 6004)->isDefault, std::optional<qint64>(1));
        await(s->deleteScene(6003));
        QCOMPARE(sceneIds(s->userScenes()), QList<quint64>{6004});
        // The last scene cannot be deleted, whereas the last outfit and the last set can.
        QCOMPARE(refusalOf(s->deleteScene(6004)), std::optional(refusal(1000, QStringLiteral("不能删除唯一一个场景"))));
        // The due times of the deleted 6101 and 6102 pass by now; the next listing must not trip
        // over them or move 6004 on.
        clock->advance(5000);
        QCOMPARE(scene(await(s->listScenes(0)).user, 6004)->standardizeStatus, std::optional<qint64>(1));
    }

    void sceneRenames_data()
    {
        QTest::addColumn<QString>("name");
        // An empty value marks a refusal. It cannot clash with a real result, because an empty
        // name is never stored.
        QTest::addColumn<QString>("stored"); // empty: refused with msg
        QTest::addColumn<QString>("msg");
        const QString empty = QStringLiteral("场景名不能为空");
        const QString tooLong = QStringLiteral("场景名不能超过 32 个字");
        // Line breaks count as blanks and are trimmed too, which is why a name made of blanks only
        // ends up refused as empty.
        QTest::newRow("blanks around") << QStringLiteral("  门口 \n") << QStringLiteral("门口") << QString();
        QTest::newRow("blanks only") << QStringLiteral(" \n\t ") << QString() << empty;
        QTest::newRow("empty") << QString() << QString() << empty;
        QTest::newRow("32 characters") << QString(32, u'店') << QString(32, u'店') << QString();
        QTest::newRow("33 characters") << QString(33, u'店') << QString() << tooLong;
        // 32 scalars outside the BMP: 64 UTF-16 units, still 32.
        const QString clef = QStringLiteral("𝄞");
        // Each clef is a surrogate pair, so a limit on QString::size() would see 64 and wrongly
        // refuse this row.
        QTest::newRow("32 astral scalars") << clef.repeated(32) << clef.repeated(32) << QString();
        QTest::newRow("33 astral scalars") << clef.repeated(33) << QString() << tooLong;
    }

    void sceneRenames()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, msg);
        const auto s = service();
        if (stored.isEmpty()) {
            QCOMPARE(refusalOf(s->renameScene(6002, name)), std::optional(refusal(1000, msg)));
            // The refused rename must leave the sample name in place.
            QCOMPARE(scene(s->userScenes(), 6002)->name, std::optional(QStringLiteral("火锅店卡座")));
            return;
        }
        // The answer is the name as stored, so for "blanks around" it is the trimmed one and not
        // the argument.
        QCOMPARE(await(s->renameScene(6002, name)), stored);
        QCOMPARE(scene(s->userScenes(), 6002)->name, std::optional(stored));
    }

    void renameOfAnUnknownSceneFailsFirst()
    {
        const auto s = service();
        // The empty name alone would give code 1000. Getting 4004 shows that the scene is looked
        // up before the name is checked.
        QCOMPARE(refusalOf(s->renameScene(4242, QString())), std::optional(refusal(4004, QStringLiteral("场景不存在或无权"))));
    }
};

TESSARAN_TEST_MAIN(TestMockVideoMaterials)
#include "tst_mockvideomaterials.moc"
