#pragma once

#include "accounts/BenchAccount.h"
#include "accounts/BenchLosses.h"
#include "accounts/SearchedUser.h"
#include "accounts/TPAccount.h"
#include "client/ChargeLedger.h"
#include "client/Clock.h"
#include "client/EvidencePacer.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"
#include "persona/PersonaRules.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AccountsService;
class AccountsStore;
class BalanceCenter;

// The state of one account's persona editor: the chosen persona mode and
// source, the attached benchmarks kept fresh every 5 s while any is not
// analysed (or the last read failed), the save, and the benchmark
// operations (re-run, remove, search, attach). Main thread only; the view
// that shows it owns it and destroys it on close.
//
// The save and the benchmark operations outlive the editor: their calls run
// to their end, spend notes, the accounts reload and onSaved still happen;
// what they would write to a destroyed editor is dropped, and the list
// re-read that follows them is skipped.
//
// An attach, or a charged re-analysis, is written to the ledger of charged
// requests (the store's) before it goes. One whose answer is lost (see
// classifyFailure; a cancellation too) may have been made and charged: it
// stays in the ledger, across editors, sign-outs and restarts, and is shown
// as such, never as a plain failure. Only a list read showing it made
// settles it (and then writes its spend note as a success would); while an
// editor of the account lives, the list is read for that by the one evidence
// pacing. One that never left the machine is the plain failure. Sending it
// again first asks (againAsk()), and only confirmAgain() of that ask sends,
// once.
class PersonaBodyModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PersonaBodyModel)

