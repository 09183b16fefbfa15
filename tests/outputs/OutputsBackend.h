/*
 * Runs an OutputStore against a loopback HTTP server, so a test scripts the back-end's answers and
 * watches what the store does with them. A test fills Backend with JSON from the two builders; the
 * server's handler calls Backend::answer per request, which reads that data at that moment, so a
 * change shows in the next reply. Requests go through HTTPVideoService, while downloads, banners,
 * copied text and reveals end in recorders the test can inspect. The store borrows several of the
 * Fixture's members, so it is built last and torn down first.
 */
#pragma once

#include "credits/BalanceCenter.h"
#include "outputs/DownloadManager.h"
#include "outputs/OutputStore.h"
#include "support/LoopbackAPI.h"
#include "support/SettingsSandbox.h"
#include "support/Settle.h"
#include "videoservice/HTTPVideoService.h"
#include "OutputsTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace OutputsTest {

inline const QString kTasks = QStringLiteral("/api/v1/video/task/list");
inline const QString kStatus = QStringLiteral("/api/v1/video/task/status");

inline QJsonObject task(const QString &taskId, const QString &status = QStringLiteral("settled"),
                        const QString &finishedAt = QStringLiteral("2024-01-01 10:00:00"))
{
    // finished_at is written whatever the status is, so a test of an unfinished task passes its
    // own value for it.
    QJsonObject o{{QStringLiteral("task_id"), taskId},
                  {QStringLiteral("title"), QString(QStringLiteral("title ") + taskId)},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("estimated_seconds"), 30},
                  {QStringLiteral("created_at"), QStringLiteral("2024-01-01 08:00:00")},
                  {QStringLiteral("finished_at"), finishedAt},
                  {QStringLiteral("nickname"), QStringLiteral("小王")}};
    // For another status the key is absent rather than empty. With the defaults, task("a") is
    // settled, titled "title a", and its address ends in a.mp4.
    if (status == QLatin1String("settled"))
        o.insert(QStringLiteral("composite_url"), QString(QStringLiteral("https://cdn.example/v/") + taskId + QStringLiteral(".mp4")));
    return o;
}

inline QJsonObject status(qint64 actualSeconds, const QString &script, qint64 settled = 12)
{
    return QJsonObject{{QStringLiteral("actual_seconds"), actualSeconds},
                       {QStringLiteral("script_text"), script},
                       {QStringLiteral("cost_settled"), settled},
                       {QStringLiteral("cost_regenerate_total"), 3}};
}

// A loopback back-end answering the task list and status reads from what
// the test holds; a status not held fails with HTTP 500.
struct Backend
{
    QJsonArray tasks;
    // Keyed by the task_id query item of the status request.
    QHash<QString, QJsonObject> statuses;
    // Both hold flags are read while a request is being answered; clearing one later does not let
    // go of a reply already held.
    bool holdStatus = false;
    bool holdList = false;
    bool failList = false;

    TestServer::Response answer(const TestServer::RecordedRequest &r) const
    {
        if (r.path == kTasks) {
            // Failure is decided before the hold, so with failList and holdList both set the 500
            // goes out at once.
            if (failList)
                return TestServer::Response::make(500);
            auto response = TestServer::envelope(QJsonObject{{QStringLiteral("list"), tasks}});
            if (holdList)
                response.asHeld();
            return response;
        }
        if (r.path == kStatus) {
            const QString id = QUrlQuery(QString::fromLatin1(r.rawQuery)).queryItemValue(QStringLiteral("task_id"));
            auto response = statuses.contains(id) ? TestServer::envelope(statuses.value(id))
                                                  : TestServer::Response::make(500);
            // Applies to the 500 of an unknown id as well, unlike a list failure, which is not
            // held.
            if (holdStatus)
                response.asHeld();
            return response;
        }
        return TestServer::Response::make(404);
    }
};

struct Fixture
{
    // Passing false still creates the FakeDownloader but leaves store null, so the test can adjust
    // the members first. It must then call makeStore() itself before itemIds() or anything else
    // that uses the store.
    explicit Fixture(bool useFakeDownloader = true)
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        // The handler keeps this pointer, so the Fixture has to stay at one address while the
        // server runs.
        api->server.setHandler([this](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        settings = sandbox.settings();
        downloader = std::make_shared<FakeDownloader>();
        balance = std::make_unique<BalanceCenter>(&api->clock);
        poster = std::make_shared<RecordingPoster>();
        clipboard = std::make_shared<RecordingClipboard>();
        if (useFakeDownloader)
            makeStore();
    }

    ~Fixture()
    {
        // The store goes while everything it refers to is still alive. Ending the open calls then
        // lets their suspended coroutines finish; they resume through queued calls, hence the last
        // turn of the event loop.
        store.reset();
        downloader->endAll();
        Settle::runPending();
    }

    void makeStore()
    {
        // On a second call the new store is constructed before the old one is destroyed, so both
        // briefly share settings and folder. A test imitating a restart resets store first.
        store = std::make_unique<OutputStore>(std::make_shared<HTTPVideoService>(api->client),
                                              std::make_unique<DownloadManager>(downloader, 2), *settings,
                                              root.path() + QStringLiteral("/Quellit"), *balance, &api->clock,
                                              clipboard);
        store->setBannerPoster(poster);
        store->idleHeadCount = 0;
        // Nothing is shown and notShown is not called; the test runs it to play a failed reveal.
        // Both lists grow together, so index i in one belongs to index i in the other.
        store->revealInFinder = [this](const QString &path, std::function<void()> notShown) {
            revealed.append(path);
            revealNotShown.append(std::move(notShown));
        };
    }

    // The path is matched without its query, so status reads for different tasks are counted
    // together.
    int count(const QString &path) const { return int(api->server.requestsTo(path).size()); }

    QStringList itemIds() const
    {
        QStringList ids;
        for (const OutputItem &item : store->items())
            ids.append(item.taskId);
        return ids;
    }

    std::unique_ptr<LoopbackAPI> api;
    Backend backend;
    SettingsSandbox sandbox;
    std::unique_ptr<QSettings> settings;
    QTemporaryDir root;
    std::shared_ptr<FakeDownloader> downloader;
    std::unique_ptr<BalanceCenter> balance;
    std::shared_ptr<RecordingPoster> poster;
    std::shared_ptr<RecordingClipboard> clipboard;
    std::unique_ptr<OutputStore> store;
    QStringList revealed;
    // What each reveal runs when nothing could show its path.
    QList<std::function<void()>> revealNotShown;
};

} // namespace OutputsTest
