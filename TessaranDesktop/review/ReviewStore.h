#pragma once

#include "accounts/TPAccount.h"
#include "client/Lifetime.h"
#include "copywriting/CopywritingRecords.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

class ChargeLedger;
class CopywritingService;
struct GenJob;

// The state behind the review desk: the copies of the current generation
// batch, one group per job (each job belongs to one account), each copy a
// card the user confirms ("已确定") or leaves as an alternate; and the
// pending copies of earlier batches paged in from the copy history, one
// group per account ("往期待选"). One store lives for the signed-in period;
// the copy history makes short-lived one-copy stores for its sheets.
//
// Card operations carry the store's lifetime token, so a save outlives the
// view that asked for it. Every step after an await finds its card again by
// copy id. Main thread only.
class ReviewStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewStore)

public:
    // The pending copies of earlier batches come in pages of 100, at most 200
    // pages (20,000 copies kept); a page longer than asked is cut and is the
    // last, and so is one that brings no copy not shown yet.
    static constexpr int kHistoryPageSize = 100;
    static constexpr int kHistoryPageCap = 200;

    enum class PersonaStyle { selfOwn, borrowed, benchmark };

    struct GroupState
    {
        enum class Kind { failed, generating, ready };

        static GroupState failed(QString message) { return {Kind::failed, std::move(message)}; }
        static GroupState generating() { return {Kind::generating, QString()}; }
        static GroupState ready() { return {Kind::ready, QString()}; }

        Kind kind = Kind::generating;
        QString message; // failed only

        bool operator==(const GroupState &) const = default;
    };

    struct Card
    {
        OralCopy copy;
        bool confirmed = false;

        bool operator==(const Card &) const = default;
    };

    struct Group
    {
        QString id; // the job's upper-case UUID text, or "tpa-" + account id for pending copies
        quint64 tpaId = 0;
        QString accountName;
        QString personaText;
        PersonaStyle personaStyle = PersonaStyle::selfOwn;
        QString sourceLabel;
        QList<Card> cards;
        GroupState state;

        bool operator==(const Group &) const = default;
    };

    // ledger: the user's, where the refine rounds of its sheets are kept.
    ReviewStore(std::shared_ptr<CopywritingService> service, ChargeLedger &ledger, QObject *parent = nullptr);
    ~ReviewStore() override;

    // Published state.
    const QList<Group> &groups() const { return m_groups; }
    bool unlockMulti() const { return m_unlockMulti; }
    void setUnlockMulti(bool on);
    bool onlyPending() const { return m_onlyPending; }
    void setOnlyPending(bool on);
    std::optional<quint64> busyCardId() const { return m_busyCardId; }
    std::optional<QString> errorMsg() const { return m_errorMsg; }
    bool recovering() const { return m_recovering; }
    int historyLoaded() const { return m_historyLoaded; }
    std::optional<int> historyTotal() const { return m_historyTotal; }
    bool historyHasMore() const { return m_historyHasMore; }
    bool viewingAllPending() const { return m_viewingAllPending; }
    void setViewingAllPending(bool on);
    int historyIndex() const { return m_historyIndex; }
    // Cancelled when the store goes (sign-out).
    const CancelToken &lifetimeToken() const { return m_lifetime.token(); }
    // The token a refine round of the store's sheets runs on, which must
    // outlive the sheet: the store's lifetime token unless set (the copy
    // history's one-copy stores, which go with their sheet, set the sign-in
    // period's).
    CancelToken roundToken() const { return m_roundToken.value_or(m_lifetime.token()); }
    void setRoundToken(CancelToken token) { m_roundToken = std::move(token); }
    ChargeLedger &chargeLedger() const { return *m_ledger; }

    // Files a batch's jobs as groups: a group is made again only when its
    // job (or the account list) changed since the last filing; groups that
    // settled (ready or failed) are kept as the user left them. accounts:
    // the full account list.
    void ingest(const QList<GenJob> &jobs, const QList<TPAccount> &accounts);

    // Counts over all groups, accounts judged as a whole; kept up to date
    // with each change of a group.
    int pendingCount() const { return m_totals.pending; }
    int confirmedCount() const { return m_totals.confirmed; }
    int confirmedAccountCount() const { return m_totals.confirmedAccounts; }
    int storedToHistoryCount() const { return m_totals.storedToHistory; }
    // Whether any group of the account has a confirmed card.
    bool accountHasConfirmed(quint64 tpaId) const;
    QHash<quint64, QList<Card>> cardsByAccount() const;

    QCoro::Task<void> confirm(quint64 copyId);
    QCoro::Task<void> unconfirm(quint64 copyId);
    QCoro::Task<void> confirmFirstPerAccount();
    bool isConfirmed(quint64 copyId) const;
    // True when the back-end accepted the edit.
    QCoro::Task<bool> saveEdit(quint64 copyId, QString title, QString text);
    // Puts a refined copy in place of the old card; with pick, confirms it.
    // When its back-end calls fail the adoption is kept, and adopting again
    // with the same old id repeats only those calls, for the version and
    // pick of the new call (a newer version takes the kept one's place).
    QCoro::Task<bool> adoptRefined(quint64 oldCopyId, OralCopy refined, bool pick);

    // Pending history ("看全部待选"): pages of 100 of all the user's copies.
    QCoro::Task<void> loadPendingHistory(QList<TPAccount> accounts, bool fresh);
    void mergeHistoryRows(const QList<HistoryRow> &rows, const QList<TPAccount> &accounts);
    void resetHistoryPaging();
    bool canLoadMoreHistory() const;

    // (group index, card index) of the first card with the id.
    std::optional<std::pair<int, int>> cardIndex(quint64 copyId) const;
    // Ids of the confirmed cards of every group of the account, in order.
    QList<quint64> confirmedCopyIds(quint64 tpaId) const;
    void setConfirmedLocally(quint64 copyId, bool confirmed);

    static QHash<quint64, TPAccount> accountsById(const QList<TPAccount> &accounts);
    static std::pair<QString, PersonaStyle> personaLabel(const TPAccount *account);
    // The group of a job whose key is `key`; `before`: its group as shown
    // now, if any.
    static std::optional<Group> makeGroup(const GenJob &job, const QString &key, const Group *before,
                                          const QHash<quint64, TPAccount> &accounts);
    // The UUID text a job's group carries as its id.
    static QString jobKey(const GenJob &job);

