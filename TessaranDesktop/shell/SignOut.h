#pragma once

#include <functional>

class APIClient;
class AppState;

// Sets the client's unauthorized hook (replacing any earlier one): after the
// client has deleted a token the back-end no longer accepts, the hook deletes
// it again and signs the user out on a later turn of the main thread's event
// loop, never inside the request that triggered it; by then a new sign-in
// may have stored another token, which it leaves alone, and that user signed
// in. It may be called on any thread; it does nothing once the state is gone.
// beforeSignOut runs on the main thread right before the sign-out it does.
void installUnauthorizedHook(APIClient &client, AppState &appState, std::function<void()> beforeSignOut = {});

// The explicit sign-out: deletes the stored token, ends the sign-in period
// (SessionPeriod) and clears isLoggedIn. No request is sent to the back-end.
void signOut(AppState &appState);
