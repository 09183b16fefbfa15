#pragma once

#include "client/AsyncQueue.h"
#include "client/Clock.h"
#include "shell/UserProfileService.h"

#include <memory>

// The scripted profile service of "-uiTestMockLogin": answers with its
// enterprise name after the scripted delay, slept on the caller's token
// (overlapping calls sleep side by side; a cancellation before or during the
// sleep throws APIError::cancelled()). Every call suspends at least once.
// Create it with std::make_shared: calls keep it alive.
class MockUserProfileService final : public UserProfileService,
                                     public std::enable_shared_from_this<MockUserProfileService>
{
public:
    // The sample company of the scripted mode.
    static QString sampleName();

    // delayMs < 0 takes the process's scripted delay.
    explicit MockUserProfileService(QString enterpriseName, Clock *clock, qint64 delayMs = -1);

    QCoro::Task<UserProfile> fetchProfile(CancelToken cancel = CancelToken()) override;

    const QString &enterpriseName() const { return m_enterpriseName; }

private:
    QString m_enterpriseName;
    AsyncQueue m_queue;
};
