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
class AgainConfirmLayer;
class LabelButton;
class NoticeBand;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class RoundedBox;
class SegmentedControl;

// The preset of the add sheet's search field ("-uiTestAddAccountKeyword").
std::optional<QString> addAccountKeyword();

// The sheet that adds Douyin accounts to the roster (580 credits per
// account-month): search and pick any number of users, or paste one handle
// a line and have each looked up. One confirm starts the store's add run
// (AccountsStore::startAdds), which adds them one after the other; the sheet
// shows its progress, and closes when all are added. Lookups stop when the
// sheet closes; the add run goes on to its end.
//
// An add whose answer is lost stops the run and is of unknown outcome (kept
// by the store, which reads the roster for evidence): the user leaves the
// picks, cannot be picked by a click, and a notice says that whether it was
// added and charged could not be checked and to look in the account list.
// Its 再加一次 asks first (naming the account, warning of a second charge);
// confirmed, the user is pickable again but not picked.
class AddAccountSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddAccountSheet)

public:
    enum class Tab { search, batch };

    static constexpr int kWidth = 560;
    static constexpr qint64 kPasteDelayMs = 600;
    // The least of the middle (the tab's page, the notices, the price) that
    // stays in sight on a screen too short for all of it; the rest scrolls.
    static constexpr int kBodyMinimumHeight = 120;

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
    // This sheet's add run is under way.
    bool submitting() const { return m_run.has_value(); }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }

    // Added (an add answered, on the roster, or found there after its
    // add's answer was lost); never for an empty userId.
    bool isAlreadyAdded(const SearchedUser &user) const;
    // Released after a lost answer and not picked again since: not sent.
    bool isHeldOut(const SearchedUser &user) const { return m_heldOut.contains(user.userId); }
    // The confirmation before adding an unknown one again, once opened.
    AgainConfirmLayer *againLayer() const { return m_again; }
    // The users the run would send: the tab's list, each userId once, not added.
    QList<SearchedUser> toSend() const;
    QString confirmTitle() const;
    QString batchStatusText() const;

    void runSearch();
    // Unknown users and those under way are not picked; a held-out one is
    // picked again.
    void togglePick(const SearchedUser &user);
    // Starts the add run of toSend(), unless this sheet's run is under way.
    void startSubmit();
    // Opens the confirmation before adding the unknown add keyed so again.
    void askAgain(quint64 key);

protected:
    // A layout that asks for more room than the sheet has (results, notices
    // come in): the sheet grows to it, as far as its window and screen allow;
    // beyond that its middle scrolls.
    bool event(QEvent *event) override;

private:
    QWidget *buildSearchPage(const std::optional<QString> &keyword, QWidget *parent);
    QWidget *buildBatchPage(QWidget *parent);
    QWidget *makePriceBox(QWidget *parent);
    QCoro::Task<void> search(QString keyword, quint64 serial);
    QCoro::Task<void> resolveAfterPause(QStringList handles, CancelToken token);
    void pasteChanged();
    void releaseAgain(quint64 key);
    // The second press of a double click that confirmed a release lands on
    // whatever moved under the pointer: presses that soon after are not taken.
    bool tooSoonAfterRelease() const;
    void refreshUnknown();
    void refresh();
    // The notices, the rows and the rest.
    void refreshAll();

    // A row of the search results, updated in place while its user stays.
    struct ResultRow
    {
        SearchedUser user;
        RoundedBox *box;
        LabelButton *pick;
    };
    // What a row of the pasted lines' users shows at its end.
    enum class ResolvedState { none, added, unknown, underWay, heldOut };
    struct ResolvedRow
    {
        SearchedUser user;
        RoundedBox *box;
        QHBoxLayout *line;
        QWidget *state = nullptr;
        std::optional<ResolvedState> shown;
    };
    void refreshResults();
    void makeResultRows();
    void showResultState(const ResultRow &row);
    void refreshResolved();
    void makeResolvedRows();
    void showResolvedState(ResolvedRow &row);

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
    // The number of this sheet's add run while it is under way.
    std::optional<quint64> m_run;
    std::optional<QString> m_errorMsg;
    // The user whose lost answer the error line tells of, if it does.
    std::optional<QString> m_errorLostUserId;
    QSet<QString> m_heldOut;
    std::optional<qint64> m_releasedAtMs;

    QLabel *m_note = nullptr;
    SegmentedControl *m_tabs = nullptr;
    QScrollArea *m_body = nullptr;
    QWidget *m_searchPage = nullptr;
    QWidget *m_batchPage = nullptr;
    QLineEdit *m_input = nullptr;
    QLabel *m_searchBusy = nullptr;
    QScrollArea *m_resultsArea = nullptr;
    QWidget *m_resultsBox = nullptr;
    QList<ResultRow> m_resultRows;
    QPlainTextEdit *m_paste = nullptr;
    QLabel *m_batchStatus = nullptr;
    QLabel *m_resolveBusy = nullptr;
    QScrollArea *m_resolvedArea = nullptr;
    QWidget *m_resolvedBox = nullptr;
    QList<ResolvedRow> m_resolvedRows;
    LabelButton *m_confirm = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_unknownBox = nullptr;
    QVBoxLayout *m_unknownLayout = nullptr;
    // One notice per unknown add, by its key: it stays in its place while
    // others come and go.
    QHash<quint64, QPointer<NoticeBand>> m_unknownNotices;
    AgainConfirmLayer *m_again = nullptr;
};
