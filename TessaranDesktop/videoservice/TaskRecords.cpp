/*
 * Turns the JSON answers about video tasks, segments, batches and the balance into plain records.
 * Each fromJson first takes the value as an object, then reads its keys through the Json helpers,
 * and the helper chosen for a key decides what a missing value means: a default, none, or a failed
 * read. Lists name their row type, and the rows are read as records of that type. Creating and
 * rerunning a task take a second step, in which fromWire turns the optional fields of
 * CreateTaskWire into a result with every gap filled.
 */
#include "videoservice/TaskRecords.h"

#include "client/Json.h"

using namespace Json;

TaskListItem TaskListItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    TaskListItem t;
    t.id = uintOr(o, u"id");
    t.taskId = stringOr(o, u"task_id");
    t.title = stringOr(o, u"title");
    t.status = stringOr(o, u"status");
    t.totalCount = intOr(o, u"total_count");
    t.doneCount = intOr(o, u"done_count");
    t.estimatedSeconds = intOr(o, u"estimated_seconds");
    t.compositeURL = stringOr(o, u"composite_url");
    t.thumbnailURL = stringOr(o, u"thumbnail_url");
    t.createdAt = stringOr(o, u"created_at");
    t.etaMin = intOr(o, u"eta_min");
    t.costPreCharged = intOr(o, u"cost_pre_charged");
    t.errorMsg = stringOr(o, u"error_msg");
    t.refundedTokens = intOr(o, u"refunded_tokens");
    t.tpaId = uintOr(o, u"tpa_id");
    t.nickname = stringOr(o, u"nickname");
    t.batchId = uintOr(o, u"batch_id");
    t.batchName = stringOr(o, u"batch_name");
    t.avatar = lenientString(o, u"avatar");
    // lenientString can give an empty text; it is dropped here, so an avatar that is set has at
    // least one character.
    if (t.avatar && t.avatar->isEmpty())
        t.avatar.reset();
    t.finishedAt = stringOr(o, u"finished_at");
    return t;
}

template<class Item>
ListPage<Item> ListPage<Item>::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    ListPage page;
    // The array must be there: an answer without "list" fails instead of passing for a page with
    // no rows.
    page.list = strictList<Item>(requireArray(o, u"list"));
    // A missing total stays none and is not replaced by the number of rows, which covers this page
    // only.
    page.total = optionalInt(o, u"total");
    return page;
}

// The template's body is in this source, so other sources can link only against the instances made
// here. A listing of another row type needs its own line, or its fromJson is an unresolved symbol.
template struct ListPage<TaskListItem>;
template struct ListPage<BatchItem>;

SegStatus SegStatus::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    SegStatus s;
    s.segIndex = intOr(o, u"seg_index");
    s.status = stringOr(o, u"status");
    s.durationSec = intOr(o, u"duration_sec");
    s.outputURL = stringOr(o, u"output_url");
    s.thumbnailURL = stringOr(o, u"thumbnail_url");
    s.prompt = stringOr(o, u"prompt");
    s.line = stringOr(o, u"line");
    s.errorMsg = stringOr(o, u"error_msg");
    s.regenCount = intOr(o, u"regen_count");
    s.retryCount = intOr(o, u"retry_count");
    // Taken as a number or a boolean, unlike cancellable in TaskStatus, which accepts a boolean
    // only; the two helpers are not interchangeable.
    s.discarded = numberOrBoolOr(o, u"discarded");
    return s;
}

TaskStatus TaskStatus::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    TaskStatus t;
    t.taskId = stringOr(o, u"task_id");
    t.status = stringOr(o, u"status");
    t.scriptText = stringOr(o, u"script_text");
    t.estimatedSeconds = intOr(o, u"estimated_seconds");
    t.totalSegments = intOr(o, u"total_segments");
    t.costPreCharged = intOr(o, u"cost_pre_charged");
    // A task without segments is a valid state and gives an empty list, so totalSegments may
    // differ from segments.size().
    t.segments = listOr<SegStatus>(o, u"segments");
    t.pickedFaceURL = stringOr(o, u"picked_face_url");
    t.pickedVoiceURL = stringOr(o, u"picked_voice_url");
    t.compositeURL = stringOr(o, u"composite_url");
    t.errorMsg = stringOr(o, u"error_msg");
    t.refundedTokens = intOr(o, u"refunded_tokens");
    t.queuePos = intOr(o, u"queue_pos");
    t.queueETASeconds = intOr(o, u"queue_eta_seconds");
    t.etaMin = intOr(o, u"eta_min");
    t.cancellable = boolOr(o, u"cancellable");
    t.actualSeconds = intOr(o, u"actual_seconds");
    t.costSettled = intOr(o, u"cost_settled");
    t.costRegenerateTotal = intOr(o, u"cost_regenerate_total");
    t.settlePendingUntil = stringOr(o, u"settle_pending_until");
    t.createdAt = stringOr(o, u"created_at");
    t.finishedAt = stringOr(o, u"finished_at");
    t.oralTextId = uintOr(o, u"oral_text_id");
    t.rerunTaskId = uintOr(o, u"rerun_task_id");
    return t;
}

