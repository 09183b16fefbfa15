/*
 * Turns the server's task list into a sorted list of finished videos and keeps it in step with
 * their downloads. A cycle in refresh() reads one page, fetches the statuses missing from the
 * cache, then has applyTaskList() build, sort and publish the items, announce new ones and queue
 * downloads. Progress travels the other way: the download manager's signal updates the matching
 * items in place. These steps share the item list, the status cache and the set of seen ids
 * without locks, on one thread. Since the store can go during a wait, the coroutines check the
 * lifetime guard after a co_await before they touch members again.
 */
#include "outputs/OutputStore.h"

#include "client/APIError.h"
#include "client/BoundedRun.h"
#include "client/DateFormat.h"
#include "client/FetchAllPages.h"
#include "client/LaunchArgs.h"
#include "client/LocalTime.h"
#include "client/MediaNetwork.h"
#include "client/PublishValue.h"
#include "client/Spawn.h"
#include "client/TextClipboard.h"
#include "client/Texts.h"
#include "outputs/DownloadNaming.h"
#include "outputs/FileRevealer.h"
#include "outputs/OutputActions.h"
#include "shell/SettingsPrefs.h"
#include "videoservice/VideoService.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <limits>
#include <vector>

QString OutputTabs::rawValue(OutputTab tab)
{
    return tab == OutputTab::Today ? QStringLiteral("today") : QStringLiteral("all");
}

