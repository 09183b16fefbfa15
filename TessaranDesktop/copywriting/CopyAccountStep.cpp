/*
 * Lets the user choose the accounts of a launch and keeps title, buttons, tag menu and chips in
 * step with the stores. Each way to choose, from a chip click to the ready search, ends in
 * setSelected() on the launch state, and the view is updated from selectedChanged rather than by
 * the handler. Account changes rebuild chips and menu; a selection change only updates flags and
 * header. The ready search is a coroutine that can outlast the widget, so after its wait it uses
 * guarded copies of the store pointers and asks the lifetime flag before it touches a member.
 */
#include "copywriting/CopyAccountStep.h"

#include "accounts/AccountsStore.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "copywriting/AccountChips.h"
#include "copywriting/CopyFormState.h"
#include "copywriting/CopyWidgets.h"
#include "copywriting/CopywritingStores.h"
#include "credits/BalanceCenter.h"
#include "persona/AccountPrefsStore.h"
#include "review/ReviewWidgets.h"
#include "ui/Buttons.h"
#include "ui/MenuButton.h"
#include "ui/PlainLabel.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

using namespace CopyWidgets;
using ReviewWidgets::unpadded;

namespace {

// "只选齐活的": brand ink, faint while the ready accounts are being found.
LabelButton::Look readyLook(bool busy)
{
    LabelButton::Look look = unpadded(Buttons::text(busy ? DSColor::inkFaint() : DSColor::brand(), 11));
    // The button is disabled while the search runs; the faint ink already shows that, so the usual
    // dimming is left out.
    look.dimWhenDisabled = false;
    return look;
}

} // namespace

CopyAccountStep::CopyAccountStep(const CopywritingStores &stores, CopyFormState *form, Clock *clock, QWidget *parent)
    : RoundedBox(DSColor::white(), 11, parent)
    , m_accounts(stores.accounts)
    , m_prefs(stores.accountPrefs)
    , m_launch(stores.launch)
    , m_balance(stores.balance)
    , m_form(form)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("copy.step1"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addLayout(buildHeader());

    m_readyNoteLabel =
        makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::warningDeep(), this, QStringLiteral("copy.selectready.note"));
    m_readyNoteLabel->hide();
    column->addWidget(m_readyNoteLabel);

    m_chips = new AccountChipsView(this);
    connect(m_chips, &AccountChipsView::toggleRequested, this, [this](quint64 id) {
        // Works on a copy and hands back the whole set: with {3, 7} selected, a click on 7 gives
        // {3} and a click on 9 gives {3, 7, 9}.
        QSet<quint64> selected = m_launch->selected();
        if (selected.contains(id))
            selected.remove(id);
        else
            selected.insert(id);
        m_launch->setSelected(selected);
    });
    column->addWidget(m_chips);

    connect(m_accounts, &AccountsStore::accountsChanged, this, [this]() {
        refreshChips();
        refreshTagMenu();
        refresh();
    });
    connect(m_accounts, &AccountsStore::subStatusChanged, this, [this]() {
        refreshChips();
        refresh();
        refreshTagMenu();
    });
    // Only the flags differ here, so the chips are not rebuilt, and the tag menu, which shows no
    // selection, is left alone.
    connect(m_launch, &CopyLaunchState::selectedChanged, this, [this]() {
        m_chips->setSelection(m_launch->selected());
        refresh();
    });
    refreshChips();
    refreshTagMenu();
    refresh();
}

CopyAccountStep::~CopyAccountStep()
{
    // Turns the guard held by a running runSelectReady() false, so that the task leaves the
    // members alone when it resumes.
    m_lifetime.end();
}

QHBoxLayout *CopyAccountStep::buildHeader()
{
    auto *header = new QHBoxLayout();
    m_title = makeLabel(QString(), 13.5, QFont::DemiBold, DSColor::ink(), this, QStringLiteral("copy.step1.title"));
    header->addWidget(m_title);
    header->addStretch(1);
    m_selectAll = Buttons::make(QStringLiteral("全选"), unpadded(Buttons::text(DSColor::brand(), 11)),
                                QStringLiteral("copy.selectall"), this);
    connect(m_selectAll, &QAbstractButton::clicked, this, &CopyAccountStep::toggleSelectAll);
    header->addWidget(m_selectAll);
    m_tagButton = new MenuButton(MenuButton::Kind::text, QStringLiteral("copy.selectbytag"), 11, this);
    m_tagButton->setValue(QStringLiteral("按赛道选"));
    m_tagMenu = m_tagButton->menu();
    m_tagMenu->setObjectName(QStringLiteral("copy.selectbytag.menu"));
    header->addWidget(m_tagButton);
    m_selectReady = Buttons::make(QStringLiteral("只选齐活的"), readyLook(false), QStringLiteral("copy.selectready"), this);
    connect(m_selectReady, &QAbstractButton::clicked, this, &CopyAccountStep::selectReadyAccounts);
    header->addWidget(m_selectReady);
    return header;
}

