#pragma once

#include <functional>

// The system's permission to record from the microphone.
enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

// Main thread. request answers whether access was granted; it calls answer
// on the main thread, once, on a later turn of the event loop.
class MicrophoneAccess
{
public:
    virtual ~MicrophoneAccess() = default;

    virtual MicrophoneAuthorization status() const = 0;
    virtual void request(std::function<void(bool granted)> answer) = 0;
};
