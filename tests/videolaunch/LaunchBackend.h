#pragma once

#include "support/FakeClock.h"
#include "support/TestServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>

#include <functional>
#include <optional>

// The back-end of the launch tab as a loopback server: copy history, balance,
// generation preferences, default digital humans, avatars and their voices,
// reference statuses and history, scenes, batch and task creation, the task
// list and task statuses (a task made by a creation names its copy). Tests
// change its state, or queue a response for a path on the server (queued
// responses come first).
struct LaunchBackend
{
    static inline const QString historyPath = QStringLiteral("/api/v1/oral/getOralTextList");
    static inline const QString balancePath = QStringLiteral("/api/v1/pay/getUserGoldToken");
    static inline const QString prefsPath = QStringLiteral("/api/v1/video/genPrefs");
    static inline const QString defaultAvatarPath = QStringLiteral("/api/v1/video/avatar/account-default");
    static inline const QString setDefaultPath = QStringLiteral("/api/v1/video/avatar/setDefault");
    static inline const QString avatarListPath = QStringLiteral("/api/v1/video/avatar/list");
    static inline const QString avatarDetailPath = QStringLiteral("/api/v1/video/avatar/detail");
    static inline const QString refHistoryPath = QStringLiteral("/api/v1/video/reference/history");
    static inline const QString scenesPath = QStringLiteral("/api/v1/video/scene/list");
    static inline const QString preparePath = QStringLiteral("/api/v1/video/reference/prepare");
    static inline const QString statusPath = QStringLiteral("/api/v1/video/reference/status");
    static inline const QString batchPath = QStringLiteral("/api/v1/video/batch");
    static inline const QString createPath = QStringLiteral("/api/v1/video/task/create");
    static inline const QString taskListPath = QStringLiteral("/api/v1/video/task/list");
    static inline const QString taskStatusPath = QStringLiteral("/api/v1/video/task/status");

    // A task the back-end made: its id, account, batch (0: none) and copy,
    // when it was made (listed as "created_at" when valid) and its status.
    struct Task
    {
        QString taskId;
        quint64 tpaId = 0;
        quint64 batchId = 0;
        quint64 copyId = 0;
        QDateTime createdAt;
        QString status = QStringLiteral("analyzing");
    };

    QList<QJsonObject> copies;
    // How the history answers a page: as asked; with every copy whatever the
    // size; with page 1 for every index; in pages of its own size
    // (historyOwnSize). historyCount, when set, is the total it announces.
    enum class HistoryPaging { asked, ignoresSize, repeatsFirst, ownSize };
    HistoryPaging historyPaging = HistoryPaging::asked;
    int historyOwnSize = 0;
    std::optional<qint64> historyCount;
    qint64 amount = 1000000; // hundredths of a credit
    QHash<quint64, QJsonObject> prefs;  // account -> preferences; absent: the read fails
    QHash<quint64, quint64> defaultAvatars; // absent: the read fails
    QList<quint64> avatars;
    QHash<quint64, QJsonArray> voices; // avatar -> voices
    QHash<quint64, std::pair<int, QString>> refStatus;
    QHash<quint64, QJsonArray> refHistory; // account -> history
    QJsonArray presetScenes;
    QJsonArray userScenes;
    // Scenes of other accounts, or of none: listed only without "tpa_id".
    QJsonArray otherScenes;
    quint64 nextReference = 9001;
    quint64 batchId = 77;
    int nextTask = 500;
    QList<Task> tasks; // oldest first; listed newest first
    bool taskReadsFail = false; // task list and status reads answer 500
    bool tasksUseCopies = false; // a task made marks its copy used in the history
    // How the task list writes "created_at": shifted by this many seconds
    // from the local wall time (a server writing another zone's time).
    qint64 createdAtShiftSecs = 0;
    // How the task list writes "tpa_id".
    enum class AccountField { number, missing, text };
    AccountField taskAccount = AccountField::number;
    // Optional per-request answers of task creation (by "oral_text_id").
    std::function<std::optional<TestServer::Response>(const QJsonObject &body)> createAnswer;
    qint64 delayMs = 0; // every answer waits this long (real time)
    const FakeClock *clock = nullptr; // the time tasks are made at
    QSet<QString> holdPaths; // answers to these paths wait for TestServer::releaseHeld
    bool holdSaves = false;  // so do the answers to preference and default digital-human saves

