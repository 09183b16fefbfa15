/*
 * Fakes the server side of the assets store tests, so that the store and its HTTP services run
 * real requests against answers a test sets up as plain data. Each request reaches the handler
 * that Fixture installs, which passes it to Backend::answer; that picks a branch by path and
 * builds the reply from Backend's fields as they are at that moment. A test can therefore change a
 * field between two requests to change the next answer. The JSON builders produce entries for
 * those fields, and the store runs on a fake clock that the fixture sets.
 */
#pragma once

#include "assets/AssetsStore.h"
#include "copywriting/HTTPCopywritingService.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <memory>

// The video and copy back-end of the assets store tests: a loopback server
// answering from the JSON held here, path by path, and a store over the HTTP
// services on it. A path whose answer is unset answers HTTP 500.
namespace AssetsTest {

inline const QString kAvatars = QStringLiteral("/api/v1/video/avatar/list");
inline const QString kDefault = QStringLiteral("/api/v1/video/avatar/account-default");
inline const QString kPrefs = QStringLiteral("/api/v1/video/genPrefs");
inline const QString kScenes = QStringLiteral("/api/v1/video/scene/list");
inline const QString kTasks = QStringLiteral("/api/v1/video/task/list");
inline const QString kStatus = QStringLiteral("/api/v1/video/task/status");
inline const QString kCopy = QStringLiteral("/api/v1/oral/getOralTextList");
inline const QString kSceneUpload = QStringLiteral("/api/v1/video/scene/upload");

// Ids are cast to qint64 because QJsonValue has no constructor for quint64.
inline QJsonObject prefsJson(quint64 sceneId = 0, const QString &refMode = QStringLiteral("video"),
                             const QString &sceneType = QString(), quint64 avatarId = 1)
{
    return QJsonObject{{QStringLiteral("avatar_id"), qint64(avatarId)},
                       {QStringLiteral("face_asset_id"), 11},
                       {QStringLiteral("voice_asset_id"), 12},
                       {QStringLiteral("ref_mode"), refMode},
                       {QStringLiteral("ref_asset_id"), 13},
                       {QStringLiteral("scene_id"), qint64(sceneId)},
                       {QStringLiteral("scene_type"), sceneType}};
}

// An empty name falls back to one made from the id, so id 7 gives "s7" and a url ending in s7.jpg;
// a scene with an empty name can't be built here.
inline QJsonObject sceneJson(quint64 id, std::optional<qint64> standardize = std::nullopt,
                             const QString &name = QString())
{
    QJsonObject o{{QStringLiteral("id"), qint64(id)},
                  {QStringLiteral("name"), name.isEmpty() ? QStringLiteral("s%1").arg(id) : name},
                  {QStringLiteral("url"), QStringLiteral("https://cdn.example/s%1.jpg").arg(id)}};
    // Without a value the key is left out altogether, which differs from sending a status of 0.
    if (standardize)
        o.insert(QStringLiteral("standardize_status"), *standardize);
    return o;
}

// Title and nickname derive from the ids: task "5" of account 1 gets title "t5" and nickname "n1".
// The default creation time lies four days before the date Fixture sets on its clock.
inline QJsonObject taskJson(const QString &taskId, const QString &status, qint64 preCharged = 0,
                            const QString &createdAt = QStringLiteral("2024-01-01 08:07:09"), quint64 tpaId = 1)
{
    return QJsonObject{{QStringLiteral("task_id"), taskId},     {QStringLiteral("title"), QString(QStringLiteral("t") + taskId)},
                       {QStringLiteral("status"), status},       {QStringLiteral("cost_pre_charged"), preCharged},
                       {QStringLiteral("created_at"), createdAt}, {QStringLiteral("tpa_id"), qint64(tpaId)},
                       {QStringLiteral("nickname"), QStringLiteral("n%1").arg(tpaId)}};
}

// Gives an empty string when the parameter is absent, so callers that convert the result to a
// number get 0.
inline QString queryValue(const TestServer::RecordedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(name, QUrl::FullyDecoded);
}

struct Backend
{
    // An empty array is a successful answer without entries; only a reset optional makes the read
    // fail.
    std::optional<QJsonArray> avatars = QJsonArray();
    QHash<quint64, quint64> defaults;   // missing: the read fails
    QHash<quint64, QJsonObject> prefs;  // missing: the read fails
    std::optional<QJsonArray> userScenes = QJsonArray();
    QJsonArray presetScenes;
    // Task pages by index; a missing page is empty, a failing one fails.
    std::function<QJsonArray(int index, int size)> tasks = [](int, int) { return QJsonArray(); };
    QSet<int> failingTaskPages;
    // The number of tasks the task list announces; none: it announces none.
    std::optional<qint64> tasksTotal;
    QHash<QString, QJsonObject> statuses; // missing: the read fails
    std::optional<QJsonArray> copyRows = QJsonArray();
    // Sent as it stands and not derived from copyRows, so a test that needs the two to agree sets
    // both.
    qint64 copyCount = 0;
    quint64 nextSceneId = 900;            // the id an upload answers
    qint64 delayMs = 0;                   // every answer after this long
    QHash<QString, qint64> pathDelayMs;   // per path, over delayMs

