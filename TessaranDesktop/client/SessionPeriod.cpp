#include "client/SessionPeriod.h"

namespace {
SessionPeriod::Number g_period = 1;
}

SessionPeriod::Number SessionPeriod::current()
{
    return g_period;
}

SessionPeriod::Number SessionPeriod::advance()
{
    return ++g_period;
}
