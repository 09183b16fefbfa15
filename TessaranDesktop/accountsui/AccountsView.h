#pragma once

#include "accounts/DashboardAccountFacts.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "accountsui/AccountsSheetHooks.h"
#include "accountsui/AccountsTexts.h"
#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "persona/AccountPrefsStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class AccountRowsModel;
class AccountSheet;
class AccountsBatchBar;
class AccountsStore;
class AddAccountSheet;
class BalanceCenter;
class BatchBenchmarkSheet;
class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QTableView;
class QVBoxLayout;
class SelectAllCheck;
struct RenewalLayers;

// The accounts section: the toolbar (title, readiness summary, search, tag
// filter, add button), the renewal-run banner, the column header and the
// rows, the batch bar while accounts are selected, the renewal layers, the
// sheets it presents from the store's triggers and its own flags, and the
// "提示" alert. It loads the roster when shown and after credits were spent,
// and the preference summaries when the listed accounts or the spend
// revision change. Main thread.
class AccountsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountsView)

public:
    using ColW = AccountsColW;

    // An account whose preferences sheet is presented, with its hint.
    struct PrefsTarget
    {
        TPAccount account;
        QString hint;
    };

    // scriptedMode: the period's mode, handed to the sheets it opens (no
    // avatar picture loads in the scripted one).
    AccountsView(AccountsStore *store, BalanceCenter *balance, AccountPrefsStore *prefs, AccountsSheetHooks hooks,
                 Clock *clock, bool scriptedMode, QWidget *parent = nullptr);
    ~AccountsView() override;

    bool showBatchPrefs() const { return m_showBatchPrefs; }
    void setShowBatchPrefs(bool shown);
    bool showBatchBenchmark() const { return m_showBatchBenchmark; }
    void setShowBatchBenchmark(bool shown);
    const std::optional<PrefsTarget> &prefsTarget() const { return m_prefsTarget; }
    void setPrefsTarget(std::optional<PrefsTarget> target);

    ColW columnWidths() const { return m_colW; }
    AccountRowsModel *rowsModel() const { return m_model; }
    QTableView *table() const { return m_table; }
    AccountsBatchBar *batchBar() const { return m_bar; }
    // The sheets on screen, null while closed.
    AddAccountSheet *addSheet() const;
    AccountSheet *accountSheet() const;
    BatchBenchmarkSheet *benchmarkSheet() const;
    QDialog *personaSheet() const { return m_personaSheet; }
    QDialog *batchBorrowSheet() const { return m_borrowSheet; }
    QDialog *batchPrefsSheet() const { return m_batchPrefsSheet; }
    QDialog *prefsSheet() const { return m_prefsSheet; }
    QMessageBox *alert() const { return m_alert; }

    // The toolbar's summary: "N 个 · 齐活 R · 待处理 N−R". A list of more
    // than AccountsStore::filterAtOnce accounts not counted yet is counted on
    // a worker thread; the label shows its summary once counted.
    QString summaryText() const;

