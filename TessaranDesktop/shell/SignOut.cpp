#include "shell/SignOut.h"

#include "client/APIClient.h"
#include "client/KeychainTokenStore.h"
#include "shell/AppState.h"

#include <QMetaObject>
#include <QPointer>

void installUnauthorizedHook(APIClient &client, AppState &appState)
{
    QPointer<AppState> state(&appState);
    client.onUnauthorized = [state]() {
        // The pointer is only read on the main thread: the queued call runs
        // there, in the state's thread, and skips itself when the state died.
        if (!state)
            return;
        QMetaObject::invokeMethod(
            state.data(),
            [state]() {
                if (!state)
                    return;
                KeychainTokenStore::clear();
                state->setLoggedIn(false);
            },
            Qt::QueuedConnection);
    };
}

void signOut(AppState &appState)
{
    KeychainTokenStore::clear();
    appState.setLoggedIn(false);
}
