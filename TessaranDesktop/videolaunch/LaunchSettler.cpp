#include "videolaunch/LaunchSettler.h"

#include "client/ChargeLedger.h"
#include "client/EvidencePacer.h"
#include "client/FetchAllPages.h"
#include "client/Json.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingRecords.h"
#include "videoservice/VideoService.h"

#include <QMap>
#include <QSettings>

#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace {

using SubmitState = VideoLaunchStore::SubmitState;

QCoro::Task<std::optional<QList<TaskListItem>>> readTaskPage(std::shared_ptr<VideoService> video, quint64 batchId,
                                                             int page, int pageSize, CancelToken cancel)
{
    try {
        co_return co_await video->listBatchTasks(page, pageSize, batchId, cancel);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        co_return std::nullopt;
    }
}

// An attempt that ended without a video: an earlier task of a copy offered
// again has ended so.
bool endedInFailure(const TaskListItem &task)
{
    return task.status == QLatin1String("failed") || task.status == QLatin1String("cancelled");
}

// The task is listed as one of the creation's own batch (an item that names
// no batch is taken as the list's).
bool inOwnBatch(const TaskListItem &task, const UnsettledCreate &create)
{
    return create.batchId != 0 && (task.batchId == create.batchId || task.batchId == 0);
}

// A task of the copy is the creation's when it is in the creation's own
// batch, or has not ended in failure: a copy is offered again only once its
// earlier tasks have failed, so a live one was made by this creation (or
// holds the copy for someone else, which is no second charge either). An
// ended one outside the batch may be an earlier attempt: it tells nothing.
bool showsCreation(const TaskListItem &task, const UnsettledCreate &create)
{
    return !task.taskId.isEmpty() && (inOwnBatch(task, create) || !endedInFailure(task));
}

} // namespace

// The ledger's entries of the settler's kind as createOf read them (none:
// not in the ledger), by copy id; an entry the ledger changes, drops or
// reads back from its file is read again.
class LaunchSettler::CreateReads final : public QObject
{
public:
    explicit CreateReads(ChargeLedger &ledger)
    {
        connect(&ledger, &ChargeLedger::changed, this,
                [this](const QString &kind, const QString &key) { drop(kind, key); });
        connect(&ledger, &ChargeLedger::entryDropped, this, [this](const LedgerEntry &entry) { drop(entry.kind, entry.key); });
        connect(&ledger, &ChargeLedger::loadedChanged, this, [this] { read.clear(); });
    }

    QHash<quint64, std::optional<UnsettledCreate>> read;

private:
    void drop(const QString &kind, const QString &key)
    {
        if (kind == ledgerKind)
            read.remove(key.toULongLong());
    }
};

LaunchSettler::LaunchSettler(VideoLaunchStore &store, VideoLaunchStore::StepKey key)
    : m_store(store)
    , m_key(key)
    , m_ownLedger(std::make_unique<ChargeLedger>(QString()))
    , m_ledger(m_ownLedger.get())
    , m_createReads(std::make_unique<CreateReads>(*m_ledger))
{
    makePacer();
}

void LaunchSettler::tuningChanged()
{
    makePacer();
    start();
}

void LaunchSettler::makePacer()
{
    const VideoLaunchStore::Tuning &tuning = m_store.tuning();
    m_pacer = std::make_unique<EvidencePacer>(
        m_store.clock(), [this](QStringList keys) { return readFor(std::move(keys)); },
        EvidencePacer::Tuning{tuning.settleIntervalMs, std::max(tuning.settleIntervalMaxMs, tuning.settleIntervalMs),
                              tuning.settleWindowMs, tuning.settleReadForMs});
    // The settler is no QObject: its own pacer, which goes with it, is the
    // connection's context, so the call never outlives the settler.
    QObject::connect(m_pacer.get(), &EvidencePacer::phaseChanged, m_pacer.get(),
                     [this](const QString &key) { phaseChanged(key); });
}