namespace {

// Makes a path absolute and folds dots and doubled or trailing slashes, so that different
// spellings of one folder compare equal: "/a/b/../c/" becomes "/a/c".
QString cleanedFolder(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The second text is parsed only when the first gives no date.
std::optional<QDateTime> parseServerDateFallback(const QString &first, const QString &second)
{
    if (auto date = parseServerDate(first))
        return date;
    return parseServerDate(second);
}

// Pads to two digits and never cuts: 5 gives "05", 14 stays "14".
QString twoDigitText(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// OutputActions receives *this while members declared after it, such as m_items, are not yet
// built, so its constructor may keep the reference but must not use the store.
OutputStore::OutputStore(std::shared_ptr<VideoService> video, std::unique_ptr<DownloadManager> downloads,
                         QSettings &defaults, QString defaultRoot, BalanceCenter &balance, Clock *clock,
                         std::shared_ptr<TextClipboard> clipboard, QObject *parent)
    : QObject(parent)
    , revealInFinder([](const QString &path, std::function<void()> notShown) {
        FileRevealer::shared().reveal(path, std::move(notShown));
    })
    , idleHeadCount(outputIdleHeadCount(processArguments()))
    , m_video(std::move(video))
    , m_downloads(std::move(downloads))
    , m_defaults(defaults)
    , m_clock(Clock::required(clock, "OutputStore"))
    , m_events(balance)
    , m_actions(std::make_unique<OutputActions>(
          *this, clipboard ? std::move(clipboard) : std::make_shared<SystemClipboard>()))
{
    if (!m_downloads)
        qFatal("OutputStore: no download manager; its owner hands it one");
    // Only a value stored as a string counts. A missing value or one of another type leaves this
    // empty, and the default folder is used below.
    const QString stored = m_defaults.value(rootPathKey).typeId() == QMetaType::QString
                               ? m_defaults.value(rootPathKey).toString()
                               : QString();
    m_root = cleanedFolder(stored.isEmpty() ? defaultRoot : stored);
    m_autoDownload = SettingsPrefs::storedBool(m_defaults.value(autoDownloadKey)).value_or(true);
    m_groupByAccount = SettingsPrefs::storedBool(m_defaults.value(groupByAccountKey)).value_or(true);
    connect(m_downloads.get(), &DownloadManager::stateChanged, this, [this](const QString &taskId) {
        Q_ASSERT(QThread::currentThread() == thread());
        applyDownloadState(taskId);
    });
}

// The order matters. Ending the lifetime first makes suspended coroutines see a dead guard when
// they resume. The poll loop sleeps on a token of its own, so it is cancelled separately. The
// signal is disconnected last because m_downloads is destroyed after m_items, and a state change
// sent while transfers abort would otherwise reach a list that is already gone.
OutputStore::~OutputStore()
{
    m_lifetime.end();
    if (m_pollLoop)
        m_pollLoop->cancel();
    // The manager goes with the store and aborts its transfers.
    disconnect(m_downloads.get(), nullptr, this, nullptr);
}

void OutputStore::setBannerPoster(std::shared_ptr<BannerPoster> poster)
{
    m_events.setBannerPoster(std::move(poster));
}

int OutputStore::outputIdleHeadCount(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("-uiTestMockLogin"))
                   && arguments.contains(QStringLiteral("-uiTestOutputIdleHead"))
               ? 1
               : 0;
}

void OutputStore::setTab(OutputTab tab)
{
    publishValue(this, &OutputStore::tabChanged, m_tab, tab);
}

void OutputStore::setNotice(std::optional<QString> notice)
{
    m_notice = std::move(notice);
    // Set before the signal, so that a slot reads a text and a flag that belong together. The
    // signal goes out on each call, even when the text is the same as before.
    m_noticeIsFailure = false;
    Q_EMIT noticeChanged();
}

void OutputStore::setFailureNotice(const QString &notice)
{
    m_notice = notice;
    m_noticeIsFailure = true;
    Q_EMIT noticeChanged();
}

void OutputStore::setItems(QList<OutputItem> items)
{
    writeValue(this, &OutputStore::itemsChanged, m_items, std::move(items));
}

void OutputStore::setLoading(bool loading)
{
    publishValue(this, &OutputStore::loadingChanged, m_loading, loading);
}

void OutputStore::setErrorMsg(std::optional<QString> message)
{
    writeValue(this, &OutputStore::errorMsgChanged, m_errorMsg, std::move(message));
}

// Poll loop

void OutputStore::startPolling()
{
    if (m_pollLoop)
        return;
    CancelToken loop;
    // Stored before the loop starts, because a QCoro task runs at once up to its first wait, and
    // code reached from there may already ask isPolling().
    m_pollLoop = loop;
    spawn(runPollLoop(loop), "OutputStore.poll");
}

void OutputStore::cancelPolling()
{
    if (m_pollLoop)
        m_pollLoop->cancel();
    // Clearing the token lets startPolling() begin a new loop at once, while the old one ends on
    // its own cancelled copy. If the old loop's cycle is still in flight, the new loop's first
    // refresh() returns immediately and its next try comes after a full interval.
    m_pollLoop.reset();
}

QCoro::Task<void> OutputStore::runPollLoop(CancelToken loop)
{
    // The guard lives in the coroutine's frame, so it can still be read after a wait during which
    // the store was destroyed.
    const auto alive = m_lifetime.guard();
    while (!loop.isCancelled() && alive) {
        co_await refresh();
        if (!alive || loop.isCancelled())
            co_return;
        Clock *const clock = m_clock;
        co_await sleepFor(std::max<qint64>(pollIntervalMs, 1), loop, clock);
    }
}

// One cycle

QCoro::Task<void> OutputStore::refresh()
{
    // m_loading doubles as the lock against overlapping cycles: it is set before the first wait
    // and cleared at the end. A second caller returns without waiting for the running cycle's
    // result.
    if (m_loading)
        co_return;
    const auto alive = m_lifetime.guard();
    const CancelToken token = m_lifetime.token();
    setLoading(true);
    setErrorMsg(std::nullopt);
    try {
        // A local share keeps the service alive through the waits even if the store, and its own
        // share, go meanwhile.
        const std::shared_ptr<VideoService> video = m_video;
        QList<TaskListItem> answer = co_await video->listTasks(1, pageSize, token);
        if (!alive)
            co_return;
        // One page, never more than asked for: at most pageSize tasks listed.
        const QList<TaskListItem> tasks = boundPage(std::move(answer), pageSize).items;
        // Collects the ids whose status must be read, each once. With 50 settled videos listed and
        // 48 of them cached, two reads follow. A failed read leaves its id out of the cache, which
        // is why it turns up here again next cycle.
        QStringList missing;
        for (const TaskListItem &task : std::as_const(tasks)) {
            if (task.status == QLatin1String("settled") && !task.compositeURL.isEmpty() && !task.taskId.isEmpty()
                && !m_statusCache.contains(task.taskId) && !missing.contains(task.taskId))
                missing.append(task.taskId);
        }
        if (!missing.isEmpty()) {
            // Held jointly by the cycle and its readers, so a read that ends late still writes
            // into a live table, not into the store.
            auto statuses = std::make_shared<QHash<QString, TaskStatus>>();
            const auto read = [video, token, statuses](QString id) {
                return fetchStatus(video, std::move(id), token, statuses);
            };
            co_await runBounded(missing, statusReadWidth, token, read);
            if (!alive)
                co_return;
            // fetchStatus swallows every exception, cancellation included, so a cancelled round
            // would look like an ordinary one with gaps. Throwing here skips the cache update and
            // the publishing below.
            if (token.isCancelled())
                throw APIError::cancelled();
            for (auto it = statuses->cbegin(); it != statuses->cend(); ++it)
                m_statusCache.insert(it.key(), it.value());
        }
        // Pruning after the insert loses no new record, since the ids just read all come from this
        // page. applyTaskList then builds the items from the updated cache.
        keepStatusesOf(tasks);
        applyTaskList(tasks);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        // A cancelled cycle publishes nothing.
        if (!isCancellation(error))
            setErrorMsg(apiErrorText(error));
    }
    // Reached after success, failure and cancellation alike. While the flag stays true, later
    // calls of refresh() return at their first line.
    setLoading(false);
}

// The arguments are taken by value because the coroutine's frame must own them across the wait.
QCoro::Task<void> OutputStore::fetchStatus(std::shared_ptr<VideoService> video, QString taskId, CancelToken token,
                                           std::shared_ptr<QHash<QString, TaskStatus>> into)
{
    // Touches nothing of the store: the cycle copies the results in.
    try {
        const TaskStatus status = co_await video->fetchTaskStatus(taskId, token);
        into->insert(taskId, status);
    } catch (...) {
        // Asked again next cycle.
    }
}

// An empty page empties the cache.
void OutputStore::keepStatusesOf(const QList<TaskListItem> &tasks)
{
    QSet<QString> listed;
    listed.reserve(tasks.size());
    for (const TaskListItem &task : tasks)
        listed.insert(task.taskId);
    m_statusCache.removeIf([&listed](const auto &entry) { return !listed.contains(entry.key()); });
}

void OutputStore::applyTaskList(const QList<TaskListItem> &tasks)
{
    // Newest first (OutputStore::newestFirst), with each item's finish
    // moment worked out once rather than in every comparison.
    const QDate today = LocalTime::date(m_clock->now());
    std::vector<std::pair<qint64, OutputItem>> keyed;
    keyed.reserve(std::size_t(tasks.size()));
    for (const TaskListItem &task : tasks) {
        if (task.status != QLatin1String("settled") || task.compositeURL.isEmpty())
            continue;
        if (auto item = makeOutputItem(task, today)) {
            // Items without a finish moment get the smallest key and so sort to the end.
            const qint64 key = item->finishedAt ? item->finishedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
            keyed.emplace_back(key, std::move(*item));
        }
    }
    // Must give the same order as newestFirst(). Keys 2000, 1000 and 1000 with ids "t1", "t2" and
    // "t3" come out as t1, t3, t2: the later moment first, then the larger id.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return b.second.taskId < a.second.taskId;
    });
    QList<OutputItem> items;
    items.reserve(qsizetype(keyed.size()));
    for (auto &entry : keyed)
        items.append(std::move(entry.second));
    setItems(std::move(items));
    // The items already carry the states read while they were built; this pass picks up what
    // changed since, for instance through a listener of the list just published.
    applyDownloadStates();

