#pragma once

#include "accounts/DashboardAccountFacts.h"
#include "client/CancelToken.h"
#include "client/Lifetime.h"
#include "client/NewestWins.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VideoService;
struct TPAccount;

// Every listed account's generation defaults in short: which digital human
// and voice ("形象N · 声音M" / "未设默认"), whether a default digital human is
// set and which reference material is named; readiness facts per account and
// the accounts whose defaults could not be read. One store lives for the
// signed-in period; the accounts section and the copywriting section read it.
//
// Loads overlap safely: the newest-started load wins; starting one cancels
// the reads of the one before (waits for a read slot included), and a load
// never publishes over an account refreshed after it started. Every load
// carries its own token derived from the store's lifetime, never a caller's.
// Reads run at most 4 at a time per step. Main thread only.
class AccountPrefsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountPrefsStore)

public:
    static constexpr int kReadWidth = 4;
    // Accounts asked for in one preference batch read.
    static constexpr int kBatchSize = 1000;

    enum class RefKind { video, scene, unset };

    struct Summary
    {
        QString avatarLabel;
        bool avatarSet = false;
        RefKind refKind = RefKind::unset;

        bool operator==(const Summary &) const = default;
    };

    // The identity of a keyed load: the account ids in list order and the
    // spend revision.
    struct LoadKey
    {
        QList<quint64> ids;
        qint64 spendRevision = 0;

        bool operator==(const LoadKey &) const = default;
    };

    explicit AccountPrefsStore(std::shared_ptr<VideoService> video, QObject *parent = nullptr);
    ~AccountPrefsStore() override;

    std::shared_ptr<VideoService> video() const { return m_video; }
    const QHash<quint64, Summary> &summaries() const { return m_summaries; }
    const QSet<quint64> &failed() const { return m_failed; }
    const QHash<quint64, DashboardAccountFacts> &facts() const { return m_facts; }
    // True while a load runs.
    bool loading() const { return m_running; }

    // Rebuilds the summaries, failures and facts of exactly these accounts.
    // Never fails. Ends when the newest load has ended.
    QCoro::Task<void> load(QList<TPAccount> accounts);
    // Loads unless the last load with this key finished uncancelled with no
    // account failed; joins a running load with the same key.
    QCoro::Task<void> loadIfNeeded(QList<TPAccount> accounts, qint64 spendRevision);
    // The same with the key made ahead (on a worker thread for a long list):
    // nothing here looks at each account.
    QCoro::Task<void> loadIfNeeded(LoadKey key);
    // Re-reads one account and replaces only its entries.
    QCoro::Task<void> refreshAccount(quint64 tpaId);

    static RefKind refKind(const GenPrefs &prefs);
    static LoadKey keyOf(const QList<TPAccount> &accounts, qint64 spendRevision);

Q_SIGNALS:
    void summariesChanged();
    void failedChanged();
    void factsChanged();