Q_SIGNALS:
    void groupsChanged();
    void unlockMultiChanged();
    void onlyPendingChanged();
    void busyCardIdChanged();
    void errorMsgChanged();
    void recoveringChanged();
    void historyPagingChanged();
    void viewingAllPendingChanged();

private:
    // An adoption whose back-end calls have not all succeeded yet.
    struct PendingAdoption
    {
        quint64 refinedId = 0;
        // Replaced confirmed copies whose unconfirm has not gone through.
        QList<quint64> unconfirm;
        bool pick = false;
    };

    QCoro::Task<bool> finishAdoption(quint64 oldCopyId);
    void setBusy(std::optional<quint64> id);
    void setError(std::optional<QString> text);
    // The user text of a failed call; a cancellation shows nothing.
    void showFailure(const std::exception_ptr &error);
    void setRecovering(bool on);
    void publishGroups();

    // Files only the jobs that changed since the last filing, when the jobs
    // are the same ones in the same order and the groups are the ones that
    // filing made; false when the whole list has to be filed again.
    bool refileChanged(const QList<GenJob> &jobs, const QList<TPAccount> &accounts);
    // Remembers what the groups were made from.
    void noteFiled(const QList<GenJob> &jobs, QList<QString> keys, const QList<TPAccount> &accounts,
                   QList<qsizetype> groupOfJob);
    // The counts: a group's cards taken out (-1) or put in (+1), or all
    // counted again.
    void countGroup(const Group &group, int sign);
    void recount();

    // What a job's group is made from, as filed last.
    struct FiledJob
    {
        QUuid id;
        quint64 tpaId = 0;
        QString accountName;
        QString label;
        int status = 0;
        QList<OralCopy> texts;
        std::optional<QString> failReason;

        static FiledJob of(const GenJob &job);
        // The job is as filed: its group would be made the same.
        bool matches(const GenJob &job) const;
        bool operator==(const FiledJob &) const = default;
    };

    // Per account: its cards over all its groups, and how many are confirmed.
    struct AccountTally
    {
        int cards = 0;
        int confirmed = 0;
    };
    struct Totals
    {
        int pending = 0;
        int confirmed = 0;
        int confirmedAccounts = 0;
        int storedToHistory = 0;
    };

    Lifetime m_lifetime;
    QList<Group> m_groups;
    bool m_unlockMulti = false;
    bool m_onlyPending = false;
    std::optional<quint64> m_busyCardId;
    std::optional<QString> m_errorMsg;
    bool m_recovering = false;
    int m_historyLoaded = 0;
    std::optional<int> m_historyTotal;
    bool m_historyHasMore = false;
    bool m_viewingAllPending = false;
    int m_historyIndex = 0;
    QSet<QString> m_loadedJobIds;
    // The last filing: its jobs, their keys, the accounts, and each job's
    // group (-1: none). Valid while the groups are the ones it made (a
    // history page or a fresh all-pending view makes them otherwise).
    QList<FiledJob> m_filedJobs;
    QList<QString> m_filedKeys;
    QList<TPAccount> m_filedAccounts;
    QList<qsizetype> m_groupOfJob;
    bool m_groupsFiled = false;
    QHash<quint64, AccountTally> m_tallies;
    Totals m_totals;
    QSet<quint64> m_historyRowIds;
    // Raised by every paging reset, so a page asked for before it is dropped.
    quint64 m_pagingEpoch = 0;
    QHash<quint64, PendingAdoption> m_adoptions;
    std::optional<CancelToken> m_roundToken;
    ChargeLedger *m_ledger;
    std::shared_ptr<CopywritingService> m_service;
};