    QStringList newIds;
    QSet<QString> listed;
    listed.reserve(m_items.size());
    for (const OutputItem &item : std::as_const(m_items)) {
        // An id is new only once in the store's life. m_seenTaskIds is not pruned with the page,
        // so a task that drops off the list and comes back is not announced again.
        if (!m_seenTaskIds.contains(item.taskId) && !listed.contains(item.taskId))
            newIds.append(item.taskId);
        listed.insert(item.taskId);
    }
    // Runs before m_loadedOnce is set, so the first cycle passes false here and the later ones
    // true.
    m_events.announce(m_items, newIds, tasks, m_loadedOnce);
    for (const QString &id : std::as_const(newIds))
        m_seenTaskIds.insert(id);
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        Q_EMIT loadedOnceChanged();
    }
    if (m_autoDownload)
        autoDownloadAll();
}

std::optional<OutputItem> OutputStore::makeOutputItem(const TaskListItem &task, const QDate &today) const
{
    // The id is the key to the status cache, the download states and the seen set, so a task
    // without one cannot become an item.
    if (task.taskId.isEmpty())
        return std::nullopt;
    const auto cached = m_statusCache.constFind(task.taskId);
    const TaskStatus *status = cached == m_statusCache.constEnd() ? nullptr : &*cached;
    QString finishText = task.finishedAt;
    if (finishText.isEmpty() && status)
        finishText = status->finishedAt;

    OutputItem item;
    item.taskId = task.taskId;
    item.accountName = task.nickname.isEmpty() ? std::nullopt : std::optional<QString>(task.nickname);
    item.title = task.title;
    // An actual length below 1 counts as unknown: 0 with an estimate of 60 shows 60, while 58
    // shows 58.
    item.seconds = status && status->actualSeconds >= 1 ? status->actualSeconds : task.estimatedSeconds;
    item.costSettled = status ? status->costSettled : 0;
    item.compositeURL = task.compositeURL;
    // In UTC: every "today" count and every comparison of items reads the
    // instant without a zone look-up.
    item.finishedAt = parseServerDateFallback(finishText, task.createdAt);
    // The raw text matters only when neither time could be parsed; otherwise the text is built
    // from the parsed moment.
    item.finishedAtText = finishDateTextOn(item.finishedAt, finishText.isEmpty() ? task.createdAt : finishText, today);
    const auto state = m_downloads->state(task.taskId);
    item.download = state.value_or(DownloadState::idle());
    item.thumbnailURL = task.thumbnailURL;
    item.scriptText = status ? status->scriptText : QString();
    item.costRegenerateTotal = status ? status->costRegenerateTotal : 0;
    item.avatar = task.avatar;
    return item;
}

