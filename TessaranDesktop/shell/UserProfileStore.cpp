/*
 * Reads the enterprise name through the service at most once successfully, guarding each
 * resumption against the store's destruction.
 */
#include "shell/UserProfileStore.h"


UserProfileStore::UserProfileStore(std::shared_ptr<UserProfileService> service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

UserProfileStore::~UserProfileStore()
{
    m_lifetime.end();
}

QCoro::Task<void> UserProfileStore::load()
{
    if (m_loaded)
        co_return;
    // Set before the first suspension: overlapping calls send nothing.
    m_loaded = true;
    const auto alive = m_lifetime.guard();
    // A local copy keeps the service alive if the store is destroyed during the wait.
    std::shared_ptr<UserProfileService> service = m_service;
    try {
        const UserProfile profile = co_await service->fetchProfile(m_lifetime.token());
        if (!alive)
            co_return;
        const std::optional<QString> name = normalizedEnterpriseName(profile.enterpriseName);
        // Set before the signals, so their receivers already see isRead() true.
        m_read = true;
        if (name != m_enterpriseName) {
            m_enterpriseName = name;
            Q_EMIT enterpriseNameChanged();
        }
        Q_EMIT readLanded();
    } catch (...) {
        // After destruction no member may be touched, not even to allow a retry.
        if (alive)
            m_loaded = false;
    }
}
