#pragma once

#include "client/DateFormat.h"

// The one formatter of subscription end days: "yyyy-MM-dd", C locale,
// Gregorian calendar, local time zone. Reads "expires_at" days and writes
// them (the scripted back-end).
const DateFormatter &expiryDayFormatter();