    static QJsonObject copy(quint64 id, quint64 tpaId, const QString &text, const QString &confirmedAt = QStringLiteral("2024-05-01 10:00:00"),
                            quint64 usedTaskId = 0)
    {
        QJsonObject o{{"id", qint64(id)}, {"text", text}, {"tpa_id", qint64(tpaId)}, {"used_task_id", qint64(usedTaskId)},
                      {"title", QStringLiteral("标题%1").arg(id)}, {"nickname", QStringLiteral("历史%1").arg(tpaId)}};
        if (!confirmedAt.isNull())
            o.insert("confirmed_at", confirmedAt);
        return o;
    }

    static QJsonObject genPrefs(quint64 avatarId, quint64 face, quint64 voice, const QString &refMode, quint64 refAssetId,
                                quint64 sceneId = 0, const QString &sceneType = QString())
    {
        return QJsonObject{{"avatar_id", qint64(avatarId)}, {"face_asset_id", qint64(face)}, {"voice_asset_id", qint64(voice)},
                           {"ref_mode", refMode}, {"ref_asset_id", qint64(refAssetId)}, {"scene_id", qint64(sceneId)},
                           {"scene_type", sceneType}};
    }

    // An account ready to submit: digital human 11 with voices 31 and 32,
    // reference video 700 + account, ready and titled.
    void readyAccount(quint64 tpaId)
    {
        prefs.insert(tpaId, genPrefs(11, 21, 32, QStringLiteral("video"), 700 + tpaId));
        refStatus.insert(700 + tpaId, {1, QString()});
        refHistory.insert(tpaId, QJsonArray{QJsonObject{{"id", qint64(700 + tpaId)}, {"status", 1}, {"title", QStringLiteral("开箱")}}});
        if (!avatars.contains(11))
            avatars = QList<quint64>{5, 11} + avatars;
        voices.insert(11, QJsonArray{QJsonObject{{"id", 31}, {"is_default", true}}, QJsonObject{{"id", 32}, {"is_default", false}}});
    }

    static int queryInt(const TestServer::RecordedRequest &request, const QString &key)
    {
        return QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(key).toInt();
    }

    // Makes the task a creation with this body asks for; returns its id.
    QString commit(const QJsonObject &body)
    {
        const QString taskId = QString::number(nextTask++);
        const quint64 copyId = quint64(body.value("oral_text_id").toInteger());
        tasks.append(Task{taskId, quint64(body.value("tpa_id").toInteger()), quint64(body.value("batch_id").toInteger()),
                          copyId, clock ? clock->now() : QDateTime()});
        for (QJsonObject &copy : copies) {
            if (tasksUseCopies && quint64(copy.value("id").toInteger()) == copyId)
                copy.insert("used_task_id", taskId.toLongLong());
        }
        return taskId;
    }

    static TestServer::Response fail(qint64 code = 500, const QString &msg = QStringLiteral("失败"))
    {
        return TestServer::envelope(QJsonValue(), code, msg);
    }

    TestServer::Response answer(const TestServer::RecordedRequest &request)
    {
        TestServer::Response response = route(request);
        if (delayMs > 0 && response.delayMs == 0)
            response.withDelay(delayMs);
        const bool save = request.path == setDefaultPath || (request.path == prefsPath && request.method != "GET");
        if (holdPaths.contains(request.path) || (holdSaves && save))
            response.asHeld();
        return response;
    }

