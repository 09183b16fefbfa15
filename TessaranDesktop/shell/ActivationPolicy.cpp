/*
 * Ignores the policy it is given, so calling it has no effect.
 */
#include "shell/ActivationPolicy.h"

void setActivationPolicy(ActivationPolicy)
{
}
