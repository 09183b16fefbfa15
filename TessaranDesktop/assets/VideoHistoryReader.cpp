/*
 * Reads the video task history from the video service page by page and publishes it to the store
 * as finished rows. load() gathers the listed tasks, has statuses() fetch the settlement records
 * that are needed, and joins both in makeVideoRows(). Records of settled tasks stay cached between
 * loads, while those of tasks waiting for settlement serve a single load. Each load holds a
 * ticket, and one that is no longer the newest ends without publishing or reporting anything.
 */
#include "assets/VideoHistoryReader.h"

#include "assets/AssetTexts.h"
#include "assets/AssetsStore.h"
#include "client/APIError.h"
#include "client/DateFormat.h"
#include "client/FetchAllPages.h"
#include "client/LocalTime.h"
#include "videoservice/VideoService.h"

#include <QSet>

#include <vector>

namespace {

// Limits the extra requests to tasks whose rows use settlement facts. "succeeded" is not among
// them, so no record is requested for such a task.
bool readsStatus(const QString &status)
{
    return status == QLatin1String("settled") || status == QLatin1String("settle_pending");
}

// The creation-time text of date seen on the day today (local dates).
QString createdAtTextOn(const std::optional<QDateTime> &date, const QString &raw, const QDate &today)
{
    if (!date || !date->isValid())
        return raw;
    // Static, so the formatters are built once and not for each row.
    static const DateFormatter timeFormatter = makeDateFormatter(QStringLiteral("HH:mm"));
    static const DateFormatter dayFormatter = makeDateFormatter(QStringLiteral("MM-dd"));
    const QString time = timeFormatter.format(*date);
    // With today at 03-10, a task of 03-09 reads "昨天 09:05" and one of 03-08 reads "03-08 09:05".
    // The year is not shown.
    const QDate day = LocalTime::date(*date);
    if (day == today)
        return QStringLiteral("今天 ") + time;
    const QDate yesterday = today.addDays(-1);
    if (yesterday.isValid() && day == yesterday)
        return QStringLiteral("昨天 ") + time;
    return dayFormatter.format(*date) + u' ' + time;
}

} // namespace

VideoHistoryReader::VideoHistoryReader(AssetsStore &store, AssetsStore::StepKey key)
    : m_store(store)
    , m_key(key)
    , m_statusReads(AssetsStore::kReadWidth)
{
}

VideoHistoryReader::~VideoHistoryReader() = default;

QString VideoHistoryReader::createdAtText(const std::optional<QDateTime> &date, const QString &raw) const
{
    if (!date || !date->isValid())
        return raw;
    return createdAtTextOn(date, raw, LocalTime::date(m_store.now()));
}

QList<VideoHistoryRow> VideoHistoryReader::makeVideoRows(const QList<TaskListItem> &items,
                                                         const QHash<QString, TaskStatus> &loadOnly) const
{
    QList<VideoHistoryRow> rows;
    rows.reserve(items.size());
    // Taken once, so all rows of a load agree on what "今天" means even when midnight passes
    // meanwhile.
    const QDate today = LocalTime::date(m_store.now());
    for (const TaskListItem &item : items) {
        if (item.taskId.isEmpty())
            continue;
        // The pointer refers into one of the two hashes, which stay unchanged during this const
        // method. A cached record wins over one read for this load only.
        const TaskStatus *record = nullptr;
        if (const auto cached = m_statusCache.constFind(item.taskId); cached != m_statusCache.constEnd())
            record = &cached.value();
        else if (const auto fresh = loadOnly.constFind(item.taskId); fresh != loadOnly.constEnd())
            record = &fresh.value();
        VideoHistoryRow row;
        row.taskId = item.taskId;
        row.title = item.title;
        row.status = item.status;
        row.totalCount = item.totalCount;
        row.doneCount = item.doneCount;
        row.tpaId = item.tpaId;
        row.accountName = item.nickname;
        row.costPreCharged = item.costPreCharged;
        row.errorMsg = item.errorMsg;
        row.refundedTokens = item.refundedTokens;
        row.thumbnailURL = item.thumbnailURL;
        row.compositeURL = item.compositeURL;
        if (!item.createdAt.isEmpty())
            row.createdAt = parseServerDate(item.createdAt);
        row.createdAtText = createdAtTextOn(row.createdAt, item.createdAt, today);
        // A settled cost below 1 counts as unknown and leaves the field empty.
        if (record && record->costSettled >= 1)
            row.costSettled = record->costSettled;
        if (item.status == QLatin1String("settle_pending") && row.costSettled) {
            // Checked: a difference that does not fit counts as unknown.
            qint64 shortage = 0;
            // A settled cost of 130 against a pre-charge of 100 gives a shortage of 30. At 100
            // against 130 nothing is missing, the field stays empty and the row's settle button is
            // disabled.
            if (!qSubOverflow(*row.costSettled, item.costPreCharged, &shortage) && shortage >= 1)
                row.shortageTokens = shortage;
        }
        if (record && !record->settlePendingUntil.isEmpty())
            row.settlePendingUntil = parseServerDate(record->settlePendingUntil);
        rows.append(row);
    }
    return rows;
}

