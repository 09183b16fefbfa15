#pragma once

#include "accounts/SearchedUser.h"
#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

class AccountsStore;
class LabelButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class SegmentedControl;

// The preset of the add sheet's search field ("-uiTestAddAccountKeyword").
std::optional<QString> addAccountKeyword();

// The sheet that adds Douyin accounts to the roster (580 credits per
// account-month): search and pick any number of users, or paste one handle
// a line and have each looked up. One confirm adds them one after the other;
// when all are added the sheet closes and the roster reloads. Lookups stop
// when the sheet closes; an add run goes on to its end.
class AddAccountSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddAccountSheet)

public:
    enum class Tab { search, batch };

    static constexpr int kWidth = 560;
    static constexpr qint64 kPasteDelayMs = 600;

    // scriptedMode: the period's mode (no avatar picture loads in the
    // scripted one).
    AddAccountSheet(AccountsStore *store, Clock *clock, bool scriptedMode, QList<SearchedUser> results = {},
                    std::optional<QString> keyword = addAccountKeyword(), QWidget *parent = nullptr);
    ~AddAccountSheet() override;

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    QString searchText() const;
    const QList<SearchedUser> &results() const { return m_results; }
    const QList<SearchedUser> &picked() const { return m_picked; }
    bool searching() const { return m_searching; }
    // The users of the pasted lines, each once.
    const QList<SearchedUser> &resolved() const { return m_resolved; }
    bool resolving() const { return m_resolvers > 0; }
    bool submitting() const { return m_submitting; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }

    // Added this sheet's life, or on the roster; never for an empty userId.
    bool isAlreadyAdded(const SearchedUser &user) const;
    // The users the run would send: the tab's list, each userId once, not added.
    QList<SearchedUser> toSend() const;
    QString confirmTitle() const;
    QString batchStatusText() const;

    void runSearch();
    void togglePick(const SearchedUser &user);
    void startSubmit();

private:
    QWidget *buildSearchPage(const std::optional<QString> &keyword);
    QWidget *buildBatchPage();
    QWidget *makePriceBox();
    QCoro::Task<void> search(QString keyword, quint64 serial);
    QCoro::Task<void> resolveAfterPause(QStringList handles, CancelToken token);
    static QCoro::Task<void> submit(QPointer<AddAccountSheet> sheet, Lifetime::Guard alive,
                                    QPointer<AccountsStore> store, QList<SearchedUser> users);
    void pasteChanged();
    void addedOne(const QString &userId);
    void refresh();
    void refreshResults();
    void refreshResolved();

    Lifetime m_lifetime;
    QPointer<AccountsStore> m_store;
    Clock *m_clock;
    bool m_scriptedMode;

    Tab m_tab = Tab::search;
    QList<SearchedUser> m_results;
    QList<SearchedUser> m_picked;
    bool m_searching = false;
    quint64 m_searchSerial = 0;
    QList<SearchedUser> m_resolved;
    qsizetype m_merged = 0;
    int m_resolvers = 0;
    QHash<QString, SearchedUser> m_resolvedCache;
    std::optional<CancelToken> m_resolveTask;
    bool m_submitting = false;
    std::optional<QString> m_errorMsg;
    QSet<QString> m_added;

    QLabel *m_note = nullptr;
    SegmentedControl *m_tabs = nullptr;
    QWidget *m_searchPage = nullptr;
    QWidget *m_batchPage = nullptr;
    QLineEdit *m_input = nullptr;
    QLabel *m_searchBusy = nullptr;
    QScrollArea *m_resultsArea = nullptr;
    QWidget *m_resultsBox = nullptr;
    QPlainTextEdit *m_paste = nullptr;
    QLabel *m_batchStatus = nullptr;
    QLabel *m_resolveBusy = nullptr;
    QScrollArea *m_resolvedArea = nullptr;
    QWidget *m_resolvedBox = nullptr;
    LabelButton *m_confirm = nullptr;
    QLabel *m_error = nullptr;
};