Q_SIGNALS:
    // The user asked to write copy, to see the outputs or the assets.
    void writeCopyRequested();
    void outputsRequested();
    void assetsRequested();
    // Copy for these selected accounts, in list order; with nothing
    // connected here the batch bar asks writeCopyRequested instead.
    void writeCopyBatchRequested(const QList<quint64> &ids);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildToolbar();
    void mountBanner(QVBoxLayout *column, QWidget *banner);
    QWidget *buildHeader();
    QTableView *buildTable();
    void buildBatchBar();
    void buildAlert();
    void connectSources();
    void applyColumns();
    void placeBar();
    void refreshSummary();
    // After a change of the statuses or facts readiness is read from.
    void recountSummary();
    QCoro::Task<void> countReadyOnWorker(quint64 count, QList<TPAccount> accounts,
                                         QHash<quint64, DashboardAccountFacts> facts,
                                         QHash<quint64, SubscriptionStatus> statuses, QDateTime now, bool whole);
    void refreshTags();
    void refreshHeader();
    void refreshBar();
    void refreshAlert();
    void syncSheets();
    void onCellClicked(const QModelIndex &index);
    void writeCopyForSelection();
    void askBatchRenew();
    void submitSearch();

    void startListLoad();
    // The listed accounts' preferences: their key, whether they are read or
    // being read and whether they are the whole list's are found on a
    // worker thread (a list may hold tens of thousands of accounts); the
    // newest check started acts on its answer, an older one's is dropped.
    void startPrefsLoad(bool force);
    // What a check looks at: the listed and the whole list, the load that
    // runs (its key and ids) or, none running, the key of the last one and
    // the summaries and failures the preference store holds. Plain data.
    struct PrefsCheck
    {
        QList<TPAccount> shown;
        QList<TPAccount> all;
        qint64 spendRevision = 0;
        std::optional<AccountPrefsStore::LoadKey> last;
        bool pending = false;
        QSet<quint64> pendingIds;
        QHash<quint64, AccountPrefsStore::Summary> read;
        QSet<quint64> failed;
    };
    // What it found: the key of the listed accounts, whether their
    // preferences at its spend revision are read (each one's summary or
    // failure is in the preference store) or the load that runs reads them
    // all, whether its ids are those of the whole list, and its ids.
    struct PrefsPlan
    {
        AccountPrefsStore::LoadKey key;
        bool covered = false;
        bool whole = false;
        QSet<quint64> ids;
    };
    PrefsCheck prefsCheck(const QList<TPAccount> &shown) const;
    static PrefsPlan planPrefs(PrefsCheck check);
    QCoro::Task<void> checkPrefsOnWorker(quint64 check, PrefsCheck job, quint64 allVersion);
    // After the whole list or the preference store changed: whether the key
    // of the last load is still the whole list's and read, found on a worker
    // thread; the flag is down meanwhile.
    void recheckPrefsWhole();
    QCoro::Task<void> checkWholeOnWorker(quint64 check, PrefsCheck job, quint64 allVersion);
    void cancelKeyedTasks();
    QCoro::Task<void> runListLoad(int spendRevision, CancelToken token);
    QCoro::Task<void> runPrefsLoad(AccountPrefsStore::LoadKey key, CancelToken token);

    // Presents dialog for a trigger; onClosed resets the trigger when it ends.
    void present(QPointer<QDialog> &slot, QDialog *dialog, std::function<void()> onClosed);
    static void dismiss(QPointer<QDialog> &slot);

    Lifetime m_lifetime;
    QPointer<AccountsStore> m_store;
    QPointer<BalanceCenter> m_balance;
    QPointer<AccountPrefsStore> m_prefs;
    AccountsSheetHooks m_hooks;
    Clock *m_clock;
    bool m_scriptedMode;

    bool m_showBatchPrefs = false;
    bool m_showBatchBenchmark = false;
    std::optional<PrefsTarget> m_prefsTarget;
    ColW m_colW;

    QLabel *m_summary = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_tags = nullptr;
    QWidget *m_header = nullptr;
    QHBoxLayout *m_headerRow = nullptr;
    QList<QWidget *> m_headerCells;
    SelectAllCheck *m_checkAll = nullptr;
    AccountRowsModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    AccountsBatchBar *m_bar = nullptr;
    QMessageBox *m_alert = nullptr;
    bool m_updatingTags = false;
    // What the tag box was last filled with: rebuilt only when that changes.
    std::optional<std::pair<QStringList, std::optional<QString>>> m_shownTags;

    QPointer<QDialog> m_addDialog;
    QPointer<QDialog> m_personaSheet;
    QPointer<QDialog> m_borrowSheet;
    QPointer<QDialog> m_prefsSheet;
    QPointer<QDialog> m_accountDialog;
    QPointer<QDialog> m_batchPrefsSheet;
    QPointer<QDialog> m_benchmarkDialog;
    QPointer<AddAccountSheet> m_addSheet;
    QPointer<AccountSheet> m_accountSheet;
    QPointer<BatchBenchmarkSheet> m_benchmarkSheet;

    std::optional<CancelToken> m_listTask;
    std::optional<CancelToken> m_prefsTask;
    std::optional<AccountPrefsStore::LoadKey> m_prefsKey;
    // The ids of m_prefsKey, and whether its load still runs.
    QSet<quint64> m_prefsIds;
    bool m_prefsPending = false;
    // When m_prefsKey holds the ids of the store's whole list (the one of
    // the nth allAccountsChanged): its load covers every pick the local
    // filter makes from that list, at the key's spend revision.
    struct WholeList
    {
        quint64 version = 0;
        int spendRevision = 0;
        bool operator==(const WholeList &) const = default;
    };
    std::optional<WholeList> m_prefsWhole;
    quint64 m_allVersion = 0;
    // The newest check of the listed accounts' preferences, and of the whole
    // list's flag; whether a check dropped for a newer one was to load even
    // when covered (the section shown).
    quint64 m_prefsChecks = 0;
    quint64 m_wholeChecks = 0;
    bool m_prefsForced = false;
    // The ready count of the store's whole list (by its data) on a day, kept
    // until the list, the statuses or the facts change: a search emptied
    // again does not count every account again.
    struct ReadyOfAll
    {
        const TPAccount *accounts = nullptr;
        QDate day;
        int ready = 0;
    };
    mutable std::optional<ReadyOfAll> m_readyOfAll;
    // The newest count of ready accounts started; an older one's is dropped.
    quint64 m_readyCounts = 0;
};
