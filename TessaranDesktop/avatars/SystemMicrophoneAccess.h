#pragma once

#include "avatars/MicrophoneAccess.h"

#include <QtGlobal>

#include <functional>

// Microphone permission on this desktop: there is no system prompt, so
// recording is authorized when an audio input device exists and denied
// otherwise; a request answers the same.
class SystemMicrophoneAccess final : public MicrophoneAccess
{
public:
    // inputCount: the number of audio input devices (QMediaDevices when
    // empty).
    explicit SystemMicrophoneAccess(std::function<qsizetype()> inputCount = {});

    MicrophoneAuthorization status() const override;
    void request(std::function<void(bool granted)> answer) override;

private:
    std::function<qsizetype()> m_inputCount;
};
