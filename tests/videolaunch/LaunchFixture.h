#pragma once

#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TestUtils.h"
#include "support/TryWaits.h"
#include "LaunchBackend.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videoservice/HTTPVideoService.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>

// A launch store over the HTTP services and a loopback back-end, with the
// API's fake clock and a private balance centre.
struct LaunchFixture
{
    LaunchBackend backend;
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPVideoService> video;
    std::shared_ptr<HTTPCopywritingService> copywriting;
    std::unique_ptr<BalanceCenter> center;
    std::unique_ptr<VideoLaunchStore> store;

    void setUp()
    {
        backend = LaunchBackend();
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        backend.clock = &api->clock;
        backend.install(api->server);
        video = std::make_shared<HTTPVideoService>(api->client);
        copywriting = std::make_shared<HTTPCopywritingService>(api->client, &Clock::system());
        center = std::make_unique<BalanceCenter>(&api->clock);
        store = std::make_unique<VideoLaunchStore>(video, copywriting, &api->clock, *center);
    }

    void tearDown()
    {
        store.reset();
        Settle::drain();
        api->server.releaseHeld();
        (void)Settle::untilIdle(*api, 5000);
        center.reset();
        copywriting.reset();
        video.reset();
        api.reset();
        // The error reporter's flush wakes on a later turn when it goes.
        Settle::drain();
    }

    // Lets answers and queued wake-ups run until nothing is in flight but
    // the held requests: what a step set going has ended, and a check that
    // nothing more follows it can be made. Waits on those events, however
    // long a busy machine takes for them.
    void quiet() { QVERIFY(Settle::untilIdle(*api, tessaranTryTimeoutMs)); }

    // Lets the store work, moving the fake clock to its next timer whenever
    // nothing is in flight (no reply under way but the held ones, nothing
    // queued), until done() holds. Time moves only from one scheduled
    // wake-up to the next, however slow the machine.
    bool drive(const std::function<bool()> &done)
    {
        for (int step = 0; step < 100000; ++step) {
            if (!Settle::untilIdle(*api, 60000) || done())
                return done();
            FakeClock &clock = api->clock;
            if (clock.pendingCount() == 0)
                return false;
            clock.advance(std::max<qint64>(clock.nextDeadlineMs() - clock.elapsedMs(), 0));
        }
        return done();
    }

    void reload(QList<TPAccount> accounts = {}) { await(store->reload(std::move(accounts))); }

    // Copies 1..n as rows: odd ones of account 1, even ones of account 2,
    // all ready and 40 characters long (6 s, 60 credits), all submittable.
    void loadReadyRows(int n)
    {
        for (int i = 1; i <= n; ++i)
            backend.copies.append(LaunchBackend::copy(quint64(i), i % 2 ? 1 : 2, spoken(40)));
        backend.readyAccount(1);
        backend.readyAccount(2);
        reload();
        QCOMPARE(store->submittableRows().size(), n);
    }

    static TPAccount account(quint64 id, const QString &nickname)
    {
        TPAccount a;
        a.id = id;
        a.nickname = nickname;
        return a;
    }

    // A text of `chars` spoken characters.
    static QString spoken(int chars) { return QString(chars, QChar(0x4E00)); }

    const VideoLaunchStore::Row &row(quint64 copyId) const
    {
        static const VideoLaunchStore::Row none;
        const auto index = store->rowIndex(copyId);
        return index ? store->rows().at(*index) : none;
    }

    QList<QJsonObject> bodiesTo(const QString &path) const
    {
        QList<QJsonObject> out;
        for (const auto &request : api->server.requestsTo(path))
            out.append(request.jsonBody().toObject());
        return out;
    }

    int countTo(const QString &path) const { return int(api->server.requestsTo(path).size()); }
};
