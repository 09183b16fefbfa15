#pragma once

#include "board/VideoBoardStore.h"
#include "client/ChargeLedger.h"
#include "client/OnWorker.h"
#include "credits/BalanceCenter.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "videoservice/HTTPVideoService.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

#include <functional>
#include <memory>
#include <optional>

// The video back-end of the board store tests: a loopback server answering
// from the JSON held here, path by path, and a store over the HTTP video
// service on it, with a fake clock, its own balance centre and a ledger of
// charged requests (in memory, or kept in ledgerPath).
namespace BoardTest {

inline const QString kTasks = QStringLiteral("/api/v1/video/task/list");
inline const QString kStatus = QStringLiteral("/api/v1/video/task/status");
inline const QString kBatches = QStringLiteral("/api/v1/video/batch/list");
inline const QString kRename = QStringLiteral("/api/v1/video/batch/rename");
inline const QString kRegenerate = QStringLiteral("/api/v1/video/segment/regenerate");
inline const QString kDiscard = QStringLiteral("/api/v1/video/segment/discard");
inline const QString kComposite = QStringLiteral("/api/v1/video/task/composite");
inline const QString kCancel = QStringLiteral("/api/v1/video/task/cancel");
inline const QString kRerun = QStringLiteral("/api/v1/video/task/rerun");

inline const QString kNetworkText = QStringLiteral("网络异常,请重试");

inline QJsonObject row(const QString &taskId, const QString &status = QStringLiteral("generating"),
                       qint64 total = 4, qint64 done = 1)
{
    return QJsonObject{{QStringLiteral("task_id"), taskId},
                       {QStringLiteral("title"), QString(QStringLiteral("t") + taskId)},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("total_count"), total},
                       {QStringLiteral("done_count"), done}};
}

inline QJsonObject seg(qint64 index, const QString &status = QStringLiteral("succeeded"), qint64 regenCount = 0,
                       bool discarded = false)
{
    return QJsonObject{{QStringLiteral("seg_index"), index},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("regen_count"), regenCount},
                       {QStringLiteral("discarded"), discarded},
                       {QStringLiteral("duration_sec"), 6}};
}

inline QJsonObject status(const QString &value, const QJsonArray &segments = {})
{
    return QJsonObject{{QStringLiteral("status"), value}, {QStringLiteral("segments"), segments}};
}

inline QString queryValue(const TestServer::RecordedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(name, QUrl::FullyDecoded);
}

struct Backend
{
    // Task rows by batch id (0: every batch), served in pages.
    QHash<quint64, QJsonArray> rows;
    QHash<QString, QJsonObject> statuses; // missing: the read answers 500
    QJsonArray batches;
    bool failTasks = false;
    bool failBatches = false;
    bool holdStatus = false;  // status reads wait for releaseHeld()
    bool holdTasks = false;   // task list reads wait for releaseHeld()
    bool holdBatches = false; // batch list reads wait for releaseHeld()
    // Answers of the action paths; unset: an empty envelope.
    QHash<QString, std::function<TestServer::Response(const TestServer::RecordedRequest &)>> actions;

