#pragma once

#include "assets/AssetsRecords.h"
#include "assets/AssetsStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The assets store's one upload flow for photos, voices and scene images:
// a pick checks the files, the upload sends them, and a follow-up reloads
// the avatars or scenes until the upload shows as ready or the store's poll
// timeout passes. A newer pick replaces the flow; the replaced one writes
// nothing more. Held by AssetsStore, which publishes the flow when told
// (publishUpload) and lists an uploaded scene (addPendingScene).
class AssetUploadFlow final
{
    Q_DISABLE_COPY_MOVE(AssetUploadFlow)

public:
    AssetUploadFlow(AssetsStore &store, AssetsStore::StepKey key);
    ~AssetUploadFlow();

    const UploadFlow &flow() const { return m_upload; }

    // See AssetsStore.
    bool pickTriview(QStringList files);
    QCoro::Task<void> uploadTriview(quint64 avatarId);
    bool pickVoice(QString file, qint64 seconds);
    QCoro::Task<void> uploadVoice(quint64 avatarId, qint64 seconds, QString source);
    bool pickScene(QString file);
    QCoro::Task<std::optional<quint64>> uploadScene(quint64 tpaId, QString name);
    bool resetUpload();

private:
    bool pick(UploadKind kind, std::optional<QString> error, QStringList files, QString hint);
    bool isCurrentFlow(quint64 generation) const { return m_uploadGeneration == generation; }
    void setFlow(quint64 generation, std::optional<UploadPhase> phase, std::optional<QString> hint,
                 std::optional<QStringList> files = std::nullopt);
    // Awaits an upload request; on failure the flow fails with its text.
    // False when it failed or the store went.
    QCoro::Task<bool> awaitUpload(quint64 generation, QCoro::Task<void> send);
    // Reloads and tests until ready or the deadline; stops when the flow
    // was replaced.
    QCoro::Task<void> followUp(quint64 generation, UploadKind kind, quint64 targetId);
    bool followUpReady(UploadKind kind, quint64 targetId) const;

    AssetsStore &m_store;
    const AssetsStore::StepKey m_key;
    UploadFlow m_upload;
    quint64 m_uploadGeneration = 0;
    quint64 m_lastGeneration = 0;
};