CreateTaskWire CreateTaskWire::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    CreateTaskWire w;
    // Nothing is defaulted at this stage: fromWire must still tell a cost that was not sent from a
    // cost of 0.
    w.insufficient = optionalBool(o, u"insufficient");
    w.taskId = optionalString(o, u"task_id");
    w.estimatedSeconds = optionalInt(o, u"estimated_seconds");
    w.costPreCharged = optionalInt(o, u"cost_pre_charged");
    w.needTokens = optionalInt(o, u"need_tokens");
    w.shortageTokens = optionalInt(o, u"shortage_tokens");
    w.resplit = optionalBool(o, u"resplit");
    return w;
}

CreateTaskResult CreateTaskResult::fromWire(const CreateTaskWire &wire)
{
    CreateTaskResult r;
    r.insufficient = wire.insufficient.value_or(false);
    r.taskId = wire.taskId.value_or(QString());
    r.estimatedSeconds = wire.estimatedSeconds.value_or(0);
    // The pre-charged cost wins whenever it was sent, even as 0; only without it does the needed
    // amount take its place. With need_tokens 300, shortage_tokens 120 and no cost_pre_charged,
    // the result holds a cost of 300 and a shortage of 120.
    r.costPreCharged = wire.costPreCharged ? *wire.costPreCharged : wire.needTokens.value_or(0);
    r.shortageTokens = wire.shortageTokens.value_or(0);
    return r;
}

RerunResult RerunResult::fromWire(const CreateTaskWire &wire)
{
    // The shared fields go through CreateTaskResult::fromWire, so a rerun follows the same
    // fallbacks as a new task, and a change there alters both.
    return {CreateTaskResult::fromWire(wire), wire.resplit.value_or(false)};
}

RegenWire RegenWire::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    RegenWire w;
    // No fromWire follows for a regeneration: whoever takes this record handles the missing fields
    // itself.
    w.insufficient = optionalBool(o, u"insufficient");
    w.costTokens = optionalInt(o, u"cost_tokens");
    w.regenCount = optionalInt(o, u"regen_count");
    w.balanceAfter = optionalInt(o, u"balance_after");
    w.needTokens = optionalInt(o, u"need_tokens");
    w.shortageTokens = optionalInt(o, u"shortage_tokens");
    return w;
}

CompositeRes CompositeRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    // Filled by position. Both members have the same type, so swapping their declarations would
    // swap the id and the status without a compile error.
    return {optionalString(o, u"task_id"), optionalString(o, u"status")};
}

CancelRes CancelRes::fromJson(const QJsonValue &value)
{
    return {intOr(asObject(value), u"refunded_tokens")};
}

BatchItem BatchItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    BatchItem b;
    b.id = uintOr(o, u"id");
    b.kind = stringOr(o, u"kind");
    b.name = stringOr(o, u"name");
    b.sourceLabel = stringOr(o, u"source_label");
    b.plannedCount = intOr(o, u"planned_count");
    b.createdAt = stringOr(o, u"created_at");
    b.taskCount = intOr(o, u"task_count");
    b.doneCount = intOr(o, u"done_count");
    b.runningCount = intOr(o, u"running_count");
    b.failedCount = intOr(o, u"failed_count");
    return b;
}

CreateBatchRes CreateBatchRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    return {uintOr(o, u"batch_id"), stringOr(o, u"name")};
}

RenameBatchRes RenameBatchRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = asObject(value);
    return {uintOr(o, u"id"), stringOr(o, u"name")};
}

GoldTokenRes GoldTokenRes::fromJson(const QJsonValue &value)
{
    // Required, because a default would show an unreadable balance as a balance of zero. The unit
    // is hundredths: 1250 means 12.50 credits.
    return {requireInt(asObject(value), u"amount")};
}