bool OutputStore::newestFirst(const OutputItem &a, const OutputItem &b)
{
    const qint64 da = a.finishedAt ? a.finishedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 db = b.finishedAt ? b.finishedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    if (da != db)
        return da > db;
    return b.taskId < a.taskId;
}

QString OutputStore::finishDateText(const std::optional<QDateTime> &date, const QString &raw, const QDateTime &now)
{
    return finishDateTextOn(date, raw, LocalTime::date(now));
}

// With today being 8 March, 7 March 14:05 gives the yesterday form and 5 March 9:05 gives "03-05
// 09:05 合成". Any other day, later ones included, takes this month-day form without a year.
QString OutputStore::finishDateTextOn(const std::optional<QDateTime> &date, const QString &raw, const QDate &today)
{
    if (!date)
        return raw.isEmpty() ? QStringLiteral("已合成") : raw + QStringLiteral(" 合成");
    // The day must be taken in local time before it is compared, since the same instant can fall
    // on different dates in UTC and locally.
    const QDateTime local = LocalTime::toLocal(*date);
    const QString hm = twoDigitText(local.time().hour()) + QLatin1Char(':') + twoDigitText(local.time().minute());
    const QDate day = local.date();
    if (day == today)
        return QStringLiteral("今天 ") + hm + QStringLiteral(" 合成");
    if (day == today.addDays(-1))
        return QStringLiteral("昨天 ") + hm + QStringLiteral(" 合成");
    return twoDigitText(day.month()) + QLatin1Char('-') + twoDigitText(day.day()) + QLatin1Char(' ') + hm
        + QStringLiteral(" 合成");
}

