#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// Wire records of video tasks, segments, batches and the credit balance
// (reading rules as in VideoRecords.h).

// One row of the task list. Every field defaults; only a value that is not
// an object fails it.
struct TaskListItem
{
    quint64 id = 0;
    QString taskId;              // "task_id": the id every task operation takes
    QString title;
    QString status;              // "pending", "generating", "succeeded", ...
    qint64 totalCount = 0;       // "total_count"
    qint64 doneCount = 0;        // "done_count"
    qint64 estimatedSeconds = 0; // "estimated_seconds"
    QString compositeURL;        // "composite_url"
    QString thumbnailURL;        // "thumbnail_url"
    QString createdAt;           // "created_at"
    qint64 etaMin = 0;           // "eta_min"
    qint64 costPreCharged = 0;   // "cost_pre_charged"
    QString errorMsg;            // "error_msg"
    qint64 refundedTokens = 0;   // "refunded_tokens"
    quint64 tpaId = 0;           // "tpa_id"
    QString nickname;
    quint64 batchId = 0;         // "batch_id"
    QString batchName;           // "batch_name"
    std::optional<QString> avatar; // none when missing, not text or empty
    QString finishedAt;          // "finished_at"

    static TaskListItem fromJson(const QJsonValue &value);
    bool operator==(const TaskListItem &) const = default;
};

// A page of a listing: its rows and the count of all of them.
template<class Item>
struct ListPage
{
    QList<Item> list;            // required
    std::optional<qint64> total; // optional

    static ListPage fromJson(const QJsonValue &value);
};

using TaskListRes = ListPage<TaskListItem>;

// One segment of a task. Every field defaults.
struct SegStatus
{
    qint64 segIndex = 0; // "seg_index"
    QString status;
    qint64 durationSec = 0; // "duration_sec"
    QString outputURL;      // "output_url"
    QString thumbnailURL;   // "thumbnail_url"
    QString prompt;
    QString line;
    QString errorMsg;       // "error_msg"
    qint64 regenCount = 0;  // "regen_count"
    qint64 retryCount = 0;  // "retry_count"
    bool discarded = false; // number-or-flag

    static SegStatus fromJson(const QJsonValue &value);
    bool operator==(const SegStatus &) const = default;
};

// The full state of one task. Every field defaults.
struct TaskStatus
{
    QString taskId;
    QString status;
    QString scriptText;          // "script_text"
    qint64 estimatedSeconds = 0;
    qint64 totalSegments = 0;    // "total_segments"
    qint64 costPreCharged = 0;
    QList<SegStatus> segments;   // default empty
    QString pickedFaceURL;       // "picked_face_url"
    QString pickedVoiceURL;      // "picked_voice_url"
    QString compositeURL;
    QString errorMsg;
    qint64 refundedTokens = 0;
    qint64 queuePos = 0;         // "queue_pos"
    qint64 queueETASeconds = 0;  // "queue_eta_seconds"
    qint64 etaMin = 0;
    bool cancellable = false;    // a boolean only
    qint64 actualSeconds = 0;    // "actual_seconds"
    qint64 costSettled = 0;      // "cost_settled"
    qint64 costRegenerateTotal = 0; // "cost_regenerate_total"
    QString settlePendingUntil;  // "settle_pending_until"
    QString createdAt;
    QString finishedAt;
    quint64 oralTextId = 0;      // "oral_text_id"
    quint64 rerunTaskId = 0;     // "rerun_task_id"

    static TaskStatus fromJson(const QJsonValue &value);
    bool operator==(const TaskStatus &) const = default;
};

// Answer of creating and of rerunning a task. All fields optional.
struct CreateTaskWire
{
    std::optional<bool> insufficient;
    std::optional<QString> taskId;
    std::optional<qint64> estimatedSeconds;
    std::optional<qint64> costPreCharged;
    std::optional<qint64> needTokens;
    std::optional<qint64> shortageTokens;
    std::optional<bool> resplit;

    static CreateTaskWire fromJson(const QJsonValue &value);
};

// The outcome of creating a task; too few credits is a result, not an error.
struct CreateTaskResult
{
    bool insufficient = false;
    QString taskId;
    qint64 estimatedSeconds = 0;
    qint64 costPreCharged = 0; // the wire's, else its needTokens, else 0
    qint64 shortageTokens = 0;

    static CreateTaskResult fromWire(const CreateTaskWire &wire);
    bool operator==(const CreateTaskResult &) const = default;
};

struct RerunResult
{
    CreateTaskResult create;
    bool resplit = false;

    static RerunResult fromWire(const CreateTaskWire &wire);
    bool operator==(const RerunResult &) const = default;
};

// Answer of a segment regeneration. All fields optional.
struct RegenWire
{
    std::optional<bool> insufficient;
    std::optional<qint64> costTokens;
    std::optional<qint64> regenCount;
    std::optional<qint64> balanceAfter;
    std::optional<qint64> needTokens;
    std::optional<qint64> shortageTokens;

    static RegenWire fromJson(const QJsonValue &value);
};

struct CompositeRes
{
    std::optional<QString> taskId; // optional
    std::optional<QString> status; // optional

    static CompositeRes fromJson(const QJsonValue &value);
};

struct CancelRes
{
    qint64 refundedTokens = 0; // default

    static CancelRes fromJson(const QJsonValue &value);
};

// One batch of videos. Every field defaults.
struct BatchItem
{
    quint64 id = 0;
    QString kind;
    QString name;
    QString sourceLabel;     // "source_label"
    qint64 plannedCount = 0; // "planned_count"
    QString createdAt;
    qint64 taskCount = 0;    // "task_count"
    qint64 doneCount = 0;    // "done_count"
    qint64 runningCount = 0; // "running_count"
    qint64 failedCount = 0;  // "failed_count"

    static BatchItem fromJson(const QJsonValue &value);
    bool operator==(const BatchItem &) const = default;
};

using BatchListRes = ListPage<BatchItem>;

struct CreateBatchRes
{
    quint64 batchId = 0; // "batch_id"
    QString name;

    static CreateBatchRes fromJson(const QJsonValue &value);
};

struct RenameBatchRes
{
    quint64 id = 0;
    QString name;

    static RenameBatchRes fromJson(const QJsonValue &value);
};

// The credit balance in hundredths of a credit.
struct GoldTokenRes
{
    qint64 amount = 0; // required

    static GoldTokenRes fromJson(const QJsonValue &value);
};