private:
    using StatusMap = QHash<quint64, qint64>;
    using VoiceMap = QHash<quint64, QList<AvatarVoiceAsset>>;

    struct Ordinals
    {
        QHash<quint64, int> ordinals;
        std::optional<StatusMap> statusById;
    };

    struct AccountRead
    {
        std::optional<GenPrefs> prefs;
        std::optional<DashboardAccountFacts> facts;
    };

    // What a load read: each account's summary or, while its digital
    // human's voices are still to be read, its preferences; its facts; and
    // the accounts whose read failed. A summary that needs nothing read
    // later (no digital human) is made as the account is taken in, so that
    // no single turn makes thousands of them.
    struct Reads
    {
        QHash<quint64, Summary> summaries;
        QHash<quint64, GenPrefs> prefs;
        QSet<quint64> failed;
        QHash<quint64, DashboardAccountFacts> facts;

        void takeIn(quint64 id, const GenPrefs &read);
    };

    // What a finished load publishes: each account's entries as the load
    // read them, or as they were when something newer wrote them (its
    // stamp), and the stamps after it. Plain data, made on a worker thread.
    struct Entries
    {
        QHash<quint64, Summary> summaries;
        QSet<quint64> failed;
        QHash<quint64, DashboardAccountFacts> facts;
        QHash<quint64, quint64> entryStamp;
        bool complete = false;
    };
    // What the entries are made from: a finished load of ids and the
    // store's entries as they were when the making started.
    struct EntriesJob
    {
        QList<quint64> ids;
        quint64 stamp = 0;
        Reads reads;
        QHash<quint64, int> ordinals;
        VoiceMap voices;
        Entries current;
    };
    static Entries makeEntries(EntriesJob job);
    // One piece of a batch read taken in (plain data: any thread).
    static void takeInPiece(Reads &into, const QList<quint64> &piece, const QList<GenPrefsBatchItem> &items,
                            const std::optional<StatusMap> &statusById);

    // Brings what refreshes wrote after write number `since` into entries
    // made for a load of ids, as though they had been written before the
    // entries were made.
    void keepWritesSince(quint64 since, const QList<quint64> &ids, Entries &entries) const;
    // A refresh wrote the account's entries at stamp.
    void stampEntry(quint64 id, quint64 stamp);

    QCoro::Task<void> run(QList<quint64> ids, std::optional<LoadKey> key);
    void publish(const std::optional<LoadKey> &key, Entries entries, const Ordinals &ordinals, const VoiceMap &voices,
                 bool anyIds);
    QCoro::Task<void> waitIdle();
    void finishRun(NewestWins::Ticket ticket);

    static QCoro::Task<Ordinals> loadOrdinals(std::shared_ptr<VideoService> video, CancelToken token);
    // The batch read of ids in pieces (fetchBatch) and the reads of one
    // account each (fetchEach).
    static QCoro::Task<Reads> fetchBatch(std::shared_ptr<VideoService> video, QList<quint64> ids,
                                         std::optional<StatusMap> statusById, CancelToken token);
    static QCoro::Task<Reads> fetchEach(std::shared_ptr<VideoService> video, QList<quint64> ids,
                                        std::optional<StatusMap> statusById, CancelToken token);
    static QCoro::Task<AccountRead> fetchAccountPrefs(std::shared_ptr<VideoService> video, quint64 tpaId,
                                                      std::optional<StatusMap> statusById, CancelToken token);
    static QCoro::Task<void> loadVoices(std::shared_ptr<VideoService> video, QList<quint64> avatarIds,
                                        std::shared_ptr<VoiceMap> into, CancelToken token);
    static Summary makeSummary(const GenPrefs &prefs, const QHash<quint64, int> &ordinals, const VoiceMap &voices);

    Lifetime m_lifetime;
    std::shared_ptr<VideoService> m_video;
    QHash<quint64, Summary> m_summaries;
    QSet<quint64> m_failed;
    QHash<quint64, DashboardAccountFacts> m_facts;
    QHash<quint64, int> m_ordinals;
    VoiceMap m_avatarVoices;
    std::optional<StatusMap> m_avatarStatusById;

    // Load ordering.
    NewestWins m_loads;
    bool m_running = false;
    std::optional<LoadKey> m_runningKey;
    std::optional<LoadKey> m_loadedKey;
    CancelToken m_runToken;
    QList<std::function<void()>> m_idleWaiters;
    // Every load and refresh takes a stamp when it starts; an account's
    // entries remember the stamp of what wrote them, and only a newer start
    // may write them again.
    quint64 m_stamp = 0;
    QHash<quint64, quint64> m_entryStamp;
    // Counts the writes of single accounts' entries (a refresh), and the
    // number of each account's last one: what a refresh wrote while a load's
    // entries were made on a worker thread is kept as it would have been.
    quint64 m_entryWrites = 0;
    QHash<quint64, quint64> m_lastWrite;
};

size_t qHash(const AccountPrefsStore::LoadKey &key, size_t seed = 0);
