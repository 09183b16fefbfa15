#pragma once

#include "accounts/AccountMonthly.h"
#include "accounts/AccountsService.h"
#include "accounts/DashboardAccountFacts.h"
#include "accounts/RenewalModel.h"
#include "accounts/RenewResult.h"
#include "accounts/SearchedUser.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "client/CancelToken.h"
#include "client/ChargeLedger.h"
#include "client/Clock.h"
#include "client/EvidencePacer.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"
#include "client/Limiter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// State of the accounts list's select-all checkbox.
enum class SelectionState { none, some, all };

// The one store of managed platform accounts, shared by every section of the
// signed-in window: the list (narrowed by a server search and, while the user
// types, by a local filter), the unfiltered list, selection, keyword and tag
// filter, the subscription statuses of the listed accounts, single
// subscription reads and monthly overviews for the account sheet, the sheets'
// targets, the batch persona operations and the state the renewal engine
// drives. Main thread only.
//
// Asynchronous operations return a task that never throws; callers may await
// it or let it run. Loads may overlap: each field keeps the answer of the
// newest load that wrote it, so an older answer never replaces a newer one.
class AccountsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountsStore)

public:
    using RenewConfirm = ::RenewConfirm;
    using RenewOutcome = ::RenewOutcome;

    // The monthly overview of one account as the account sheet shows it.
    struct AccountOverview
    {
        std::optional<AccountMonthlyCopy> copy;
        std::optional<AccountMonthlyVideo> video;
        std::optional<AccountMonthlyConsume> consume;
        bool loading = false;

        bool operator==(const AccountOverview &) const = default;
    };

    // An add of unknown outcome: its ledger entry ("accounts.add", keyed by
    // the user's id) is lost, or was on the wire in an earlier period. key
    // names it to the screens for as long as it is unknown.
    struct UnknownAdd
    {
        quint64 key = 0;
        SearchedUser user;

        bool operator==(const UnknownAdd &) const = default;
    };

    // How an add ended: added, refused by the back-end or never sent (a
    // clear answer, message the text to show), or its answer lost. Of a
    // run: added when every user was; else the user it stopped at and the
    // number of users after it that were not sent.
    struct AddResult
    {
        enum class Kind { added, refused, lost };
        Kind kind = Kind::added;
        QString message;
        SearchedUser user;
        qsizetype unsent = 0;
    };

    // Where a user stands for an add, for every sheet: added (an add
    // answered, or on the roster), of unknown outcome, under way in a run,
    // or free to be sent.
    enum class AddState { free, added, unknown, underWay };

    static constexpr const char *addKind = "accounts.add";
    static constexpr int statusReadLimit = 10;
    static constexpr double defaultSearchDebounce = 0.25;
    // The local filter searches at most this many accounts on the keystroke
    // itself; a longer search runs on a worker thread, its pick published
    // when it is done.
    static constexpr qsizetype filterAtOnce = 1024;

    // arguments: the launch arguments; "-uiTestAccountsKeyword <text>" presets
    // the keyword (no filter, no search until the first load).
    // clock: required, the period's. ledger: the program's ledger of charged
    // requests (none: one in memory, for tests and benchmarks).
    explicit AccountsStore(std::shared_ptr<AccountsService> service, Clock *clock,
                           const QStringList &arguments = processArguments(), ChargeLedger *ledger = nullptr,
                           QObject *parent = nullptr);
    ~AccountsStore() override;

    // The clock the store's timers read; the screens over it use it too.
    Clock *clock() const { return m_clock; }

    // Published state.
    const QList<TPAccount> &accounts() const { return m_accounts; }
    std::optional<qint64> totalCount() const { return m_totalCount; }
    const QList<TPAccount> &allAccounts() const { return m_allAccounts; }
    const QSet<quint64> &selection() const { return m_selection; }
    const QString &keyword() const { return m_keyword; }
    const std::optional<QString> &tagFilter() const { return m_tagFilter; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    bool showAddSheet() const { return m_showAddSheet; }
    const std::optional<TPAccount> &personaTarget() const { return m_personaTarget; }
    bool showBatchBorrow() const { return m_showBatchBorrow; }
    const QHash<quint64, SubscriptionStatus> &subStatus() const { return m_subStatus; }
    const std::optional<RenewConfirm> &renewConfirm() const { return m_renewConfirm; }
    const QHash<quint64, RenewOutcome> &renewOutcomes() const { return m_renewOutcomes; }
    const QHash<quint64, RenewResult> &renewResults() const { return m_renewResults; }
    const std::optional<RenewRun> &renewRun() const { return m_renewRun; }
    const std::optional<TPAccount> &manageTarget() const { return m_manageTarget; }
    const QHash<quint64, AccountOverview> &overviews() const { return m_overviews; }
    const QHash<quint64, SubscriptionStatus> &subscriptions() const { return m_subscriptions; }
    const QHash<quint64, QString> &subErrors() const { return m_subErrors; }
    const QSet<quint64> &renewing() const { return m_renewing; }
    // The adds of unknown outcome, oldest first.
    QList<UnknownAdd> unknownAdds() const;
    std::optional<UnknownAdd> unknownAdd(const QString &userId) const;
    std::optional<UnknownAdd> unknownAddByKey(quint64 key) const;
    // Users added in this period: an add answered, or one whose answer was
    // lost that a roster read listed since.
    bool addFound(const QString &userId) const { return m_addsFound.contains(userId); }
    // Whether the roster is still read for evidence of the unknown adds.
    bool checkingUnknownAdds() const;
    // The ledger of charged requests the store's adds are written to; the
    // persona editors of its accounts keep their benchmark requests there.
    ChargeLedger &ledger() const { return *m_ledger; }

    // Plain state.
    const std::shared_ptr<AccountsService> &service() const { return m_service; }
    int loadedSpendRevision() const { return m_loadedSpendRevision; }
    double searchDebounce() const { return m_searchDebounce; }
    void setSearchDebounce(double seconds) { m_searchDebounce = seconds; }
    const QHash<quint64, QString> &renewRequestIds() const { return m_renewRequestIds; }
    // Asks for the recharge panel (the renewal layers' 充值): signals
    // rechargeRequested, which the root view takes.
    void requestRecharge();

    // Fields the screens set.
    void setTagFilter(std::optional<QString> tag);
    // A message (batch report, renewal) or none (a screen clears it).
    void setErrorMsg(std::optional<QString> message);
    void setShowAddSheet(bool shown);
    void setPersonaTarget(std::optional<TPAccount> account);
    void setShowBatchBorrow(bool shown);
    void setManageTarget(std::optional<TPAccount> account);
    void setRenewConfirm(std::optional<RenewConfirm> confirm);
    void setRenewRun(std::optional<RenewRun> run);

    // The renewal state, driven by the renewal engine. Each step publishes
    // what it changed.

    // The accounts have a renewal or an order query out (renewing), or no
    // longer.
    void beginRenewing(const QList<quint64> &ids);
    void endRenewing(const QList<quint64> &ids);
    void recordRenewOutcome(quint64 id, RenewOutcome outcome);
    void recordRenewResult(quint64 id, const RenewResult &result);
    // A run starts: its accounts' earlier outcomes and results go.
    void clearRenewOutcomes(const QList<quint64> &ids);
    // The request id a renewal of the account is sent with until it is
    // settled, or none.
    void keepRenewRequestId(quint64 id, const QString &requestId);
    void dropRenewRequestId(quint64 id);
    // A message under the account's row (subErrors), or none.
    void showSubError(quint64 id, const QString &text);
    void clearSubError(quint64 id);
    // A subscription status read outside the store's own reads.
    void takeSubscription(quint64 id, const SubscriptionStatus &status);
    // The accounts leave the selection.
    void deselect(const QList<quint64> &ids);

    // Reloads the list (with the keyword when one is set), then the
    // unfiltered list and the statuses of the listed accounts. On failure
    // publishes "账号列表加载失败，请检查网络后重试" and still re-reads the
    // statuses. Never clears errorMsg.
    QCoro::Task<void> load();
    // The search box: filters the unfiltered list (at once, or a long list
    // on a worker thread, see filterAtOnce), searches the server
    // searchDebounce seconds after the last change.
    void setKeyword(const QString &text);
    // Whether the local filter's search of a long list is under way.
    bool filtering() const { return m_filterPending; }
    // Whether accounts is the local filter's pick from allAccounts as it is
    // now.
    bool accountsFilteredFromAll() const { return m_accountsFiltered; }
    // Drops a pending debounced search (the search field was submitted).
    void cancelSearch();
    // An add run (580 词元 a month per account): sends the free users
    // (addState), each once, one after the other, and stops at the first
    // refused, never sent or lost; when all are added, clears the keyword
    // and reloads the roster. Its users are under way for every sheet until
    // it ends, however it ends. It belongs to the store: a sheet closing
    // leaves it going, the store going cancels it. Each add is written to
    // the ledger before it goes, settled on a clear answer and kept as lost
    // otherwise (a cancellation too): unknown until a roster read lists the
    // user (added; the roster reloads), read for by the one evidence pacing
    // in this period and the next ones; nothing settles it as not added.
    // Reports addRunAdded and addRunEnded after it returns the run's number;
    // none, and nothing sent, when no user is free.
    std::optional<quint64> startAdds(QList<SearchedUser> users);
    AddState addState(const SearchedUser &user) const;
    // The user confirmed that the account may be added again (and charged
    // twice): its add is no longer unknown. False when it is not unknown
    // (evidence settled it meanwhile, or it was released already).
    bool releaseUnknownAdd(quint64 key);
    // The accounts section's reload when credits were spent: none while
    // loaded and spendRevision equals loadedSpendRevision.
    QCoro::Task<void> reloadIfSpent(int spendRevision);

    // One subscription read for the account sheet and the renewal engine:
    // into subscriptions, or its failure text into subErrors.
    QCoro::Task<void> loadSubscription(quint64 id);
    // The month containing now, read part by part; a failing part is absent.
    QCoro::Task<void> loadOverview(quint64 id, QDateTime now);

    // accounts narrowed by tagFilter.
    QList<TPAccount> visibleAccounts() const;
    // The positions in accounts of those accounts, in list order. Kept from
    // one change of the list to the next: a tag change looks them up.
    const QList<qsizetype> &visiblePositions() const;
    // The distinct non-empty tags of accounts, by code point.
    QStringList tagOptions() const;
    void toggleSelection(quint64 id);
    // Empties the selection (the batch bar's clear button).
    void clearSelection();
    SelectionState visibleSelectionState() const;
    // Ticks every visible account, or unticks them when all are ticked;
    // never touches selected accounts that are not visible.
    void toggleSelectAllVisible();

    // Batch persona operations: one request at a time in the given order,
    // stopping at the first failure; the report goes to errorMsg, the failed
    // and unsent accounts stay selected, and the list reloads.
    QCoro::Task<void> batchSetBenchmark(QList<quint64> ids, quint64 benchTpaId);
    QCoro::Task<void> batchBorrowPersona(QList<quint64> ids, quint64 benchTpaId);
    QCoro::Task<void> finishBatch(QString title, QList<quint64> ids, QList<quint64> done,
                                  std::optional<quint64> failedId, std::optional<QString> message);

    // The ids of accounts among ids, in list order, then the other ids as given.
    QList<quint64> orderedIds(const QList<quint64> &ids) const;
    // The nickname of the listed account, else "账号 #" and the id.
    QString displayName(quint64 id) const;

Q_SIGNALS:
    void accountsChanged();
    void totalCountChanged();
    void allAccountsChanged();
    void selectionChanged();
    void keywordChanged();
    void tagFilterChanged();
    void loadedChanged();
    void errorMsgChanged();
    void showAddSheetChanged();
    void personaTargetChanged();
    void showBatchBorrowChanged();
    void subStatusChanged();
    void renewConfirmChanged();
    void renewOutcomesChanged();
    void renewResultsChanged();
    void renewRunChanged();
    void manageTargetChanged();
    void overviewsChanged();
    void subscriptionsChanged();
    void subErrorsChanged();
    void renewingChanged();
    // unknownAdds, addFound, addState or checkingUnknownAdds changed.
    void unknownAddsChanged();
    // The run's add of the user was answered: it is added.
    void addRunAdded(quint64 run, const SearchedUser &user);
    // The run ended (its users are no longer under way): result tells how.
    void addRunEnded(quint64 run, const AccountsStore::AddResult &result);
    // A renewal needs more credits: the recharge panel is asked for.
    void rechargeRequested();

private:
    // Which load's answer each overlapping-load field holds (see load()).
    struct Generations
    {
        quint64 accounts = 0;
        quint64 allAccounts = 0;
        quint64 subStatus = 0;
        quint64 errorMsg = 0;
    };

    // The tags of accounts: the options and, per tag, the positions of its
    // accounts; `all` holds every position.
    struct TagIndex
    {
        QStringList options;
        QHash<QString, QList<qsizetype>> positions;
        QList<qsizetype> all;
    };

    // Indexes a list's tags (plain data: any thread).
    static TagIndex indexTags(const QList<TPAccount> &accounts);

    // One keystroke's local filter, plain data a worker thread can take:
    // the accounts its (trimmed, non-blank) needle matches among all,
    // searched among the hits of a kept needle it contains when there is one
    // (typing on narrows; the very needle kept: its hits), else in the whole
    // list; then, unless they are the accounts shown, those accounts copied
    // and their tags indexed.
    struct FilterJob
    {
        QList<TPAccount> all;
        QString needle;
        std::optional<QList<qsizetype>> among;
        std::optional<QList<qsizetype>> kept;
        // The accounts shown, when they are the filter's pick.
        std::optional<QList<TPAccount>> shownPick;
    };
    struct FilterResult
    {
        QList<qsizetype> hits;
        bool same = false;
        QList<TPAccount> picked;
        TagIndex index;
    };
    static FilterResult runFilterJob(const FilterJob &job);
    static QCoro::Task<TagIndex> indexOnWorker(QList<TPAccount> accounts);
    // The whole list's index made ahead, so that a search emptied again
    // does not index it on the keystroke.
    QCoro::Task<void> indexWholeOnWorker(quint64 generation);

    // Built at the first use after the list changed.
    const TagIndex &tagIndex() const;
    // The old list is let go after the screens took the new one: its last
    // copy, when it is long, on a worker thread.
    void publishAccounts(QList<TPAccount> accounts, std::optional<TagIndex> index = std::nullopt);
    void applyLocalFilter();
    // A pending filter's result is dropped.
    void dropFilter();
    // The keyword's filter over m_allAccounts, to publish with the
    // generation: at once for a short search, else on a worker thread.
    void startFilter(quint64 generation);
    QCoro::Task<void> runFilterOnWorker(quint64 run, quint64 generation, FilterJob job);
    void applyFilter(quint64 generation, const QString &needle, FilterResult result);
    QCoro::Task<void> refreshAllAccounts(quint64 generation, std::optional<QString> keyword, QList<TPAccount> answer);
    QCoro::Task<void> refreshSubscriptions(quint64 generation, CancelToken reads);
    QCoro::Task<void> runBatch(QString title, QList<quint64> ids, quint64 benchTpaId, bool borrow);
    void publishOverview(quint64 id, const AccountOverview &overview);
    // known: the select-all box's state over the visible accounts with the
    // new selection, when the caller knows it.
    void publishSelection(QSet<quint64> selection, std::optional<SelectionState> known = std::nullopt);
    void publishErrorMsg(std::optional<QString> message);

    QCoro::Task<void> runDebouncedSearch(QString text, qint64 delayMs, CancelToken token);
    // Clears the keyword and reloads the roster, as after an add.
    void refreshAfterAdd();
    QCoro::Task<void> runRefreshAfterAdd(CancelToken token);
    QCoro::Task<void> runAdds(quint64 run, QList<SearchedUser> users);
    // One add of a run (see startAdds).
    QCoro::Task<AddResult> addAccount(SearchedUser user);
    // One roster read for evidence of the lost adds of these users.
    QCoro::Task<void> readAddEvidence(QStringList userIds);
    // Settles the lost adds the roster lists; true when it settled one.
    bool settleUnknownAdds(const QList<TPAccount> &roster);
    // Every lost add of the ledger is read for.
    void paceLostAdds();
    // The ids still to read of one load's status reads; its readers take
    // them in list order.
    struct StatusQueue
    {
        QList<quint64> ids;
        qsizetype next = 0;
    };
    // One of the (at most statusReadLimit) readers of a load: reads the next
    // id of the queue, one permit of the status limiter per read, until the
    // queue is empty or the reads are cancelled.
    QCoro::Task<void> readStatuses(std::shared_ptr<StatusQueue> queue,
                                   std::shared_ptr<QHash<quint64, SubscriptionStatus>> into, CancelToken cancel);

    // Ended first when the store goes: its coroutines stop and every request
    // it awaits is cancelled.
    Lifetime m_lifetime;

    // Published (in the order the screens know them).
    QList<TPAccount> m_accounts;
    // Of m_accounts; dropped whenever it changes.
    mutable std::optional<TagIndex> m_tagIndex;
    // The index of the whole list, kept until the list is replaced: a search
    // emptied again shows the whole list without indexing it again.
    mutable std::optional<TagIndex> m_wholeTagIndex;
    // True while m_accounts is the local filter's pick from m_allAccounts
    // as it is now.
    bool m_accountsFiltered = false;
    std::optional<qint64> m_totalCount;
    QList<TPAccount> m_allAccounts;
    // The local filter's latest results over m_allAccounts as it is now,
    // oldest first; dropped whenever it changes.
    struct KeptMatch
    {
        QString needle;
        QList<qsizetype> hits;
    };
    static constexpr int keptMatches = 16;
    QList<KeptMatch> m_keptMatches;
    // The number of the newest filter run; an older one's result is dropped.
    quint64 m_filterRuns = 0;
    bool m_filterPending = false;
    // The generation the pending run publishes with.
    quint64 m_filterGeneration = 0;
    QSet<quint64> m_selection;
    // visibleSelectionState(), kept until the selection, the list or the tag
    // filter changes: the screens ask for it on every change of any of them,
    // and it looks every visible account up.
    mutable std::optional<SelectionState> m_visibleSelection;
    QString m_keyword;
    std::optional<QString> m_tagFilter;
    bool m_loaded = false;
    std::optional<QString> m_errorMsg;
    bool m_showAddSheet = false;
    std::optional<TPAccount> m_personaTarget;
    bool m_showBatchBorrow = false;
    QHash<quint64, SubscriptionStatus> m_subStatus;

    // Plain.
    std::shared_ptr<AccountsService> m_service;
    int m_loadedSpendRevision = -1;
    double m_searchDebounce = defaultSearchDebounce;
    // The status reads of the newest load that reads them (its generation);
    // a newer load's reads cancel them.
    std::optional<CancelToken> m_loadReads;
    quint64 m_readsGeneration = 0;
    std::optional<CancelToken> m_searchTask;

    // Renewal state (driven by the renewal engine).
    std::optional<RenewConfirm> m_renewConfirm;
    QHash<quint64, RenewOutcome> m_renewOutcomes;
    QHash<quint64, RenewResult> m_renewResults;
    QHash<quint64, QString> m_renewRequestIds;
    std::optional<RenewRun> m_renewRun;

    std::optional<CancelToken> m_addRefreshTask;
    // The screens' key of each user's unknown add.
    mutable QHash<QString, quint64> m_unknownKeys;
    QSet<QString> m_addsFound;
    QSet<QString> m_addsUnderWay;
    quint64 m_addRuns = 0;
    std::optional<TPAccount> m_manageTarget;
    QHash<quint64, AccountOverview> m_overviews;
    QHash<quint64, SubscriptionStatus> m_subscriptions;
    QHash<quint64, QString> m_subErrors;
    QSet<quint64> m_renewing;

    Clock *m_clock;
    std::unique_ptr<ChargeLedger> m_ownLedger;
    ChargeLedger *m_ledger;
    std::unique_ptr<EvidencePacer> m_addPacer;
    Limiter m_statusLimiter{statusReadLimit};
    quint64 m_generation = 0;
    Generations m_generations;
};

// The accounts whose nickname contains the keyword (trimmed; case-insensitive),
// in list order; the whole list for a blank keyword.
QList<TPAccount> matchAccounts(const QList<TPAccount> &accounts, const QString &keyword);
// The positions of those accounts in the list.
QList<qsizetype> matchPositions(const QList<TPAccount> &accounts, const QString &keyword);
// The same among the accounts at the given positions (in their order).
QList<qsizetype> matchPositionsAmong(const QList<TPAccount> &accounts, const QList<qsizetype> &positions,
                                     const QString &keyword);
// The accounts at the positions, in their order.
QList<TPAccount> pickAccounts(const QList<TPAccount> &accounts, const QList<qsizetype> &positions);

// The accounts ready to produce: a persona set (personaMode present and not 0,
// or status 3), generation facts absent or complete, and a subscription that
// is not expired at now.
int readyAccountCount(const QList<TPAccount> &accounts, const QHash<quint64, DashboardAccountFacts> &facts,
                      const QHash<quint64, SubscriptionStatus> &statuses, const QDateTime &now);
