/*
 * The coroutine holds a shared pointer to its service, sleeps the delay, then waits for its turn
 * in the queue before it builds a profile carrying just the enterprise name given at construction.
 */
#include "scripted/MockUserProfileService.h"

QString MockUserProfileService::sampleName()
{
    return QStringLiteral("杭州微澜文化传媒有限公司");
}

MockUserProfileService::MockUserProfileService(QString enterpriseName, Clock *clock, qint64 delayMs)
    : m_enterpriseName(std::move(enterpriseName))
    , m_queue(delayMs, Clock::required(clock, "MockUserProfileService"))
{
}

QCoro::Task<UserProfile> MockUserProfileService::fetchProfile(CancelToken cancel)
{
    auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    UserProfile profile;
    profile.enterpriseName = self->m_enterpriseName;
    co_return profile;
}