void CopyAccountStep::refresh()
{
    const QSet<quint64> &selected = m_launch->selected();
    m_title->setText(CopyLaunch::accountStepTitle(selected.size()));
    m_selectAll->setTitle(CopyLaunch::selectAllTitle(m_form->selectableAccounts(), selected));
    m_selectReady->setTitle(m_pickingReady ? QStringLiteral("只选齐活的…") : QStringLiteral("只选齐活的"));
    // m_readyLookBusy starts empty, which differs from both true and false, so the first refresh()
    // sets the look; later ones do so only when the busy state flips.
    if (m_readyLookBusy != m_pickingReady) {
        m_readyLookBusy = m_pickingReady;
        m_selectReady->setLook(readyLook(m_pickingReady));
    }
    m_selectReady->setEnabled(!m_pickingReady);
    m_readyNoteLabel->setText(m_readyNote.value_or(QString()));
    m_readyNoteLabel->setAccessibleDescription(m_readyNote.value_or(QString()));
    m_readyNoteLabel->setVisible(m_readyNote.has_value());
}

void CopyAccountStep::refreshChips()
{
    const QSet<quint64> &selected = m_launch->selected();
    QList<AccountChipsModel::Chip> chips;
    const QList<TPAccount> &accounts = m_accounts->accounts();
    chips.reserve(accounts.size());
    for (const TPAccount &account : accounts)
        chips.append({account, m_form->blockReason(account), selected.contains(account.id)});
    m_chips->setChips(std::move(chips));
}

void CopyAccountStep::refreshTagMenu()
{
    // clear() deletes the actions the menu owns, and their connections with them, so a rebuild
    // leaves no old entry that could fire.
    m_tagMenu->clear();
    const QStringList tags = m_accounts->tagOptions();
    if (tags.isEmpty()) {
        QAction *none = m_tagMenu->addAction(QStringLiteral("这些号还没有赛道信息"));
        none->setObjectName(QStringLiteral("copy.selectbytag.none"));
        none->setEnabled(false);
        return;
    }
    const QList<TPAccount> selectable = m_form->selectableAccounts();
    for (const QString &tag : tags) {
        // Counted by the same call selectByTag() makes, so the number matches what a click selects
        // as long as the accounts stay the same.
        const qsizetype count = CopyLaunch::idsWithTag(selectable, tag).size();
        QAction *action = m_tagMenu->addAction(mnemonicSafe(CopyLaunch::tagEntryTitle(tag, count)));
        action->setObjectName(QStringLiteral("copy.selectbytag.") + tag);
        // The tag is captured by value, as the list it comes from ends with this method.
        connect(action, &QAction::triggered, this, [this, tag]() { selectByTag(tag); });
    }
}

void CopyAccountStep::toggleSelectAll()
{
    m_launch->setSelected(CopyLaunch::toggledSelectAll(m_form->selectableAccounts(), m_launch->selected()));
}

void CopyAccountStep::selectByTag(const QString &tag)
{
    // Replaces the selection instead of adding to it: with {1, 2} selected and a tag found on 2
    // and 5, the result is {2, 5}.
    m_launch->setSelected(CopyLaunch::idsWithTag(m_form->selectableAccounts(), tag));
}

void CopyAccountStep::selectReadyAccounts()
{
    if (m_pickingReady)
        return;
    // Set before the task is spawned: a QCoro task runs at once up to its first real wait, so one
    // that finishes without waiting must already find the flag set in order to clear it.
    m_pickingReady = true;
    m_readyNote.reset();
    refresh();
    spawn(runSelectReady(), "CopywritingView.selectReady");
}

QCoro::Task<void> CopyAccountStep::runSelectReady()
{
    // The task outlives the view: the stores are reached through guarded
    // pointers, the view only while its lifetime flag says it exists.
    const auto alive = m_lifetime.guard();
    QPointer<AccountsStore> accounts = m_accounts;
    QPointer<AccountPrefsStore> prefs = m_prefs;
    QPointer<CopyLaunchState> launch = m_launch;
    Clock *clock = m_clock;
    const qint64 revision = m_balance ? m_balance->spendRevision() : 0;
    const QList<TPAccount> list = accounts->accounts();
    co_await prefs->loadIfNeeded(list, revision);
    // A store went away during the load: nothing can be chosen, yet a view that is still there
    // gets its button back.
    if (!accounts || !prefs || !launch) {
        if (alive) {
            m_pickingReady = false;
            refresh();
        }
        co_return;
    }
    // One time for both calls below, so selectable and ready are judged at the same instant, and
    // taken after the load, which may have been long.
    const QDateTime now = clock->now();
    // The account list is read again, since it may have changed during the load.
    const QList<TPAccount> candidates =
        CopyLaunch::selectableAccounts(accounts->accounts(), accounts->subStatus(), now);
    const QSet<quint64> ready = CopyLaunch::readyAccountIds(candidates, prefs->facts(), accounts->subStatus(), now);
    const std::optional<QString> note = CopyLaunch::readyNoteText(ready.size(), prefs->failed().size());
    // Written before the view is checked, so the choice also holds when the view has closed. In a
    // living view selectedChanged already calls refresh() here, still busy; the last refresh()
    // shows the note and frees the button.
    launch->setSelected(ready);
    if (!alive)
        co_return;
    m_readyNote = note;
    m_pickingReady = false;
    refresh();
}
