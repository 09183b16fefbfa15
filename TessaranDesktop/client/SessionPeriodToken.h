#pragma once

#include "client/CancelToken.h"

namespace SessionPeriod {
// Cancelled when the current sign-in period ends (SessionPeriod::advance):
// work that must finish even when its screen goes (a revoke and its
// replacement) runs on it.
CancelToken token();
} // namespace SessionPeriod
