/*
 * Keeps the process-wide period number and its cancel token, which advance() replaces together.
 */
#include "client/SessionPeriod.h"
#include "client/SessionPeriodToken.h"

namespace {
SessionPeriod::Number g_period = 1;

CancelToken &periodToken()
{
    static CancelToken token;
    return token;
}
}

SessionPeriod::Number SessionPeriod::current()
{
    return g_period;
}

SessionPeriod::Number SessionPeriod::advance()
{
    const CancelToken ending = periodToken();
    // Both are replaced before cancel(), so code the cancellation runs at once sees the new
    // period.
    periodToken() = CancelToken();
    ++g_period;
    ending.cancel();
    return g_period;
}

CancelToken SessionPeriod::token()
{
    return periodToken();
}
