#pragma once

#include "client/Spawn.h"
#include "client/SpawnedTasks.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>

// Waits on the events that end a stretch of work, for checks that nothing
// more happens after it: instead of a fixed sleep, a test waits until the
// work that could still act is over, then asserts.
namespace Settle {

// Whether a spawned task whose name starts with prefix is still running.
inline bool spawnedTaskRunning(const QString &prefix)
{
    const QStringList names = liveSpawnedTaskNames();
    return std::any_of(names.cbegin(), names.cend(), [&prefix](const QString &name) { return name.startsWith(prefix); });
}

// Waits until every spawned task has finished, then runs what their ends
// posted. False, with the names of those still running, when some still run
// after timeoutMs.
inline bool waitForSpawnedTasks(int timeoutMs = 5000)
{
    const bool ended = QTest::qWaitFor([] { return liveSpawnedTasks() == 0; }, timeoutMs);
    if (!ended)
        qWarning("spawned tasks still running: %s", qPrintable(liveSpawnedTaskNames().join(QStringLiteral(", "))));
    TestMain::drainEvents();
    return ended;
}

// Replies of the network manager (their parent) that have not finished: the
// requests the client has made and not yet seen the end of.
inline int repliesInFlight(const QNetworkAccessManager &nam)
{
    int running = 0;
    for (const QNetworkReply *reply : nam.findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
        running += reply->isFinished() ? 0 : 1;
    return running;
}

// The unfinished replies of the loopback stack's network manager. The API
// client sends up to six requests at a time through it and opens further
// managers past that, whose replies this does not see: meant for checks of
// at most six requests under way.
inline int repliesInFlight(const LoopbackAPI &api)
{
    return repliesInFlight(api.nam);
}

// Lets answers and queued wake-ups run until nothing is in flight on the
// loopback stack: the client has no reply under way but the held ones, the
// server has answered the rest, and what the answers woke has run (it may
// ask again, hence the rounds). False when a round does not get there within
// timeoutMs.
inline bool untilIdle(const LoopbackAPI &api, int timeoutMs = 5000)
{
    const auto idle = [&api] {
        return repliesInFlight(api) <= api.server.heldCount() && api.server.openCount() == api.server.heldCount();
    };
    TestMain::drainEvents();
    for (int round = 0; round < 50; ++round) {
        if (!QTest::qWaitFor(idle, timeoutMs))
            return false;
        TestMain::drainEvents();
        if (idle())
            return true;
    }
    return false;
}

} // namespace Settle
