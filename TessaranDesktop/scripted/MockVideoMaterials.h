#pragma once

#include "scripted/MockVideoService.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The materials of the scripted video back-end: avatars with their outfits,
// triview sets and voices, and the user's scene images, whose
// standardization finishes lazily when a call finds it due. Every operation
// makes all its checks before it changes anything; a refusal throws the
// back-end's business error. Held by MockVideoService, which runs each call
// in its turn.
class MockVideoMaterials final
{
    Q_DISABLE_COPY_MOVE(MockVideoMaterials)

public:
    using MockAvatarState = MockVideoService::MockAvatarState;

    // Seeded with the sample avatars and scenes as of created.
    MockVideoMaterials(const MockVideoService &service, const QDateTime &created);
    ~MockVideoMaterials();

    const QList<MockAvatarState> &avatars() const { return m_mockAvatars; }
    void setAvatars(QList<MockAvatarState> avatars) { m_mockAvatars = std::move(avatars); }
    const QList<SceneItem> &scenes() const { return m_userScenes; }
    void setScenes(QList<SceneItem> scenes) { m_userScenes = std::move(scenes); }

    // The bodies of the material calls.
    AvatarDetail avatarDetail(quint64 avatarId) const;
    // The avatar's usable outfits: the default first, then the highest id first.
    QList<AvatarOutfit> outfits(quint64 avatarId) const;
    AvatarOutfitUploadResult addOutfitBody(quint64 avatarId, const QString &name);
    quint64 setDefaultOutfitBody(quint64 avatarId, quint64 outfitId);
    quint64 deleteOutfitBody(quint64 avatarId, quint64 outfitId);
    QList<TriviewSet> triviewSets(quint64 avatarId) const;
    quint64 setDefaultTriviewSetBody(quint64 setId);
    quint64 deleteTriviewSetBody(quint64 setId);
    QString stageTriviewSlotBody(quint64 avatarId, TriviewSlot slot);
    TriviewCommitResult commitTriviewBody(quint64 avatarId);
    VoiceUploadResult uploadVoiceBody(quint64 avatarId, qint64 durationSec);
    // Scenes whose standardization is due now are standardized.
    void refreshSceneStandardization();
    SceneUploadResult uploadSceneBody(quint64 tpaId, const QString &name);
    quint64 deleteSceneBody(quint64 sceneId);
    QString renameSceneBody(quint64 sceneId, const QString &name);

private:
    QDateTime now() const;
    qsizetype requireAvatar(quint64 avatarId) const;
    static void requireLiveness(const MockAvatarState &avatar);
    static QList<AvatarOutfit> sortedOutfits(const QList<AvatarOutfit> &outfits);
    void markAvatarReadyIfComplete(qsizetype avatarIndex);
    static std::optional<QString> normalizedName(const QString &name);

    const MockVideoService &m_service;
    QList<MockAvatarState> m_mockAvatars;
    QList<SceneItem> m_userScenes;
    quint64 m_nextSceneId = 6100;
    quint64 m_nextTriviewSetId = 7100;
    quint64 m_nextVoiceAssetId = 7200;
    quint64 m_nextOutfitId = 7300;
    qint64 m_sceneStandardizeDelayMs = 1000;
    QMap<quint64, QDateTime> m_sceneStandardizeDue;
};