public:
    static constexpr qint64 refreshIntervalMs = 5000;

    // The confirmation asked for before a lost request is sent again.
    struct AgainAsk
    {
        quint64 ticket = 0; // the confirmation's key
        BenchLosses::Loss loss;
        std::optional<SearchedUser> user;  // an attach's
        std::optional<BenchAccount> bench; // a re-analysis's
    };

    // balance: where charged calls record their spend (the period's).
    // onSaved runs after a successful save, also after the editor is gone:
    // the save outlives it, so its report is handed to the save rather than
    // signalled.
    PersonaBodyModel(AccountsStore *store, TPAccount account, BalanceCenter &balance, Clock *clock,
                     std::function<void()> onSaved, const QStringList &arguments = processArguments(),
                     QObject *parent = nullptr);
    ~PersonaBodyModel() override;

    const TPAccount &account() const { return m_account; }
    int mode() const { return m_mode; }
    std::optional<quint64> sourceTpaId() const { return m_sourceTpaId; }
    const QList<BenchAccount> &benches() const { return m_benches; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    bool showAddBench() const { return m_showAddBench; }
    const QString &benchSearch() const { return m_benchSearch; }
    const QList<SearchedUser> &benchResults() const { return m_benchResults; }
    const std::optional<QString> &addingBenchUserId() const { return m_addingBenchUserId; }
    std::optional<quint64> removingBenchId() const { return m_removingBenchId; }
    std::optional<quint64> retryingBenchId() const { return m_retryingBenchId; }
    bool benchSearching() const { return m_benchSearching; }
    const std::optional<BenchSearchNotice> &benchSearchNotice() const { return m_benchSearchNotice; }
    bool benchFree() const { return m_benchFree; }
    bool lastReloadFailed() const { return m_lastReloadFailed; }
    Clock *clock() const { return m_clock; }

    // The account's lost attaches and re-analyses, not settled yet.
    QList<BenchLosses::Loss> losses() const;
    std::optional<BenchLosses::Loss> attachLoss(const QString &userId) const;
    std::optional<BenchLosses::Loss> reanalysisLoss(quint64 benchId) const;
    // Evidence for them is still being read.
    bool checkingLosses() const;
    const std::optional<AgainAsk> &againAsk() const { return m_againAsk; }
    // Sends the request asked about (ticket) once; any other ticket, or one
    // settled meanwhile, sends nothing.
    void confirmAgain(quint64 ticket);
    // The ask closed without confirming.
    void cancelAgain();

    // Loads the benchmark list, then re-reads it every 5 s while needed, for
    // as long as this model lives. Called once when the editor is shown.
    void start();
    // One read of the benchmark list; never throws. Of overlapping reads an
    // answer applies only when no later-started read has applied.
    QCoro::Task<void> reloadBenches();

    // Options and sources.
    void choosePersonaMode(int code);
    void pickMenuSource(quint64 benchId);
    void pickBenchSource(const BenchAccount &bench);
    void savePersona();
    void cancel();

    // Benchmarks.
    void toggleAddBench();
    void setBenchSearch(const QString &text);
    void searchBenchUsers();
    void addBenchUser(const SearchedUser &user);
    void retryBench(const BenchAccount &bench);
    // Attaches the user of a lost attach again (asks first), from its line.
    void attachAgain(const QString &userId);
    void removeBench(const BenchAccount &bench);

Q_SIGNALS:
    // "取消".
    void cancelled();
    // The benchmark list or what its rows show (free flag, lost requests)
    // changed.
    void benchesChanged();
    // mode or sourceTpaId changed.
    void choiceChanged();
    // saving, errorMsg, busy markers or the search panel changed.
    void stateChanged();

private:
    std::function<void()> m_onSaved;
    QCoro::Task<void> runWatch();
    QCoro::Task<void> runSave(int mode, std::optional<quint64> source);
    QCoro::Task<void> runSearch(QString text);
    QCoro::Task<void> runAttach(SearchedUser user, bool charged);
    QCoro::Task<void> runRetry(BenchAccount bench, bool charged);
    // Sends an attach or a re-analysis (call) with the loss it would be,
    // kept in the ledger until its answer comes when kept; a lost answer is
    // watched, a failure shown (after failurePrefix), and the list read
    // again. Whether it was made (answered without failure), or nothing once
    // the editor is gone.
    QCoro::Task<std::optional<bool>> sendBenchCall(BenchLosses::Loss loss, bool kept, QString failurePrefix,
                                                   std::function<QCoro::Task<void>()> call);
    QCoro::Task<void> runRemove(BenchAccount bench);
    // One read for evidence of the account's lost requests.
    QCoro::Task<void> readEvidence(QStringList keys);
    // Every lost request of the account is read for.
    void paceLosses();
    void sendAttach(const SearchedUser &user);
    void sendRetry(const BenchAccount &bench);
    void ask(BenchLosses::Loss loss, std::optional<SearchedUser> user, std::optional<BenchAccount> bench);
    // A loss while the editor lives: evidence is read from reads started
    // after floor.
    void watchLoss(const BenchLosses::Loss &loss, quint64 floor);
    // Settles the losses the applied read (ticket) shows made.
    void settleLosses(const QList<BenchAccount> &listed, quint64 ticket);
    void setErrorMsg(std::optional<QString> message);
    BalanceCenter *balance() const;

    Lifetime m_lifetime;

    QPointer<AccountsStore> m_store;
    std::shared_ptr<AccountsService> m_service;
    TPAccount m_account;
    Clock *m_clock;
    BalanceCenter *m_balance;

    int m_mode = 0;
    std::optional<quint64> m_sourceTpaId;
    QList<BenchAccount> m_benches;
    bool m_saving = false;
    std::optional<QString> m_errorMsg;
    bool m_showAddBench = false;
    QString m_benchSearch;
    QList<SearchedUser> m_benchResults;
    std::optional<QString> m_addingBenchUserId;
    std::optional<quint64> m_removingBenchId;
    std::optional<quint64> m_retryingBenchId;
    bool m_benchSearching = false;
    std::optional<BenchSearchNotice> m_benchSearchNotice;
    bool m_benchFree = false;
    bool m_lastReloadFailed = false;

    bool m_started = false;
    quint64 m_readsStarted = 0;
    quint64 m_readApplied = 0;

    // The store's ledger (gone with the store).
    QPointer<ChargeLedger> m_ledger;
    std::unique_ptr<EvidencePacer> m_pacer;
    // Per lost request (its pacing key): the reads started before it was
    // sent.
    QHash<QString, quint64> m_evidenceFloors;
    std::optional<AgainAsk> m_againAsk;
    quint64 m_askTickets = 0;
};

// The prefix of the editor's list-load error line.
QString benchListErrorPrefix();
