#pragma once

#include "client/Clock.h"
#include "client/LaunchArgs.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Whether a user is signed in; decides between the login view and the
// signed-in window. One per process, main thread only.
//
// The stored token is read asynchronously: until it has been read (or
// tokenWaitMs passed without an answer, which counts as no token) the state
// is not ready, and the window shows neither side.
class AppState final : public QObject
{
    Q_OBJECT

public:
    // The token "-uiTestLoggedIn" stores.
    static inline const QString testToken = QStringLiteral("uitest-token");
    static constexpr qint64 tokenWaitMs = 3000;

    // Applies "-uiTestReset" (delete the stored token), then "-uiTestLoggedIn"
    // (store testToken), then starts reading the stored token.
    AppState(const QStringList &arguments, Clock *clock,
                      QObject *parent = nullptr);
    ~AppState() override;
    Q_DISABLE_COPY_MOVE(AppState)

    bool isReady() const { return m_ready; }
    bool isLoggedIn() const { return m_loggedIn; }
    void setLoggedIn(bool loggedIn);

Q_SIGNALS:
    // The initial isLoggedIn is known.
    void ready();
    void loggedInChanged(bool loggedIn);

private:
    void decide();
    void becomeReady(bool loggedIn);

    Clock *m_clock;
    Clock::TimerId m_waitTimer = 0;
    bool m_ready = false;
    bool m_loggedIn = false;
};
