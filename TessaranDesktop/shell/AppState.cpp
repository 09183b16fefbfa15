/*
 * Settles once whether a user is signed in, from the token store, a timeout or an early
 * setLoggedIn(), whichever comes first. becomeReady() ends the waiting and emits ready(); after
 * that only setLoggedIn() changes the state.
 */
#include "shell/AppState.h"

#include "client/KeychainTokenStore.h"

#include <QPointer>

AppState::AppState(const QStringList &arguments, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(Clock::required(clock, "AppState"))
{
    if (arguments.contains(QStringLiteral("-uiTestReset")))
        KeychainTokenStore::clear();
    if (arguments.contains(QStringLiteral("-uiTestLoggedIn")))
        KeychainTokenStore::save(testToken);

    KeychainTokenStore &store = KeychainTokenStore::instance();
    // With a loaded store, ready() is emitted inside the constructor, before a caller can connect
    // to it, so callers must check isReady() first.
    if (store.isLoaded()) {
        decide();
        return;
    }
    connect(&store, &KeychainTokenStore::loaded, this, &AppState::decide);
    QPointer<AppState> self(this);
    m_waitTimer = m_clock->schedule(tokenWaitMs, [self]() {
        if (self) {
            // This timer has already fired, so its id is cleared before becomeReady() could cancel
            // it.
            self->m_waitTimer = 0;
            self->decide();
        }
    });
    store.startLoading();
}

AppState::~AppState()
{
    if (m_waitTimer)
        m_clock->cancel(m_waitTimer);
}

void AppState::decide()
{
    // Any token counts, an empty one included; a store that did not answer in
    // time counts as holding none.
    if (!m_ready)
        becomeReady(KeychainTokenStore::load().has_value());
}

void AppState::becomeReady(bool loggedIn)
{
    if (m_waitTimer) {
        m_clock->cancel(m_waitTimer);
        m_waitTimer = 0;
    }
    disconnect(&KeychainTokenStore::instance(), &KeychainTokenStore::loaded, this, &AppState::decide);
    m_loggedIn = loggedIn;
    m_ready = true;
    Q_EMIT ready();
}

void AppState::setLoggedIn(bool loggedIn)
{
    // A sign-in before the store answers settles the state through ready() alone, without
    // loggedInChanged(), and a late store answer can't overwrite it.
    if (!m_ready) {
        becomeReady(loggedIn);
        return;
    }
    if (m_loggedIn == loggedIn)
        return;
    m_loggedIn = loggedIn;
    Q_EMIT loggedInChanged(loggedIn);
}