LaunchSettler::~LaunchSettler() = default;

void LaunchSettler::keepIn(ChargeLedger *ledger, QSettings *earlier)
{
    if (ledger && ledger != m_ledger) {
        // What this store kept before the user's ledger came goes there.
        for (const LedgerEntry &entry : m_ownLedger->entries(ledgerKind)) {
            if (m_ownLedger->isOnWire(entry.kind, entry.key))
                spawn(ledger->record(entry), "LaunchSettler.keepIn");
            else
                ledger->keepLost(entry);
        }
        m_ledger = ledger;
        m_createReads = std::make_unique<CreateReads>(*m_ledger);
        m_ownLedger.reset();
    }
    // Records an earlier version of the program kept in the settings are
    // taken over, then removed there.
    if (earlier) {
        const QHash<quint64, UnsettledCreate> stored = UnsettledCreates::read(*earlier);
        for (const UnsettledCreate &create : stored) {
            m_ledger->keepLost(LedgerEntry{ledgerKind, QString::number(create.copyId),
                                           QJsonObject{{QStringLiteral("tpa_id"), qint64(create.tpaId)},
                                                       {QStringLiteral("batch_id"), qint64(create.batchId)},
                                                       {QStringLiteral("message"), create.message}},
                                           create.lostAt, create.lostAt});
        }
        earlier->remove(UnsettledCreates::settingsGroup);
    }
    start();
}

std::optional<UnsettledCreate> LaunchSettler::createOf(quint64 copyId) const
{
    QHash<quint64, std::optional<UnsettledCreate>> &reads = m_createReads->read;
    if (const auto read = reads.constFind(copyId); read != reads.cend())
        return *read;
    std::optional<UnsettledCreate> create;
    if (const std::optional<LedgerEntry> entry = m_ledger->find(ledgerKind, QString::number(copyId))) {
        const QDateTime lostAt = entry->lostAt.isValid() ? entry->lostAt : entry->sentAt;
        create = UnsettledCreate{copyId, Json::uintOr(entry->data, u"tpa_id"), Json::uintOr(entry->data, u"batch_id"),
                                 lostAt, Json::stringOr(entry->data, u"message")};
    }
    reads.insert(copyId, create);
    return create;
}

QList<quint64> LaunchSettler::copyIds() const
{
    QList<quint64> out;
    for (const LedgerEntry &entry : m_ledger->entries(ledgerKind))
        out.append(entry.key.toULongLong());
    return out;
}

bool LaunchSettler::isOnWire(quint64 copyId) const
{
    return m_ledger->isOnWire(ledgerKind, QString::number(copyId));
}

QCoro::Task<void> LaunchSettler::sendOut(UnsettledCreate create)
{
    m_sent.insert(create.copyId);
    m_lostMs.remove(create.copyId);
    m_pacer->remove(QString::number(create.copyId));
    LedgerEntry entry{ledgerKind, QString::number(create.copyId),
                      QJsonObject{{QStringLiteral("tpa_id"), qint64(create.tpaId)},
                                  {QStringLiteral("batch_id"), qint64(create.batchId)},
                                  {QStringLiteral("message"), create.message}},
                      create.lostAt, {}};
    co_await m_ledger->record(std::move(entry));
}

void LaunchSettler::lost(quint64 copyId, const QString &message)
{
    const QString key = QString::number(copyId);
    std::optional<LedgerEntry> entry = m_ledger->find(ledgerKind, key);
    if (entry)
        entry->data.insert(QStringLiteral("message"), message);
    m_ledger->markLost(ledgerKind, key, entry ? std::optional<QJsonObject>(entry->data) : std::nullopt,
                       m_store.clock()->now());
    m_lostMs.insert(copyId, m_store.clock()->elapsedMs());
    // A new loss of the copy is checked afresh, at once.
    m_pacer->add(key, true);
}