    TestServer::Response route(const TestServer::RecordedRequest &request)
    {
        const QString &path = request.path;
        const QJsonObject body = request.jsonBody().toObject();
        if (path == historyPath) {
            const int index = body.value("index").toInt();
            int size = body.value("size").toInt();
            int page = index;
            if (historyPaging == HistoryPaging::ignoresSize)
                size = int(copies.size());
            else if (historyPaging == HistoryPaging::repeatsFirst)
                page = 1;
            else if (historyPaging == HistoryPaging::ownSize)
                size = historyOwnSize;
            QJsonArray list;
            const int from = historyPaging == HistoryPaging::ignoresSize ? 0 : (page - 1) * size;
            for (int i = from; i >= 0 && i < copies.size() && i < from + size; ++i)
                list.append(copies.at(i));
            return TestServer::envelope(QJsonObject{{"list", list},
                                                    {"count", historyCount.value_or(qint64(copies.size()))},
                                                    {"index", index},
                                                    {"size", body.value("size").toInt()}});
        }
        if (path == balancePath)
            return TestServer::envelope(QJsonObject{{"amount", amount}});
        if (path == prefsPath && request.method == "GET") {
            const quint64 tpaId = quint64(queryInt(request, "tpa_id"));
            return prefs.contains(tpaId) ? TestServer::envelope(prefs.value(tpaId)) : fail();
        }
        if (path == prefsPath || path == setDefaultPath)
            return TestServer::envelope(QJsonValue());
        if (path == defaultAvatarPath) {
            const quint64 tpaId = quint64(queryInt(request, "tpa_id"));
            return defaultAvatars.contains(tpaId)
                ? TestServer::envelope(QJsonObject{{"avatar_id", qint64(defaultAvatars.value(tpaId))}})
                : fail();
        }
        if (path == avatarListPath) {
            QJsonArray list;
            for (const quint64 id : std::as_const(avatars))
                list.append(QJsonObject{{"id", qint64(id)}});
            return TestServer::envelope(QJsonObject{{"avatars", list}});
        }
        if (path == avatarDetailPath) {
            const quint64 id = quint64(queryInt(request, "id"));
            return TestServer::envelope(QJsonObject{{"avatar", QJsonObject{{"id", qint64(id)}}}, {"voices", voices.value(id)}});
        }
        if (path == refHistoryPath)
            return TestServer::envelope(QJsonObject{{"list", refHistory.value(quint64(queryInt(request, "tpa_id")))}});
        if (path == scenesPath) {
            QJsonArray user = userScenes;
            if (!QUrlQuery(QString::fromUtf8(request.rawQuery)).hasQueryItem(QStringLiteral("tpa_id"))) {
                for (const QJsonValue &scene : std::as_const(otherScenes))
                    user.append(scene);
            }
            return TestServer::envelope(QJsonObject{{"preset", presetScenes}, {"user", user}});
        }
        if (path == preparePath)
            return TestServer::envelope(QJsonObject{{"id", qint64(nextReference++)}, {"status", 0}});
        if (path == statusPath) {
            const quint64 id = quint64(queryInt(request, "id"));
            const auto status = refStatus.value(id, {0, QString()});
            QJsonObject o{{"id", qint64(id)}, {"status", status.first}};
            if (!status.second.isNull())
                o.insert("error_msg", status.second);
            return TestServer::envelope(o);
        }
        if (path == batchPath)
            return TestServer::envelope(QJsonObject{{"batch_id", qint64(batchId)}, {"name", "批次"}});
        if (path == createPath) {
            if (createAnswer) {
                if (auto custom = createAnswer(body))
                    return *custom;
            }
            return TestServer::envelope(QJsonObject{{"task_id", commit(body)}, {"cost_pre_charged", 50}});
        }
        if ((path == taskListPath || path == taskStatusPath) && taskReadsFail)
            return TestServer::Response::make(500);
        if (path == taskListPath) {
            const QUrlQuery query(QString::fromUtf8(request.rawQuery));
            const bool inBatch = query.hasQueryItem(QStringLiteral("batch_id"));
            const quint64 batch = query.queryItemValue(QStringLiteral("batch_id")).toULongLong();
            QJsonArray listed;
            for (auto it = tasks.crbegin(); it != tasks.crend(); ++it) {
                if (inBatch && it->batchId != batch)
                    continue;
                QJsonObject item{{"id", it->taskId.toLongLong()}, {"task_id", it->taskId}, {"status", it->status},
                                 {"batch_id", qint64(it->batchId)}};
                if (taskAccount == AccountField::number)
                    item.insert("tpa_id", qint64(it->tpaId));
                else if (taskAccount == AccountField::text)
                    item.insert("tpa_id", QString::number(it->tpaId));
                if (it->createdAt.isValid()) {
                    item.insert("created_at", it->createdAt.toLocalTime().addSecs(createdAtShiftSecs)
                                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                }
                listed.append(item);
            }
            const int index = queryInt(request, "index");
            const int size = queryInt(request, "size");
            QJsonArray list;
            for (int i = (index - 1) * size; i >= 0 && i < listed.size() && i < index * size; ++i)
                list.append(listed.at(i));
            return TestServer::envelope(QJsonObject{{"list", list}, {"total", listed.size()}});
        }
        if (path == taskStatusPath) {
            const QString taskId = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(QStringLiteral("task_id"));
            for (const Task &task : std::as_const(tasks)) {
                if (task.taskId == taskId)
                    return TestServer::envelope(QJsonObject{{"task_id", taskId}, {"status", task.status},
                                                            {"oral_text_id", qint64(task.copyId)}});
            }
            return fail(4003, QStringLiteral("任务不存在或无权访问"));
        }
        return TestServer::Response::make(404);
    }

    void install(TestServer &server)
    {
        server.setHandler([this](const TestServer::RecordedRequest &request) { return answer(request); });
    }
};