OutputStore::TodayBounds OutputStore::todayBounds() const
{
    // One clock reading serves all three values, so an item without a finish moment, which counts
    // as finished now, falls within the bounds. The end is the start of the next calendar day, not
    // start plus 24 hours, so days of 23 or 25 hours at a clock change come out right.
    const QDateTime now = m_clock->now();
    const QDate day = LocalTime::date(now);
    return {LocalTime::startOfDayMs(day), LocalTime::startOfDayMs(day.addDays(1)), now.toMSecsSinceEpoch()};
}

bool OutputStore::isToday(const OutputItem &item, const TodayBounds &bounds)
{
    // The local day of the finish moment is today's: one comparison of
    // instants instead of a conversion per item.
    const qint64 at = item.finishedAt ? item.finishedAt->toMSecsSinceEpoch() : bounds.now;
    // The end is exclusive: a video finished exactly at the next midnight belongs to tomorrow.
    return at >= bounds.start && at < bounds.end;
}

QList<OutputItem> OutputStore::visibleItems() const
{
    if (m_tab == OutputTab::All)
        return m_items;
    return todayItems();
}

QList<OutputItem> OutputStore::todayItems() const
{
    const TodayBounds bounds = todayBounds();
    QList<OutputItem> today;
    for (const OutputItem &item : m_items) {
        if (isToday(item, bounds))
            today.append(item);
    }
    return today;
}

int OutputStore::todayCount() const
{
    const TodayBounds bounds = todayBounds();
    return int(std::count_if(m_items.cbegin(), m_items.cend(),
                             [&](const OutputItem &item) { return isToday(item, bounds); }));
}

int OutputStore::todayPendingCount() const
{
    const TodayBounds bounds = todayBounds();
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [&](const OutputItem &item) {
        return !item.download.isDone() && isToday(item, bounds);
    }));
}

void OutputStore::applyDownloadStates()
{
    const QHash<QString, DownloadState> &states = m_downloads->states();
    QList<OutputItem> copy;
    bool changed = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // An id the manager does not know reads as idle, so an item whose state was dropped there
        // goes back to idle here.
        const DownloadState next = states.value(m_items.at(i).taskId, DownloadState::idle());
        if (next == m_items.at(i).download)
            continue;
        // The list is copied at the first difference only; a pass that finds none copies nothing
        // and sends no signal.
        if (!changed) {
            copy = m_items;
            changed = true;
        }
        copy[i].download = next;
    }
    if (changed)
        setItems(std::move(copy));
}

void OutputStore::applyDownloadState(const QString &taskId)
{
    // In place: a progress step copies no list and touches no other item.
    const DownloadState next = m_downloads->state(taskId).value_or(DownloadState::idle());
    bool changed = false;
    // The loop goes on after a match, because a page that lists one id twice yields two items and
    // both must show the same state.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).taskId != taskId || m_items.at(i).download == next)
            continue;
        m_items[i].download = next;
        changed = true;
    }
    if (changed)
        Q_EMIT downloadStateChanged(taskId, next);
}

void OutputStore::autoDownloadAll()
{
    // The list may change while items are queued (a download found complete
    // publishes at once): work on a copy.
    const QList<OutputItem> items = m_items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i < idleHeadCount)
            continue;
        // Asks the manager rather than the copied item, whose state may be outdated by now.
        // Unknown, idle and failed downloads go on to be queued, so with automatic download on, a
        // failed one is tried again in each completed cycle.
        const auto state = m_downloads->state(items.at(i).taskId);
        if (state && !state->isIdle() && !state->isFailed())
            continue;
        enqueueDownload(items.at(i));
    }
}

