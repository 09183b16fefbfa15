#pragma once

#include "client/Lifetime.h"
#include "videolaunch/VideoRowRef.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class VideoLaunchStore;
class VideoService;

// The state of the voice picker of one launch row: the voices of the row's
// digital human, the current one (the row's voice when listed, else the
// first one flagged default), and setting a voice as the account's default
// through the launch store, one request at a time. Main thread only.
//
// Loads carry the model's lifetime token and end with it; a set-default runs
// in the launch store and outlives the model.
class VoicePickerModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VoicePickerModel)

public:
    VoicePickerModel(VideoLaunchStore *store, VideoRowRef target, std::shared_ptr<VideoService> service,
                     QObject *parent = nullptr);
    ~VoicePickerModel() override;

    const VideoRowRef &target() const { return m_target; }
    const QList<AvatarVoiceAsset> &voices() const { return m_voices; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &errorLine() const { return m_errorLine; }
    quint64 settingId() const { return m_settingId; }

    // The preferences of the store's live row; all zero and empty when the
    // row is gone.
    GenPrefs rowPrefs() const;
    // The voice counted as current.
    quint64 currentVoiceId() const;

    // The opening load (once).
    void start();
    // Reads the voices again (after the materials sheet closed).
    void reload();
    QCoro::Task<void> load();
    void setDefault(const AvatarVoiceAsset &voice);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runSetDefault(quint64 voiceId, GenPrefs prefs);

    Lifetime m_lifetime;
    QPointer<VideoLaunchStore> m_store;
    VideoRowRef m_target;
    std::shared_ptr<VideoService> m_service;

    QList<AvatarVoiceAsset> m_voices;
    bool m_loading = true;
    bool m_started = false;
    std::optional<QString> m_errorLine;
    quint64 m_settingId = 0;
};
