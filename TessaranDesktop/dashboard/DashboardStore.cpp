/*
 * Loads the dashboard's collections, turns them into one snapshot and publishes it with today's
 * token figures and two counts. requestRefresh() spawns drive(), which repeats refresh() while
 * reruns are asked for; refresh() runs five reads side by side, then the per-account facts that
 * need the avatar list, then publishes. The loaders turn exceptions into empty optionals, so one
 * failed read leaves the others usable. What a run loaded stays in m_last, from which rebuild()
 * makes a new snapshot when accounts or statuses change. After each wait a coroutine checks its
 * lifetime guard before it touches a member.
 */
#include "dashboard/DashboardStore.h"

#include "client/BoundedRun.h"
#include "client/CountedPages.h"
#include "client/Spawn.h"
#include "dashboard/DashboardBuilder.h"
#include "dashboard/DashboardSources.h"
#include "dashboard/TaskCounts.h"

#include <QTimer>

namespace {

using Sources = std::shared_ptr<DashboardSources>;

// Wraps a page in the optional that a page fetch returns. It yields no empty optional itself: a
// failed request leaves as the exception it threw.
template<class T>
QCoro::Task<std::optional<CountedPage<T>>> asPage(QCoro::Task<CountedPage<T>> request)
{
    CountedPage<T> page = co_await std::move(request);
    co_return page;
}

// A paged read: the items (at most pageSize * cap, each page cut to its
// size), or none when any page failed (or the read was stopped); count
// tells whether it ended before the announced total.
// What names a record of a paged read: a task by its task id (or its id),
// a bill record and a copy by their ids; none without one.
QString recordName(const TaskListItem &task)
{
    // The task id wins when both are there; a task with an empty taskId and id 42 is named "42",
    // and one with neither gets a null string.
    if (!task.taskId.isEmpty())
        return task.taskId;
    return task.id != 0 ? QString::number(task.id) : QString();
}

// For records without a taskId. A TaskListItem goes to the plain overload above, which the
// compiler prefers to a template.
template<class T>
QString recordName(const T &record)
{
    return record.id != 0 ? QString::number(record.id) : QString();
}

template<class T>
QCoro::Task<std::optional<QList<T>>> loadPaged(int pageSize, int cap, CountedPageFetch<T> fetch,
                                               std::shared_ptr<PagedReadCount> count, CancelToken cancel)
{
    try {
        // The lambda lets overload resolution pick the right recordName for T, which a bare
        // function name could not do here.
        std::function<QString(const T &)> idOf = [](const T &item) { return recordName(item); };
        auto pages = fetchCountedPages<T>(pageSize, DashboardStore::kPageWindow, cap, fetch, std::move(idOf),
                                          std::move(count), cancel);
        std::optional<QList<T>> items = co_await std::move(pages);
        co_return items;
    } catch (...) {
        co_return std::nullopt;
    }
}

// The cut of a read that returned items.
std::optional<DashboardStore::ReadCut> cutOf(const QString &what, bool read, const PagedReadCount &count)
{
    // The total is dereferenced below only once cut() has said that the read fell short of an
    // announced one. A failed read reports no cut: 100 distinct records of 240 give {what, 100,
    // 240}, a failure gives none.
    if (!read || !count.cut())
        return std::nullopt;
    return DashboardStore::ReadCut{what, count.distinct, *count.announced};
}

QCoro::Task<std::optional<QList<RefItem>>> loadReferences(Sources sources, CancelToken cancel)
{
    try {
        QList<RefItem> items = co_await sources->references(cancel);
        co_return items;
    } catch (...) {
        // None stands for a failed read and stays distinct from an empty list, which is a read
        // that found nothing.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<DashboardStore::AvatarStatusMap>> loadAvatars(Sources sources, CancelToken cancel)
{
    try {
        const QList<AvatarItem> avatars = co_await sources->avatars(cancel);
        // Keyed by avatar id for the lookup in fetchAccountFacts; if an id came twice, the later
        // status would replace the earlier one.
        DashboardStore::AvatarStatusMap map;
        map.reserve(avatars.size());
        for (const AvatarItem &avatar : avatars)
            map.insert(avatar.id, avatar.status);
        co_return map;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Reads one account and stores its facts in the map shared by the concurrent reads. An account
// that could not be read gets no entry. The map needs no lock because the store's coroutines stay
// on the main thread.
QCoro::Task<void> factsInto(Sources sources, quint64 tpaId, std::optional<DashboardStore::AvatarStatusMap> avatars,
                            CancelToken cancel, std::shared_ptr<DashboardStore::FactsMap> into)
{
    auto read = DashboardStore::fetchAccountFacts(sources, tpaId, std::move(avatars), cancel);
    const std::optional<DashboardAccountFacts> facts = co_await std::move(read);
    if (facts)
        into->insert(tpaId, *facts);
}

// Sets a field and emits its signal only on a real change. The field is assigned first, so a slot
// that reads the getter sees the new value. T is deduced from both the field and the value, which
// is why callers spell out types such as std::optional<qint64>().
template<class T>
void publish(DashboardStore *store, T &field, T value, void (DashboardStore::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT(store->*changed)();
}

} // namespace

DashboardStore::DashboardStore(std::shared_ptr<VideoService> video, std::shared_ptr<PayService> pay,
                               std::shared_ptr<CopywritingService> copy, Clock *clock, QObject *parent)
    : DashboardStore(DashboardSources::servicesOf(std::move(video), std::move(pay), std::move(copy)), clock, parent)
{
}

DashboardStore::DashboardStore(std::shared_ptr<DashboardSources> sources, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_clock(Clock::required(clock, "DashboardStore"))
{
}

DashboardStore::~DashboardStore()
{
    // Ended before the cancel, so a coroutine that the cancel wakes already finds its guard false
    // and leaves the members alone.
    m_lifetime.end();
    m_runToken.cancel();
}

void DashboardStore::requestRefresh()
{
    if (m_inFlight) {
        m_pendingRerun = true;
        return;
    }
    // Set before the spawn, because the coroutine starts running at once and a request made from
    // inside it must find the flag up.
    m_inFlight = true;
    spawn(drive(), "DashboardStore.refresh");
}

// Keeps its own copy of the token: cancel() puts a fresh one into m_runToken, and only the copy
// shows that this loop's run was stopped.
QCoro::Task<void> DashboardStore::drive()
{
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_runToken;
    do {
        // Cleared before the inputs are read, so a request that arrives during the run sets it
        // again and earns one more turn.
        m_pendingRerun = false;
        // Each run reads its inputs when it starts.
        DashboardInputs inputs = m_source ? m_source() : DashboardInputs();
        if (!inputs.now.isValid())
            inputs.now = m_clock->now();
        auto run = refresh(std::move(inputs));
        co_await std::move(run);
        if (!alive)
            co_return;
    } while (m_pendingRerun && !token.isCancelled());
    m_inFlight = false;
}

void DashboardStore::cancel()
{
    m_runToken.cancel();
    // A cancelled token stays cancelled, so later runs need a new one; the run in flight keeps the
    // old one in its locals.
    m_runToken = CancelToken();
    m_pendingRerun = false;
}

QCoro::Task<void> DashboardStore::refresh(DashboardInputs inputs)
{
    const auto alive = m_lifetime.guard();
    if (m_loading)
        co_return;
    // Token, sources and limits are copied once for the whole run. A setter called meanwhile takes
    // effect with the next run, and the reads can go on without the store.
    const CancelToken token = m_runToken;
    const Sources sources = m_sources;
    const int cap = m_pageLoopCap;
    const int factsLimit = m_maxConcurrentFacts;
    // From here on a change to accounts or statuses counts as newer than this run's inputs and
    // leads to a rebuild at the end.
    m_inputsChangedSinceRead = false;
    setLoading(true);
    publish(this, m_errorMsg, std::optional<QString>(), &DashboardStore::errorMsgChanged);

    // The five reads run at once; none touches the store, so each is awaited
    // to its end even when the store went away meanwhile.
    const CountedPageFetch<TaskListItem> taskPages = [sources](int page, int size, CancelToken cancel) {
        return asPage<TaskListItem>(sources->tasks(page, size, std::move(cancel)));
    };
    const CountedPageFetch<BillItem> billPages = [sources](int page, int size, CancelToken cancel) {
        return asPage<BillItem>(sources->bills(page, size, std::move(cancel)));
    };
    const CountedPageFetch<HistoryRow> copyPages = [sources](int page, int size, CancelToken cancel) {
        return asPage<HistoryRow>(sources->copies(page, size, std::move(cancel)));
    };
    // Shared with the loader, which fills in the counts while it reads; they are looked at below,
    // after the reads have ended.
    const auto taskCount = std::make_shared<PagedReadCount>();
    const auto billCount = std::make_shared<PagedReadCount>();
    const auto copyCount = std::make_shared<PagedReadCount>();
    // A QCoro task starts when it is created, so these five calls set the reads going and the
    // awaits below just collect them. The wait lasts about as long as the slowest read, not the
    // sum of the five.
    auto tasksRead = loadPaged<TaskListItem>(kTaskPageSize, cap, taskPages, taskCount, token);
    auto billsRead = loadPaged<BillItem>(kBillPageSize, cap, billPages, billCount, token);
    auto copiesRead = loadPaged<HistoryRow>(kCopyPageSize, cap, copyPages, copyCount, token);
    auto refsRead = loadReferences(sources, token);
    auto avatarsRead = loadAvatars(sources, token);
    std::optional<QList<TaskListItem>> tasks = co_await std::move(tasksRead);
    std::optional<QList<BillItem>> bills = co_await std::move(billsRead);
    std::optional<QList<HistoryRow>> copies = co_await std::move(copiesRead);
    std::optional<QList<RefItem>> refs = co_await std::move(refsRead);
    std::optional<AvatarStatusMap> avatars = co_await std::move(avatarsRead);
    if (!alive)
        co_return;
    // A cancelled run drops what it read: published values and m_last stay as the run before left
    // them, and only the loading flag goes down.
    if (token.isCancelled()) {
        setLoading(false);
        co_return;
    }

    // This has to wait for the avatar list, whose statuses go into the facts. When that list
    // failed, no account is asked for and the map stays empty.
    auto factsRead = loadAccountFacts(sources, inputs.accounts, std::move(avatars), factsLimit, token);
    FactsMap facts = co_await std::move(factsRead);
    if (!alive)
        co_return;
    if (token.isCancelled()) {
        setLoading(false);
        co_return;
    }

    const QDateTime now = inputs.now;
    if (bills) {
        const qint64 gross = DashboardBuilder::todayGrossSpent(*bills, now, m_zone);
        const qint64 refunded = DashboardBuilder::todayRefunds(*bills, now, m_zone).second;
        // Spent is net of refunds: 500 gross with 120 refunded publishes 380. When the bills could
        // not be read, the three figures become none rather than 0.
        publish(this, m_todaySpent, std::optional<qint64>(gross - refunded), &DashboardStore::todaySpentTokensChanged);
        publish(this, m_todayGross, std::optional<qint64>(gross), &DashboardStore::todayGrossSpentTokensChanged);
        publish(this, m_todayRefunded, std::optional<qint64>(refunded),
                &DashboardStore::todayRefundedTokensChanged);
    } else {
        publish(this, m_todaySpent, std::optional<qint64>(), &DashboardStore::todaySpentTokensChanged);
        publish(this, m_todayGross, std::optional<qint64>(), &DashboardStore::todayGrossSpentTokensChanged);
        publish(this, m_todayRefunded, std::optional<qint64>(), &DashboardStore::todayRefundedTokensChanged);
    }
    publish(this, m_copyPending,
            copies ? std::optional<int>(DashboardBuilder::pendingReviewCounts(*copies).first) : std::nullopt,
            &DashboardStore::copyPendingCountChanged);
    publish(this, m_videoActive, tasks ? std::optional<int>(countActiveTasks(*tasks)) : std::nullopt,
            &DashboardStore::videoActiveCountChanged);
    // What the counts and sums cover: reads that ended before their total.
    QList<ReadCut> cuts;
    for (const auto &cut : {cutOf(QStringLiteral("视频任务"), tasks.has_value(), *taskCount),
                            cutOf(QStringLiteral("消费记录"), bills.has_value(), *billCount),
                            cutOf(QStringLiteral("文案"), copies.has_value(), *copyCount)}) {
        if (cut)
            cuts.append(*cut);
    }
    // Built before the collections are moved into m_last just below; the other way round it would
    // read emptied optionals.
    DashboardSnapshot snapshot = DashboardBuilder::buildDashboardSnapshot(
        now, m_zone, inputs.accounts, facts, inputs.statuses, copies, inputs.jobs, tasks, bills, refs,
        inputs.activeDownloadIds);
    snapshot.cutNotice = cutNotice(cuts);
    m_last = RunData{std::move(facts), inputs.jobs,          std::move(copies), std::move(tasks),
                     std::move(bills), std::move(refs), inputs.activeDownloadIds, cuts};
    // The snapshot goes out before loaded, so a slot on loadedChanged already finds it in place.
    publishSnapshot(std::move(snapshot));
    publish(this, m_loaded, true, &DashboardStore::loadedChanged);
    setLoading(false);
    // Accounts or statuses that changed during the run show at once.
    if (m_inputsChangedSinceRead)
        scheduleRebuild();
}

QCoro::Task<DashboardStore::FactsMap> DashboardStore::loadAccountFacts(std::shared_ptr<DashboardSources> sources,
                                                                       QList<TPAccount> accounts,
                                                                       std::optional<AvatarStatusMap> avatars, int limit,
                                                                       CancelToken cancel)
{
    if (!avatars || accounts.isEmpty())
        co_return FactsMap();
    QList<quint64> ids;
    ids.reserve(accounts.size());
    for (const TPAccount &account : std::as_const(accounts))
        ids.append(account.id);
    auto into = std::make_shared<FactsMap>();
    // Captures by value, since the body is called again for later accounts as earlier ones finish.
    const auto body = [sources, avatars, cancel, into](quint64 id) {
        return factsInto(sources, id, avatars, cancel, into);
    };
    // A limit of 0 or less is raised to 1, so the reads still make progress one at a time.
    auto run = runBounded(ids, std::max(1, limit), cancel, body);
    co_await std::move(run);
    FactsMap facts = *into;
    co_return facts;
}

QCoro::Task<std::optional<DashboardAccountFacts>>
DashboardStore::fetchAccountFacts(std::shared_ptr<DashboardSources> sources, quint64 tpaId,
                                  std::optional<AvatarStatusMap> avatars, CancelToken cancel)
{
    GenPrefs prefs;
    try {
        prefs = co_await sources->genPrefs(tpaId, cancel);
    } catch (...) {
        // Without preferences the account has no facts at all, whereas a failing default avatar
        // below costs only the avatar.
        co_return std::nullopt;
    }
    DashboardAccountFacts facts;
    facts.avatarId = prefs.avatarId;
    facts.refMode = prefs.refMode;
    // 0 means that the preferences name no avatar. Preferences with avatar 7 skip this request;
    // with 0 and an account default of 12, the status of 12 is looked up.
    if (facts.avatarId == 0) {
        try {
            facts.avatarId = co_await sources->defaultAvatar(tpaId, cancel);
        } catch (...) {
            facts.avatarId = 0;
        }
    }
    if (avatars) {
        const auto status = avatars->constFind(facts.avatarId);
        if (status != avatars->constEnd())
            facts.avatarStatus = *status;
    }
    co_return facts;
}

void DashboardStore::inputsChanged()
{
    // Set during a run too: refresh() looks at it when it ends and schedules the rebuild then.
    // Before the first finished run there is nothing to rebuild from.
    m_inputsChangedSinceRead = true;
    if (!m_loading && m_last)
        scheduleRebuild();
}

void DashboardStore::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // Several changes in one event-loop turn share this timer. With the store as context object,
    // the callback is dropped if the store is destroyed first.
    QTimer::singleShot(0, this, [this]() {
        m_rebuildQueued = false;
        rebuild();
    });
}

void DashboardStore::rebuild()
{
    // A run in flight reads the inputs itself and rebuilds after it if needed.
    if (!m_last || m_loading || !m_inputsChangedSinceRead)
        return;
    // Lowered before the inputs are read, so a change reported from then on counts as new.
    m_inputsChangedSinceRead = false;
    DashboardInputs inputs = m_source ? m_source() : DashboardInputs();
    if (!inputs.now.isValid())
        inputs.now = m_clock->now();
    const RunData &last = *m_last;
    // Only accounts, statuses and time are fresh; jobs and download ids come from the last run
    // like the collections. The token figures and the two counts are not published again.
    DashboardSnapshot snapshot = DashboardBuilder::buildDashboardSnapshot(
        inputs.now, m_zone, inputs.accounts, last.facts, inputs.statuses, last.copies, last.jobs, last.tasks,
        last.bills, last.refs, last.activeDownloadIds);
    snapshot.cutNotice = cutNotice(last.cuts);
    publishSnapshot(std::move(snapshot));
}

std::optional<QString> DashboardStore::cutNotice(const QList<ReadCut> &cuts)
{
    if (cuts.isEmpty())
        return std::nullopt;
    QStringList parts;
    for (const ReadCut &cut : cuts) {
        // A cut of 100 out of 240 tasks reads "视频任务只读到 100 / 240 条"; several such parts are joined
        // with "、".
        parts.append(cut.what + QStringLiteral("只读到 ") + QString::number(cut.read) + QStringLiteral(" / ")
                     + QString::number(cut.total) + QStringLiteral(" 条"));
    }
    return QStringLiteral("有的列表没读全:") + parts.join(QStringLiteral("、"))
        + QStringLiteral("。首页和侧栏的计数、今日消耗只按读到的这些算。");
}

void DashboardStore::publishSnapshot(DashboardSnapshot snapshot)
{
    // A rebuild that gives an equal snapshot emits nothing, so the views are not made anew for it.
    publish(this, m_snapshot, std::move(snapshot), &DashboardStore::snapshotChanged);
}

void DashboardStore::setLoading(bool loading)
{
    publish(this, m_loading, loading, &DashboardStore::loadingChanged);
}
