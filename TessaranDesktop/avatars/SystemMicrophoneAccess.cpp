/*
 * Derives microphone permission from the number of audio inputs, asked for again on every status
 * call. Without a media engine the default counter answers zero, which reads as denied.
 */
#include "avatars/SystemMicrophoneAccess.h"

#include "client/MediaEngine.h"

#include <QCoreApplication>
#include <QTimer>

SystemMicrophoneAccess::SystemMicrophoneAccess(std::function<qsizetype()> inputCount)
    : m_inputCount(std::move(inputCount))
{
    if (!m_inputCount)
        m_inputCount = [] {
            MediaEngine *engine = mediaEngine();
            return engine ? engine->audioInputCount() : qsizetype(0);
        };
}

MicrophoneAuthorization SystemMicrophoneAccess::status() const
{
    return m_inputCount() > 0 ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
}

void SystemMicrophoneAccess::request(std::function<void(bool granted)> answer)
{
    const bool granted = status() == MicrophoneAuthorization::authorized;
    // The answer is settled now but delivered on a later event loop turn, never inside request.
    // The lambda does not capture this, so it may outlive the object.
    QTimer::singleShot(0, QCoreApplication::instance(), [answer = std::move(answer), granted] {
        if (answer)
            answer(granted);
    });
}
