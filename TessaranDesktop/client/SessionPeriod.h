#pragma once

#include <QtGlobal>

// The number of the current sign-in period. Sign-out advances it, so work
// started for one user can tell that its answer arrives in another user's
// period and drop it; process-wide stores (the balance centre) check it too.
namespace SessionPeriod {
using Number = quint64;

Number current();
// Called by sign-out; returns the new period's number.
Number advance();
} // namespace SessionPeriod