    // Exact paths are compared before the scene prefix, which the list and upload paths also start
    // with. A path that matches nothing gets 404, and without delay, which tells an unexpected
    // request from a failure set up by the test.
    TestServer::Response answer(const TestServer::RecordedRequest &r)
    {
        // Builds the reply for each known path: no data becomes a 500, and failures are delayed
        // like successes. An entry in pathDelayMs replaces delayMs instead of adding to it, so
        // with delayMs 50 and an entry of 0 for kTasks, the task list answers at once and the rest
        // after 50 ms.
        auto reply = [&](std::optional<QJsonValue> data) {
            TestServer::Response response = data ? TestServer::envelope(*data) : TestServer::Response::make(500);
            const qint64 delay = pathDelayMs.value(r.path, delayMs);
            if (delay > 0)
                response.withDelay(delay);
            return response;
        };
        if (r.path == kAvatars)
            return reply(avatars ? std::optional<QJsonValue>(QJsonObject{{QStringLiteral("avatars"), *avatars}})
                                 : std::nullopt);
        if (r.path == kDefault) {
            const quint64 id = queryValue(r, QStringLiteral("tpa_id")).toULongLong();
            if (!defaults.contains(id))
                return reply(std::nullopt);
            return reply(QJsonObject{{QStringLiteral("avatar_id"), qint64(defaults.value(id))}});
        }
        if (r.path == kPrefs && r.method == "GET") {
            const quint64 id = queryValue(r, QStringLiteral("tpa_id")).toULongLong();
            if (!prefs.contains(id))
                return reply(std::nullopt);
            return reply(prefs.value(id));
        }
        // Any method other than GET succeeds but leaves prefs unchanged, so a later read still
        // returns what the test put there.
        if (r.path == kPrefs)
            return reply(QJsonValue(QJsonObject()));
        if (r.path == kScenes) {
            // An unset userScenes fails the whole answer, preset scenes included.
            if (!userScenes)
                return reply(std::nullopt);
            return reply(QJsonObject{{QStringLiteral("preset"), presetScenes}, {QStringLiteral("user"), *userScenes}});
        }
        if (r.path == kTasks) {
            const int index = queryValue(r, QStringLiteral("index")).toInt();
            const int size = queryValue(r, QStringLiteral("size")).toInt();
            // Checked before tasks is called, so a failing page never reaches the test's function.
            if (failingTaskPages.contains(index))
                return reply(std::nullopt);
            QJsonObject data{{QStringLiteral("list"), tasks(index, size)}};
            if (tasksTotal)
                data.insert(QStringLiteral("total"), *tasksTotal);
            return reply(data);
        }
        if (r.path == kStatus) {
            const QString id = queryValue(r, QStringLiteral("task_id"));
            if (!statuses.contains(id))
                return reply(std::nullopt);
            return reply(statuses.value(id));
        }
        if (r.path == kCopy) {
            if (!copyRows)
                return reply(std::nullopt);
            // Index and size are constants, whatever page the request asked for.
            return reply(QJsonObject{{QStringLiteral("list"), *copyRows},
                                     {QStringLiteral("count"), copyCount},
                                     {QStringLiteral("index"), 1},
                                     {QStringLiteral("size"), 50}});
        }
        // Neither advances nextSceneId nor adds to userScenes: two uploads answer the same id
        // unless the test changes it, and the new scene is listed only if the test inserts it.
        if (r.path == kSceneUpload)
            return reply(QJsonObject{{QStringLiteral("scene_id"), qint64(nextSceneId)}});
        // The scene stays in userScenes; a test that expects it gone from the next list removes it
        // itself.
        if (r.path.startsWith(QStringLiteral("/api/v1/video/scene/")) && r.method == "DELETE")
            return reply(QJsonObject{{QStringLiteral("new_default_id"), 0}});
        if (r.path.startsWith(QStringLiteral("/api/v1/video/scene/")) && r.path.endsWith(QStringLiteral("/rename"))) {
            // The prefix makes the stored name differ from the one sent, so a test can tell
            // whether the server's answer or the caller's own text was used.
            const QString stored = QStringLiteral("存:") + r.jsonBody().toObject().value(QStringLiteral("name")).toString();
            // The id is the second section from the end: ".../scene/7/rename" gives 7.
            const qint64 id = r.path.section(QLatin1Char('/'), -2, -2).toLongLong();
            if (userScenes) {
                for (qsizetype i = 0; i < userScenes->size(); ++i) {
                    QJsonObject scene = userScenes->at(i).toObject();
                    if (scene.value(QStringLiteral("id")).toInteger() == id) {
                        scene.insert(QStringLiteral("name"), stored);
                        // The array hands out copies, so the changed scene must be written back
                        // for the next list to show the new name.
                        userScenes->replace(i, scene);
                    }
                }
            }
            return reply(QJsonObject{{QStringLiteral("name"), stored}});
        }
        return TestServer::Response::make(404);
    }
};

// A loopback back-end and a store over it.
struct Fixture
{
    Fixture()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        // The handler keeps a pointer to this fixture and reads backend on every request, so the
        // fixture must stay where it was built.
        api->server.setHandler([this](const TestServer::RecordedRequest &r) { return backend.answer(r); });
        video = std::make_shared<HTTPVideoService>(api->client);
        // This service gets the system clock; only the store follows the fake one, so moving clock
        // does not affect it.
        copy = std::make_shared<HTTPCopywritingService>(api->client, &Clock::system());
        clock.setNow(QDateTime(QDate(2024, 1, 5), QTime(12, 0)));
        store = std::make_unique<AssetsStore>(video, nullptr, copy, &clock);
    }

    ~Fixture()
    {
        // The store goes first, then pending work runs while the services, the server and backend
        // still exist; the members are destroyed only after this body.
        store.reset();
        Settle::runPending();
    }

    // Counts by path alone, so reads and writes of kPrefs are not told apart.
    int count(const QString &path) const { return int(api->server.requestsTo(path).size()); }

    // Members are destroyed in reverse order, so backend and clock must stay above api and store,
    // which refer to them.
    Backend backend;
    FakeClock clock;
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPVideoService> video;
    std::shared_ptr<HTTPCopywritingService> copy;
    std::unique_ptr<AssetsStore> store;
};

// Sets only id and nickname, and keeps the given order and any duplicates.
inline QList<TPAccount> accounts(std::initializer_list<std::pair<quint64, QString>> list)
{
    QList<TPAccount> result;
    for (const auto &[id, nickname] : list) {
        TPAccount a;
        a.id = id;
        a.nickname = nickname;
        result.append(a);
    }
    return result;
}

} // namespace AssetsTest