void LaunchSettler::forget(quint64 copyId)
{
    const QString key = QString::number(copyId);
    m_lostMs.remove(copyId);
    m_sent.remove(copyId);
    m_pacer->remove(key);
    m_ledger->settle(ledgerKind, key);
}

void LaunchSettler::prune(const QList<HistoryRow> &history, qint64 readStartMs)
{
    // A copy listed twice (pages that shifted) is used when either says so.
    QHash<quint64, quint64> usedBy;
    usedBy.reserve(history.size());
    for (const HistoryRow &copy : history) {
        quint64 &used = usedBy[copy.id];
        used = used != 0 ? used : copy.usedTaskId;
    }
    const QDateTime now = m_store.clock()->now();
    QList<quint64> gone;
    for (const quint64 copyId : copyIds()) {
        if (isOnWire(copyId))
            continue;
        const std::optional<UnsettledCreate> create = createOf(copyId);
        const auto listed = usedBy.constFind(copyId);
        const bool used = listed != usedBy.constEnd() && *listed != 0
            && m_lostMs.value(copyId, std::numeric_limits<qint64>::min()) < readStartMs;
        // A loss time ahead of the clock (a clock set back, an entry written
        // elsewhere) counts as now.
        const bool stale = listed == usedBy.constEnd() && create
            && std::max<qint64>(create->lostAt.msecsTo(now), 0) >= m_store.tuning().unsettledKeepMs;
        if (used || stale)
            gone.append(copyId);
    }
    for (const quint64 copyId : std::as_const(gone))
        forget(copyId);
}

void LaunchSettler::start()
{
    // Lost creations whose copy is a row are read for; one read for already
    // keeps its times.
    for (const VideoLaunchStore::Row &row : m_store.rows()) {
        const QString key = QString::number(row.copyId);
        if (!m_pacer->contains(key) && m_ledger->isLost(ledgerKind, key))
            m_pacer->add(key);
    }
}

void LaunchSettler::phaseChanged(const QString &key)
{
    const quint64 copyId = key.toULongLong();
    if (const std::optional<VideoLaunchStore::SubmitState> held = heldState(copyId)) {
        const VideoLaunchStore::Row *row = m_store.findRow(copyId);
        if (row && (row->submit.isChecking() || row->submit.isUnverified()) && row->submit != *held)
            m_store.setSubmitState(m_key, copyId, *held);
    }
}

QCoro::Task<void> LaunchSettler::readFor(QStringList keys)
{
    const auto alive = m_store.lifetimeGuard();
    QMap<quint64, QList<UnsettledCreate>> byBatch;
    for (const QString &key : std::as_const(keys)) {
        const quint64 copyId = key.toULongLong();
        if (isOnWire(copyId) || !m_store.findRow(copyId))
            continue;
        if (const std::optional<UnsettledCreate> create = createOf(copyId))
            byBatch[create->batchId].append(*create);
    }
    m_statusBudget = m_store.tuning().settleStatusReads;
    for (auto it = byBatch.cbegin(); it != byBatch.cend(); ++it) {
        co_await readBatch(it.key(), it.value());
        if (!alive)
            co_return;
    }
}

QCoro::Task<void> LaunchSettler::readBatch(quint64 batchId, QList<UnsettledCreate> creates)
{
    const auto alive = m_store.lifetimeGuard();
    const std::shared_ptr<VideoService> video = m_store.video();
    const int pageSize = VideoLaunchStore::settlePageSize;
    QList<TaskListItem> tasks;
    for (int page = 1; page <= VideoLaunchStore::settlePageCap && !creates.isEmpty(); ++page) {
        std::optional<QList<TaskListItem>> items;
        try {
            items = co_await readTaskPage(video, batchId, page, pageSize, m_store.lifetimeToken());
        } catch (...) {
            co_return; // cancelled
        }
        if (!alive || !items)
            co_return; // a failed read shows nothing more
        // At most pageSize tasks a page (settlePageCap pages: 1,000 tasks).
        const BoundedPage<TaskListItem> kept = boundPage(std::move(*items), pageSize);
        items = kept.items;
        tasks += *items;
        co_await learnCopies(*items, creates);
        if (!alive)
            co_return;
        for (auto it = creates.begin(); it != creates.end();) {
            // Still the same lost creation (not forgotten or sent again meanwhile).
            const std::optional<UnsettledCreate> current = createOf(it->copyId);
            if (!current || current->batchId != it->batchId || isOnWire(it->copyId)) {
                it = creates.erase(it);
                continue;
            }
            if (const std::optional<QString> taskId = madeTask(*it, tasks)) {
                const quint64 copyId = it->copyId;
                it = creates.erase(it);
                forget(copyId);
                m_store.setSubmitState(m_key, copyId, SubmitState::done(*taskId));
                continue;
            }
            ++it;
        }
        if (!kept.leadsOn)
            break; // the end of the list, or a page longer than asked
    }
}

