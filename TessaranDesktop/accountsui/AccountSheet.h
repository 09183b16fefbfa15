#pragma once

#include "accounts/TPAccount.h"
#include "accountsui/AccountsSheetHooks.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "ui/Sheet.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AccountsStore;
class BalanceCenter;
class ElidedLabel;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SegmentedControl;
class VideoService;
class AccountAvatarView;

// The management sheet of one account: header, four tabs (overview,
// persona, generation preferences, subscription) and the renewal
// confirmation over it. On opening it loads the account's month, its
// subscription and its preferences with the default digital human; the
// overview and subscription tabs are drawn from that and the accounts
// store. The persona and preferences tabs are the bodies the hooks build.
class AccountSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSheet)

public:
    enum class Tab { overview, persona, prefs, sub };

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 600;

    AccountSheet(AccountsStore *store, TPAccount target, std::shared_ptr<VideoService> video, Tab initialTab,
                 AccountsSheetHooks hooks, BalanceCenter *balance, Clock *clock, bool scriptedMode,
                 QWidget *parent = nullptr);
    ~AccountSheet() override;

    static QString tabRawValue(Tab tab);
    static std::optional<Tab> tabFromRawValue(const QString &raw);
    static QString tabLabel(Tab tab);

    // The store's account with the target's id, else the target.
    TPAccount account() const;
    Tab tab() const { return m_tab; }
    void selectTab(Tab tab);
    QString sheetTitle() const;
    QString tabHint() const;

    const std::optional<GenPrefs> &prefs() const { return m_prefs; }
    const std::optional<QList<AvatarItem>> &avatars() const { return m_avatars; }
    bool prefsLoaded() const { return m_prefsLoaded; }
    std::optional<int> voiceOrdinal() const { return m_voiceOrdinal; }
    const std::optional<QString> &renewNotice() const { return m_renewNotice; }
    const std::optional<QString> &removeNotice() const { return m_removeNotice; }
    // The body of the tab on screen.
    QWidget *tabBody() const { return m_body; }

    // Reads preferences, avatars, default avatar and avatar detail.
    QCoro::Task<void> loadPrefs();
    // The confirmation layer's end: the notice, then the month re-read.
    void renewalFinished(bool ok);

public Q_SLOTS:
    void reject() override;

Q_SIGNALS:
    // The preferences tab saved the account's preferences.
    void prefsSaved();
    // The user asked to write copy for the account, to see its outputs
    // (both after the sheet closed) or to manage its digital humans.
    void writeCopyRequested(const TPAccount &account);
    void outputsRequested(const TPAccount &account);
    void avatarAssetsRequested(const TPAccount &account);

private:
    QCoro::Task<void> openingLoad();
    void savedPrefs();
    void refreshHeader();
    void refreshTabs();
    // Rebuilds the tab body (a fresh body on every switch).
    void buildBody();
    // Redraws the overview or the subscription tab from the current state.
    void rerender();
    // The overview tab's page, its links and buttons wired to the sheet.
    QWidget *makeOverview();
    // Closes the sheet, then emits request with the account.
    void closeThen(void (AccountSheet::*request)(const TPAccount &));
    QWidget *buildSubscription();
    QScrollArea *scrolled(QWidget *content);

    Lifetime m_lifetime;
    QPointer<AccountsStore> m_store;
    TPAccount m_target;
    std::shared_ptr<VideoService> m_video;
    Tab m_initialTab;
    AccountsSheetHooks m_hooks;
    QPointer<BalanceCenter> m_balance;
    Clock *m_clock;

    Tab m_tab = Tab::overview;
    std::optional<GenPrefs> m_prefs;
    std::optional<QList<AvatarItem>> m_avatars;
    bool m_prefsLoaded = false;
    std::optional<int> m_voiceOrdinal;
    std::optional<QString> m_renewNotice;
    std::optional<QString> m_removeNotice;

    ElidedLabel *m_title = nullptr;
    QLabel *m_note = nullptr;
    SegmentedControl *m_tabs = nullptr;
    QVBoxLayout *m_content = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_confirmLayer = nullptr;
    bool m_rerenderQueued = false;
};
