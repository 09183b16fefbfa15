#pragma once

#include "client/Spawn.h"
#include "client/SpawnedTasks.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"
#include "support/TryWaits.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <source_location>

// Waits on the events that end a stretch of work, for checks that nothing
// more happens after it: instead of a fixed sleep, a test waits until the
// work that could still act is over, then asserts.
namespace Settle {

namespace Detail {
// Counts the events the main thread delivers while it is installed on the
// application (an application's filters see every event of its thread).
class DeliveredEvents final : public QObject
{
public:
    DeliveredEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeliveredEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(DeliveredEvents)

    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++count;
        return false;
    }
};
} // namespace Detail

// Runs the main thread's pending work until two turns in a row deliver no
// event: posted events (queued calls, coroutines resumed through them,
// deferred deletions), due timers and socket activity, each of which may
// post more. Bounded by a count of turns, never by time, so a slow machine
// only makes it take longer. Work still to come from other threads (network
// replies, worker pools) is not seen here: untilIdle and waitForSpawnedTasks
// wait for it. False when the work never stopped within maxTurns (something
// keeps posting, a running animation say); what was posted has run anyway.
inline bool drain(int maxTurns = 1000)
{
    Detail::DeliveredEvents delivered;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    int quietTurns = 0;
    for (int turn = 0; turn < maxTurns; ++turn) {
        const int before = delivered.count;
        // Deleted-later objects go only when asked for outside a running loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool dispatched = dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
        if (dispatched || delivered.count != before)
            quietTurns = 0;
        else if (++quietTurns == 2)
            return true;
    }
    return false;
}

// drain() as a step of a test: lets the queued answers, wake-ups and
// deferred deletions of the main thread run until none is left. Work that
// never stops fails the running test, at the caller's line.
inline void runPending(std::source_location at = std::source_location::current())
{
    if (!drain())
        QTest::qFail("the main thread's work never stopped", at.file_name(), int(at.line()));
}

// Whether a spawned task whose name starts with prefix is still running.
inline bool spawnedTaskRunning(const QString &prefix)
{
    const QStringList names = liveSpawnedTaskNames();
    return std::any_of(names.cbegin(), names.cend(), [&prefix](const QString &name) { return name.startsWith(prefix); });
}

// Waits until every spawned task has finished, then runs what their ends
// posted. False, with the names of those still running, when some still run
// after timeoutMs.
inline bool waitForSpawnedTasks(int timeoutMs = tessaranTryTimeoutMs)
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

// The unfinished replies of the loopback stack's network manager and of the
// further managers the API client opens under it past six requests at a
// time.
inline int repliesInFlight(const LoopbackAPI &api)
{
    int running = 0;
    for (const QNetworkReply *reply : api.nam.findChildren<QNetworkReply *>())
        running += reply->isFinished() ? 0 : 1;
    return running;
}

// Lets answers and queued wake-ups run until nothing is in flight on the
// loopback stack: the client has no reply under way but the held ones and
// the open streams, the server has answered the rest, and what the answers
// woke has run (it may ask again, hence the rounds). False when a round does
// not get there within timeoutMs.
inline bool untilIdle(const LoopbackAPI &api, int timeoutMs = tessaranTryTimeoutMs)
{
    const auto idle = [&api] {
        const int kept = api.server.heldCount() + api.server.streamCount();
        return repliesInFlight(api) <= kept && api.server.openCount() == kept;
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