QCoro::Task<void> LaunchSettler::learnCopies(QList<TaskListItem> tasks, QList<UnsettledCreate> creates)
{
    const auto alive = m_store.lifetimeGuard();
    QSet<quint64> accounts;
    for (const UnsettledCreate &create : std::as_const(creates))
        accounts.insert(create.tpaId);
    // Tasks listed under a creation's account, or under none that reads,
    // first; any other may still be one (the list's account field is not
    // what decides), as far as the round's reads go.
    QList<QString> likely;
    QList<QString> others;
    QSet<QString> seen;
    for (const TaskListItem &task : std::as_const(tasks)) {
        if (m_taskCopies.contains(task.taskId) || seen.contains(task.taskId)
            || std::none_of(creates.cbegin(), creates.cend(),
                            [&](const UnsettledCreate &create) { return showsCreation(task, create); }))
            continue;
        seen.insert(task.taskId);
        (task.tpaId == 0 || accounts.contains(task.tpaId) ? likely : others).append(task.taskId);
    }
    const QList<QString> order = likely + others;
    for (const QString &taskId : order) {
        if (m_statusBudget <= 0)
            break;
        --m_statusBudget;
        try {
            const TaskStatus status = co_await m_store.video()->fetchTaskStatus(taskId, m_store.lifetimeToken());
            if (!alive)
                co_return;
            // Absent (or sent as text) it is not known: read again next time.
            if (status.oralTextId != 0)
                m_taskCopies.insert(taskId, status.oralTextId);
        } catch (...) {
            if (!alive || isCancellation(std::current_exception()))
                co_return;
        }
    }
}

std::optional<QString> LaunchSettler::madeTask(const UnsettledCreate &create, const QList<TaskListItem> &tasks) const
{
    for (const TaskListItem &task : tasks) {
        if (m_taskCopies.value(task.taskId, 0) == create.copyId && showsCreation(task, create))
            return task.taskId;
    }
    return std::nullopt;
}

std::optional<VideoLaunchStore::SubmitState> LaunchSettler::heldState(quint64 copyId) const
{
    const QString key = QString::number(copyId);
    if (!m_ledger->isLost(ledgerKind, key))
        return std::nullopt;
    const std::optional<UnsettledCreate> create = createOf(copyId);
    const QString message = create ? create->message : QString();
    switch (m_pacer->phase(key)) {
    case EvidencePacer::Phase::Unknown:
        return SubmitState::unverified(message, true);
    case EvidencePacer::Phase::Stopped:
        return SubmitState::unverified(message, false);
    case EvidencePacer::Phase::None:
    case EvidencePacer::Phase::Checking:
        break;
    }
    return SubmitState::checking(message);
}

void LaunchSettler::loseCreationsOnWire()
{
    // Creations cancelled on the wire (a sign-out) may still be made by the
    // back-end: their answer is lost now, and the next period settles them.
    for (const quint64 copyId : std::as_const(m_sent)) {
        if (isOnWire(copyId))
            m_ledger->markLost(ledgerKind, QString::number(copyId), std::nullopt, m_store.clock()->now());
    }
}