    TestServer::Response answer(const TestServer::RecordedRequest &r)
    {
        if (r.path == kTasks) {
            if (failTasks)
                return TestServer::envelope(QJsonValue(), 1, QStringLiteral("列表坏了"));
            const int index = queryValue(r, QStringLiteral("index")).toInt();
            const int size = queryValue(r, QStringLiteral("size")).toInt();
            const quint64 batch = queryValue(r, QStringLiteral("batch_id")).toULongLong();
            const QJsonArray all = rows.value(batch);
            QJsonArray page;
            for (qsizetype i = qsizetype(index - 1) * size; i < std::min<qsizetype>(all.size(), qsizetype(index) * size); ++i)
                page.append(all.at(i));
            TestServer::Response response = TestServer::envelope(QJsonObject{{QStringLiteral("list"), page}});
            if (holdTasks)
                response.asHeld();
            return response;
        }
        if (r.path == kStatus) {
            const QString id = queryValue(r, QStringLiteral("task_id"));
            TestServer::Response response = statuses.contains(id) ? TestServer::envelope(statuses.value(id))
                                                                    : TestServer::Response::make(500);
            if (holdStatus)
                response.asHeld();
            return response;
        }
        if (r.path == kBatches) {
            if (failBatches)
                return TestServer::Response::make(500);
            TestServer::Response response = TestServer::envelope(QJsonObject{{QStringLiteral("list"), batches}});
            if (holdBatches)
                response.asHeld();
            return response;
        }
        if (const auto handler = actions.value(r.path))
            return handler(r);
        if (r.path == kRename) {
            const QJsonObject body = r.jsonBody().toObject();
            for (qsizetype i = 0; i < batches.size(); ++i) {
                QJsonObject batch = batches.at(i).toObject();
                if (batch.value(QStringLiteral("id")) == body.value(QStringLiteral("id"))) {
                    batch.insert(QStringLiteral("name"), body.value(QStringLiteral("name")));
                    batches.replace(i, batch);
                }
            }
            return TestServer::envelope(QJsonObject{{QStringLiteral("id"), body.value(QStringLiteral("id"))},
                                                    {QStringLiteral("name"), body.value(QStringLiteral("name"))}});
        }
        if (r.path == kCancel)
            return TestServer::envelope(QJsonObject{{QStringLiteral("refunded_tokens"), 120}});
        if (r.path == kRegenerate || r.path == kDiscard || r.path == kComposite || r.path == kRerun)
            return TestServer::envelope(QJsonObject());
        return TestServer::Response::make(404);
    }
};

struct Fixture
{
    explicit Fixture(QString ledgerPath = QString())
        : ledgerPath(std::move(ledgerPath))
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        api->server.setHandler([this](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        service = std::make_shared<HTTPVideoService>(api->client);
        balance = std::make_unique<BalanceCenter>(&api->clock);
        ledger = std::make_unique<ChargeLedger>(this->ledgerPath);
        awaitTask(ledger->loaded());
        makeStore();
    }

    ~Fixture()
    {
        store.reset();
        settle();
        ledger.reset();
        balance.reset();
        service.reset();
        settle();
        api.reset();
    }

    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;

    // Lets answers and queued wake-ups run until nothing is in flight:
    // requests, and the work of a read on a worker (the list read compares
    // its rows there), whose end may ask again.
    void settle()
    {
        for (int round = 0; round < 50; ++round) {
            if (api)
                QVERIFY(Settle::untilIdle(*api));
            else
                TestMain::drainEvents();
            if (workerJobsAwaited() == 0)
                return;
            QTRY_COMPARE(workerJobsAwaited(), 0);
        }
    }

    int count(const QString &path) const { return int(api->server.requestsTo(path).size()); }

    void makeStore() { store = std::make_unique<VideoBoardStore>(service, &api->clock, *balance, *ledger); }

    // A sign-out and a sign-in: the store goes (its requests in flight are
    // cancelled) and a new one comes over the same ledger.
    void newStore()
    {
        store.reset();
        settle();
        makeStore();
    }

    // The program quits and starts again: a new ledger reads the file the
    // last one kept.
    void restart()
    {
        store.reset();
        settle();
        awaitTask(ledger->flushed());
        ledger.reset();
        ledger = std::make_unique<ChargeLedger>(ledgerPath);
        awaitTask(ledger->loaded());
        makeStore();
    }

    // Advances the fake clock once the expected sleepers are waiting.
    void advance(qint64 ms, int sleepers = 1)
    {
        QTRY_VERIFY_WITH_TIMEOUT(api->clock.pendingCount() >= sleepers, 5000);
        api->clock.advance(ms);
    }

    // Moves the fake clock on by ms, letting whatever falls due (a poll, a
    // read for evidence) be answered before time moves further.
    void pass(qint64 ms)
    {
        FakeClock &clock = api->clock;
        const qint64 end = clock.elapsedMs() + ms;
        while (true) {
            settle();
            const qint64 next = clock.nextDeadlineMs();
            if (next < 0 || next > end)
                break;
            clock.advance(std::max<qint64>(0, next - clock.elapsedMs()));
        }
        clock.advance(end - clock.elapsedMs());
        settle();
    }

    Backend backend;
    QString ledgerPath;
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPVideoService> service;
    std::unique_ptr<BalanceCenter> balance;
    std::unique_ptr<ChargeLedger> ledger;
    std::unique_ptr<VideoBoardStore> store;
};

} // namespace BoardTest
