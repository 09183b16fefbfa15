#pragma once

#include <QtGlobal>

// Orders overlapping loads that publish one value: the newest-started load
// wins. Each load takes a ticket when it starts and publishes only while its
// ticket is still the newest:
//
//   const auto ticket = m_balanceOrder.start();
//   auto value = co_await ...;
//   if (!alive || !m_balanceOrder.isNewest(ticket))
//       co_return;                    // a newer load started meanwhile
class NewestWins
{
public:
    using Ticket = quint64;

    Ticket start() { return ++m_newest; }
    bool isNewest(Ticket ticket) const { return ticket == m_newest; }
    // Makes every ticket handed out so far stale.
    void invalidate() { ++m_newest; }
    Ticket newest() const { return m_newest; }

private:
    Ticket m_newest = 0;
};
