#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class AccountsStore;
class QDialog;
class QWidget;
class VideoService;
struct TPAccount;

// The persona and preference screens the accounts screens open. Each entry
// opens its window-modal sheet (or builds its tab body) and returns it; an
// unset entry, or one that returns null, opens nothing and the trigger that
// asked for it falls back at once. The accounts list resets a sheet's
// trigger when the returned dialog finishes or is destroyed.
struct AccountsSheetHooks
{
    // The persona sheet of one account.
    std::function<QDialog *(QWidget *parent, AccountsStore *store, const TPAccount &account)> openPersona;
    // The account sheet's persona tab: the persona body for the account;
    // onDone after its cancel or its save.
    std::function<QWidget *(QWidget *parent, AccountsStore *store, const TPAccount &account,
                            std::function<void()> onDone)>
        makePersonaTab;
    // The account sheet's preferences tab: the preferences body for the
    // account over video; onCancel and onSaved from its buttons.
    std::function<QWidget *(QWidget *parent, const TPAccount &account, std::shared_ptr<VideoService> video,
                            std::function<void()> onCancel, std::function<void()> onSaved)>
        makePrefsTab;
    // The standalone preferences sheet of one account with a hint.
    std::function<QDialog *(QWidget *parent, const TPAccount &account, const QString &hint,
                            std::shared_ptr<VideoService> video, std::function<void()> onSaved)>
        openPrefs;
    // The batch persona-borrowing sheet over the store's selection.
    std::function<QDialog *(QWidget *parent, AccountsStore *store)> openBatchBorrow;
    // The batch preferences sheet over the store's selection; onDone after
    // an apply in which no account failed.
    std::function<QDialog *(QWidget *parent, AccountsStore *store, std::shared_ptr<VideoService> video,
                            std::function<void()> onDone)>
        openBatchPrefs;
};
