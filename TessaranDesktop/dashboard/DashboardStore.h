#pragma once

#include "accounts/DashboardAccountFacts.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingRecords.h"
#include "credits/PayService.h"
#include "dashboard/DashboardSnapshot.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

class CopywritingService;
class DashboardSources;
class VideoService;

// What a refresh reads from the rest of the window when it starts: the
// accounts (the unfiltered list), the copy-generation jobs, the
// subscription statuses, the task ids whose download runs or waits, and now.
struct DashboardInputs
{
    QList<TPAccount> accounts;
    QList<GenJob> jobs;
    QHash<quint64, SubscriptionStatus> statuses;
    QSet<QString> activeDownloadIds;
    QDateTime now;
};

// The home dashboard's data: on each refresh it reads the task list, the
// bills and the copies (paged, 6 pages at once, at most pageLoopCap pages),
// the reference history and the avatar list at once, then a few facts per
// account (at most maxConcurrentFacts at once), and publishes one snapshot,
// today's token figures and the sidebar's two counts together at the end.
// A failed read is shown as a failure text inside the snapshot, never as an
// error.
//
// Refreshes never overlap: requestRefresh() starts one, or, while one runs,
// asks for one rerun after it (any number of requests, one rerun). Each run
// reads its inputs from the inputs source when it starts. When the accounts
// or statuses change after a run read them (inputsChanged()), the snapshot
// is rebuilt from that run's collections with the current accounts,
// statuses and time, without requests, once per event-loop turn. cancel()
// (sign-out) stops the run in flight, which then publishes nothing. Every
// request carries the store's token. Main thread only.
//
// What a refresh keeps of the three paged reads is what the dashboard's counts
// and sums use: at most kMaxPageLoopCap (200) pages each, a page never more
// than its page size, so at most 10,000 tasks, 10,000 bill records and 20,000
// copies. A page longer than asked ends its read (see boundPage), and so
// does a page of records read before. A read that ended before the total its
// back-end announced, for whatever reason, is named in the snapshot's
// cutNotice.
class DashboardStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardStore)

public:
    using FactsMap = QHash<quint64, DashboardAccountFacts>;
    using AvatarStatusMap = QHash<quint64, qint64>;
    using InputsSource = std::function<DashboardInputs()>;

    static constexpr int kTaskPageSize = 50;
    static constexpr int kBillPageSize = 50;
    static constexpr int kCopyPageSize = 100;
    static constexpr int kPageWindow = 6;
    // The most pages a paged read asks for; pageLoopCap never goes above it.
    static constexpr int kMaxPageLoopCap = 200;

    // clock (the period's; none stops the program) gives now to runs whose
    // inputs carry none.
    DashboardStore(std::shared_ptr<VideoService> video, std::shared_ptr<PayService> pay,
                   std::shared_ptr<CopywritingService> copy, Clock *clock, QObject *parent = nullptr);
    DashboardStore(std::shared_ptr<DashboardSources> sources, Clock *clock, QObject *parent = nullptr);
    ~DashboardStore() override;

    // Published state.
    const DashboardSnapshot &snapshot() const { return m_snapshot; }
    bool loading() const { return m_loading; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    std::optional<qint64> todaySpentTokens() const { return m_todaySpent; }
    std::optional<qint64> todayGrossSpentTokens() const { return m_todayGross; }
    std::optional<qint64> todayRefundedTokens() const { return m_todayRefunded; }
    std::optional<int> copyPendingCount() const { return m_copyPending; }
    std::optional<int> videoActiveCount() const { return m_videoActive; }

    // A paged read that ended before the total its back-end announced:
    // what it reads ("视频任务", "消费记录", "文案"), the records it kept
    // (each id once) and the announced total.
    struct ReadCut
    {
        QString what;
        qint64 read = 0;
        qint64 total = 0;

        bool operator==(const ReadCut &) const = default;
    };
    // The snapshot's notice over those cuts (none without any): which lists
    // were read only in part, and that the counts and today's figures cover
    // what was read.
    static std::optional<QString> cutNotice(const QList<ReadCut> &cuts);

    // Plain state.
    int pageLoopCap() const { return m_pageLoopCap; }
    // Clamped to 0 ... kMaxPageLoopCap.
    void setPageLoopCap(int cap) { m_pageLoopCap = std::clamp(cap, 0, kMaxPageLoopCap); }
    int maxConcurrentFacts() const { return m_maxConcurrentFacts; }
    void setMaxConcurrentFacts(int limit) { m_maxConcurrentFacts = limit; }
    bool inFlight() const { return m_inFlight; }
    bool pendingRerun() const { return m_pendingRerun; }
    // The zone whose day is "today" (the system's unless set).
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }
    const QTimeZone &timeZone() const { return m_zone; }

    // Where runs and rebuilds read their inputs (set by the window).
    void setInputsSource(InputsSource source) { m_source = std::move(source); }

    // Starts a refresh, or asks the one in flight for one rerun after it.
    void requestRefresh();
    // The accounts or statuses changed: rebuild from the last run.
    void inputsChanged();
    // Sign-out: the run in flight stops and publishes nothing; no rerun.
    void cancel();

    // One run with these inputs; nothing when one is loading. Never fails.
    QCoro::Task<void> refresh(DashboardInputs inputs);
    // The facts of the accounts that could be read (none without avatars).
    static QCoro::Task<FactsMap> loadAccountFacts(std::shared_ptr<DashboardSources> sources, QList<TPAccount> accounts,
                                                  std::optional<AvatarStatusMap> avatars, int limit,
                                                  CancelToken cancel);
    static QCoro::Task<std::optional<DashboardAccountFacts>> fetchAccountFacts(std::shared_ptr<DashboardSources> sources,
                                                                               quint64 tpaId,
                                                                               std::optional<AvatarStatusMap> avatars,
                                                                               CancelToken cancel);

Q_SIGNALS:
    void snapshotChanged();
    void loadingChanged();
    void loadedChanged();
    void errorMsgChanged();
    void todaySpentTokensChanged();
    void todayGrossSpentTokensChanged();
    void todayRefundedTokensChanged();
    void copyPendingCountChanged();
    void videoActiveCountChanged();

private:
    // What the last finished run loaded.
    struct RunData
    {
        FactsMap facts;
        QList<GenJob> jobs;
        std::optional<QList<HistoryRow>> copies;
        std::optional<QList<TaskListItem>> tasks;
        std::optional<QList<BillItem>> bills;
        std::optional<QList<RefItem>> refs;
        QSet<QString> activeDownloadIds;
        QList<ReadCut> cuts;
    };

    QCoro::Task<void> drive();
    void scheduleRebuild();
    void rebuild();
    void publishSnapshot(DashboardSnapshot snapshot);
    void setLoading(bool loading);

    Lifetime m_lifetime;
    std::shared_ptr<DashboardSources> m_sources;
    Clock *m_clock;
    InputsSource m_source;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    CancelToken m_runToken;

    DashboardSnapshot m_snapshot = DashboardSnapshot::placeholder();
    bool m_loading = false;
    bool m_loaded = false;
    std::optional<QString> m_errorMsg;
    std::optional<qint64> m_todaySpent;
    std::optional<qint64> m_todayGross;
    std::optional<qint64> m_todayRefunded;
    std::optional<int> m_copyPending;
    std::optional<int> m_videoActive;

    int m_pageLoopCap = kMaxPageLoopCap;
    int m_maxConcurrentFacts = 10;
    bool m_inFlight = false;
    bool m_pendingRerun = false;

    std::optional<RunData> m_last;
    bool m_inputsChangedSinceRead = false;
    bool m_rebuildQueued = false;
};
