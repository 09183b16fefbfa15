#pragma once

#include "shell/UserProfileService.h"

#include "client/Lifetime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The signed-in user's enterprise name, read once per store (one store per
// signed-in period). Failures are silent and let a later load() try again.
// Main thread only.
class UserProfileStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserProfileStore)

public:
    explicit UserProfileStore(std::shared_ptr<UserProfileService> service, QObject *parent = nullptr);
    ~UserProfileStore() override;

    // Trimmed, never empty; none until a read gave a name.
    const std::optional<QString> &enterpriseName() const { return m_enterpriseName; }
    // A read has succeeded or is under way.
    bool loaded() const { return m_loaded; }
    // A read has succeeded: enterpriseName() is the user's.
    bool isRead() const { return m_read; }
    const std::shared_ptr<UserProfileService> &service() const { return m_service; }

    // Does nothing once loaded (or while a read runs); otherwise reads the
    // profile. Never throws.
    QCoro::Task<void> load();

Q_SIGNALS:
    void enterpriseNameChanged();
    // A read succeeded (whatever name it gave).
    void readLanded();

private:
    Lifetime m_lifetime;
    std::optional<QString> m_enterpriseName;
    const std::shared_ptr<UserProfileService> m_service;
    bool m_loaded = false;
    bool m_read = false;
};
