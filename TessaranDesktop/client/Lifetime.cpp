/*
 * Ends at most once: the flag drops before the token is cancelled.
 */
#include "client/Lifetime.h"

Lifetime::Lifetime()
    : m_alive(std::make_shared<bool>(true))
{
}

Lifetime::~Lifetime()
{
    end();
}

void Lifetime::end()
{
    if (!*m_alive)
        return;
    *m_alive = false;
    m_token.cancel();
}