QString OutputStore::destinationPath(const OutputItem &item) const
{
    QDir folder(m_root);
    if (m_groupByAccount) {
        const QString day = DownloadNaming::outputDayFolderName(item.finishedAt.value_or(m_clock->now()));
        folder = QDir(folder.filePath(day));
        folder = QDir(folder.filePath(DownloadNaming::sanitizeFileNameComponent(item.accountName)));
    }
    return folder.filePath(DownloadNaming::outputFileName(item.title, item.taskId, item.compositeURL));
}

void OutputStore::refuseDownloads(QString message)
{
    m_downloadRefusal = std::move(message);
}

void OutputStore::enqueueDownload(const OutputItem &item)
{
    // Checked before the address, and here rather than in the callers, so it covers automatic
    // downloads as well.
    if (m_downloadRefusal) {
        setErrorMsg(m_downloadRefusal);
        return;
    }
    const std::optional<QUrl> url = webURL(item.compositeURL);
    if (!url) {
        setErrorMsg(QStringLiteral("这条成片的地址不可用,请刷新后重试"));
        return;
    }
    // The destination is worked out from the settings of this moment. Changing the folder or the
    // grouping later does not touch jobs already handed over.
    m_downloads->enqueue(DownloadManager::Job{item.taskId, *url, destinationPath(item), m_root});
}

// Gives the first match as a pointer into m_items. Do not keep it across a wait, since a finished
// cycle replaces the list.
const OutputItem *OutputStore::findItem(const QString &taskId) const
{
    for (const OutputItem &item : m_items) {
        if (item.taskId == taskId)
            return &item;
    }
    return nullptr;
}

// Settings

void OutputStore::setAutoDownload(bool on)
{
    if (m_autoDownload == on)
        return;
    m_autoDownload = on;
    // Stored before the signal, so a slot that reads the settings finds the new value.
    m_defaults.setValue(autoDownloadKey, on);
    Q_EMIT autoDownloadChanged();
    // Switching on queues the current list at once instead of waiting for the next cycle.
    // Switching off stops no download already queued.
    if (on)
        autoDownloadAll();
}

void OutputStore::setGroupByAccount(bool on)
{
    if (m_groupByAccount == on)
        return;
    // Affects only paths worked out from now on; files already on disk stay where they are.
    m_groupByAccount = on;
    m_defaults.setValue(groupByAccountKey, on);
    Q_EMIT groupByAccountChanged();
}

void OutputStore::setRoot(const QString &folderPath)
{
    if (folderPath.isEmpty())
        return;
    const QString cleaned = QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath());
    // Compared after cleaning, so choosing "/v/" while "/v" is in use neither stores nor signals
    // anything.
    if (cleaned == m_root)
        return;
    m_root = cleaned;
    m_defaults.setValue(rootPathKey, cleaned);
    Q_EMIT rootChanged();
}

QString OutputStore::abbreviatedHomePath(const QString &path, const QString &home)
{
    // The slash keeps sibling folders apart: with home "/home/ab", "/home/ab/v" becomes "~/v" but
    // "/home/abc" stays as it is.
    if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString OutputStore::folderLayoutText() const
{
    const QString p = abbreviatedHomePath(m_root, QDir::cleanPath(QDir::homePath()));
    if (!m_groupByAccount)
        return p + QLatin1Char('/');
    // The two placeholders stand in the order in which destinationPath() nests the day and account
    // folders; change them together.
    return p + QStringLiteral("/〈完成日期〉/〈账号名〉/");
}

QString OutputStore::folderNotShownText(const QString &path)
{
    return QStringLiteral("没找到能打开文件夹的程序,成片在 ")
        + abbreviatedHomePath(path, QDir::cleanPath(QDir::homePath()));
}

// Per-item actions

void OutputStore::download(const QString &taskId)
{
    // The actions go by task id, not by item, because each applied page replaces the list and an
    // item held by a view may be outdated.
    m_actions->download(taskId);
}

void OutputStore::downloadTodayAll()
{
    m_actions->downloadTodayAll();
}

void OutputStore::showInFinder(const QString &taskId)
{
    m_actions->showInFinder(taskId);
}

void OutputStore::copyScript(const QString &taskId)
{
    m_actions->copyScript(taskId);
}
