#include "shell/SignOut.h"

#include "client/APIClient.h"
#include "client/KeychainTokenStore.h"
#include "client/SessionPeriod.h"
#include "shell/AppState.h"

#include <QMetaObject>
#include <QPointer>

namespace {

// Ends the sign-in period before the state changes, so that work which the
// change tears down already finds its answers belonging to an earlier period.
void endSignIn(AppState &appState)
{
    KeychainTokenStore::clear();
    SessionPeriod::advance();
    appState.setLoggedIn(false);
}

} // namespace

void installUnauthorizedHook(APIClient &client, AppState &appState, std::function<void()> beforeSignOut)
{
    QPointer<AppState> state(&appState);
    client.onUnauthorized = [state, beforeSignOut](QString rejectedToken) {
        // The pointer is only read on the main thread: the queued call runs
        // there, in the state's thread, and skips itself when the state died.
        if (!state)
            return;
        QMetaObject::invokeMethod(
            state.data(),
            [state, rejectedToken, beforeSignOut]() {
                if (!state)
                    return;
                // A sign-in handled since the rejection stored another token:
                // that user stays signed in.
                const std::optional<QString> stored = KeychainTokenStore::load();
                if (stored && *stored != rejectedToken)
                    return;
                if (beforeSignOut)
                    beforeSignOut();
                endSignIn(*state);
            },
            Qt::QueuedConnection);
    };
}

void signOut(AppState &appState)
{
    endSignIn(appState);
}