QCoro::Task<void> VideoHistoryReader::load(CancelToken token)
{
    // The store may go away during any co_await below. This guard is tested after each one, before
    // members or the store are used again.
    const auto alive = m_store.lifetimeGuard();
    const NewestWins::Ticket ticket = m_order.start();
    // The shared pointer keeps the service alive across the awaits.
    const std::shared_ptr<VideoService> video = m_store.video();
    const int pageSize = m_store.pageSize();
    const int maxPages = m_store.maxPages();
    QList<TaskListItem> items;
    // The tasks read (by id; those without one counted apart) and the total
    // the latest page announced.
    QSet<QString> seen;
    qint64 unnamed = 0;
    std::optional<qint64> announced;
    std::exception_ptr error;
    try {
        for (int page = 1; page <= maxPages; ++page) {
            TaskListRes answer = co_await video->listTasksCounted(page, pageSize, token);
            if (!alive)
                co_return;
            // A negative total counts as 0, and a page without a total leaves the earlier one
            // standing.
            if (answer.total)
                announced = std::max<qint64>(0, *answer.total);
            const BoundedPage<TaskListItem> kept = boundPage(std::move(answer.list), pageSize);
            bool fresh = false;
            // Has to run before the ids below go into seen, or each page would look like a repeat.
            // One new id, or one task without an id, is enough to keep the page.
            for (const TaskListItem &item : kept.items)
                fresh = fresh || item.taskId.isEmpty() || !seen.contains(item.taskId);
            // A page of tasks read before (a gateway answering page 1 for
            // every index) brings nothing, and nothing after it would.
            if (!kept.items.isEmpty() && !fresh)
                break;
            for (const TaskListItem &item : kept.items) {
                if (item.taskId.isEmpty())
                    ++unnamed;
                else
                    seen.insert(item.taskId);
            }
            items.append(kept.items);
            if (!kept.leadsOn)
                break;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The guard comes first because m_order is a member. A cancelled or overtaken load leaves
    // quietly, even if it failed.
    if (!alive || token.isCancelled() || isCancellation(error) || !m_order.isNewest(ticket))
        co_return;
    // A failure on any page gives up the whole load: pages already read are dropped, and no rows
    // are published.
    if (error) {
        m_store.reportError(m_key, assetsErrorMessage(error));
        co_return;
    }

    // Status records: once per task id and load, only for tasks that settle
    // or wait for settlement and have no record read while settled.
    QStringList wanted;
    // Does two jobs: its keys keep an id from being requested twice, and its values remember
    // whether the list showed the task as settled, which decides below where the record goes.
    QHash<QString, bool> settledWhenRead;
    for (const TaskListItem &item : std::as_const(items)) {
        if (item.taskId.isEmpty() || !readsStatus(item.status) || m_statusCache.contains(item.taskId)
            || settledWhenRead.contains(item.taskId))
            continue;
        settledWhenRead.insert(item.taskId, item.status == QLatin1String("settled"));
        wanted.append(item.taskId);
    }
    // Records of tasks this history no longer lists go.
    QSet<QString> listed;
    listed.reserve(items.size());
    for (const TaskListItem &item : std::as_const(items))
        listed.insert(item.taskId);
    m_statusCache.removeIf([&listed](const auto &entry) { return !listed.contains(entry.key()); });
    QHash<QString, TaskStatus> loadOnly;
    if (!wanted.isEmpty()) {
        // A second wait, so the same checks follow before the cache is written.
        QHash<QString, TaskStatus> read = co_await statuses(wanted, token);
        if (!alive || token.isCancelled() || !m_order.isNewest(ticket))
            co_return;
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            // A record read while the task waited for settlement serves this
            // load only; the next load reads it again.
            if (settledWhenRead.value(it.key()))
                m_statusCache.insert(it.key(), it.value());
            else
                loadOnly.insert(it.key(), it.value());
        }
    }
    // A read that ended before the announced total (the page cap, a page
    // longer or shorter than asked, a repeated page) says so with its rows.
    std::optional<AssetsStore::VideosCut> cut;
    // Tasks without an id get no row but count as read. With 40 announced, 39 ids and one such
    // task make 40, so no cut is reported.
    const qint64 read = qint64(seen.size()) + unnamed;
    if (announced && read < *announced)
        cut = AssetsStore::VideosCut{read, *announced};
    m_store.publishVideos(m_key, makeVideoRows(items, loadOnly), cut);
}

QCoro::Task<QHash<QString, TaskStatus>> VideoHistoryReader::statuses(QStringList taskIds, CancelToken token)
{
    using StatusMap = QHash<QString, TaskStatus>;
    const std::shared_ptr<VideoService> video = m_store.video();
    // Shared, so each read holds the map it writes into.
    auto result = std::make_shared<StatusMap>();
    // Captures nothing and takes its arguments by value, so they live in the coroutine's own frame
    // for as long as the read runs.
    const auto readOne = [](std::shared_ptr<VideoService> video, Limiter *limiter, QString id, CancelToken token,
                            std::shared_ptr<StatusMap> into) -> QCoro::Task<void> {
        try {
            // The permit stays in scope through the fetch, so waiting for the answer counts
            // towards the limit too.
            const Limiter::Permit permit = co_await limiter->acquire(token);
            const TaskStatus status = co_await video->fetchTaskStatus(id, token);
            into->insert(id, status);
        } catch (...) {
            // No record: the row shows no settlement facts.
        }
    };
    // QCoro tasks start when they are called, so the reads are all under way, as far as the
    // limiter lets them, before the first is awaited.
    std::vector<QCoro::Task<void>> reads;
    reads.reserve(taskIds.size());
    for (const QString &id : std::as_const(taskIds))
        reads.push_back(readOne(video, &m_statusReads, id, token, result));
    for (QCoro::Task<void> &read : reads)
        co_await std::move(read);
    StatusMap copy = *result;
    co_return copy;
}
