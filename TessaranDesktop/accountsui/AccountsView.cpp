/*
 * Builds the accounts section: toolbar, column header, account table, floating batch bar, error
 * alert and the dialogs opened from them. Most user actions write a flag, target, filter or
 * selection into the store; its change signal then leads to a refresh method or to syncSheets,
 * which brings the widgets in line. List and preference loads start when the section is shown or
 * spending changes, and hiding the section cancels them. Large ready counts and preference checks
 * run on a worker thread over copied data, and counters taken at the start let a late result be
 * recognised and dropped.
 */
#include "accountsui/AccountsView.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewConfirmLayer.h"
#include "accounts/RenewProgressLayer.h"
#include "accounts/RenewRunBanner.h"
#include "accounts/RenewalEngine.h"
#include "accounts/RenewalLayers.h"
#include "accountsui/AccountRowDelegate.h"
#include "accountsui/AccountRowsModel.h"
#include "accountsui/AccountSheet.h"
#include "accountsui/AccountsBatchBar.h"
#include "accountsui/AccountsWidgets.h"
#include "accountsui/AddAccountSheet.h"
#include "accountsui/BatchBenchmarkSheet.h"
#include "ui/AccountAvatarView.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/Divider.h"
#include "ui/KeyboardCells.h"
#include "ui/PlainLabel.h"
#include "ui/PopUpPicker.h"
#include "ui/RoundedBox.h"
#include "ui/ScrollBarPaint.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"
#include "credits/BalanceCenter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace AccountsWidgets;

namespace {

// Both cell widths include the delegate's inset, so applyColumns can subtract them from the
// viewport before it gives the account column what is left.
constexpr int kCheckCell = AccountRowDelegate::kInset + 20 + 10;
// The 56 is also the fixed width applyColumns gives the last header cell, so the two have to
// change together.
constexpr int kActionCell = 56 + AccountRowDelegate::kInset;

// With the balance object absent or already deleted the amount is unknown, and the renewal
// question is asked with nullopt instead of a zero.
std::optional<qint64> tokensOf(const QPointer<BalanceCenter> &balance)
{
    return balance ? balance->tokens() : std::nullopt;
}

} // namespace

// The order matters: widgets are stacked as they are created, the refresh calls need every widget
// to exist, and they draw the current state because the connected signals report later changes
// only. Without a store the toolbar, header and table are still built, and the store-driven parts
// stay idle.
AccountsView::AccountsView(AccountsStore *store, BalanceCenter *balance, AccountPrefsStore *prefs,
                           AccountsSheetHooks hooks, Clock *clock, bool scriptedMode, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_balance(balance)
    , m_prefs(prefs)
    , m_hooks(std::move(hooks))
    , m_clock(Clock::required(clock, "AccountsView"))
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("accounts.view"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DSColor::white());
    setPalette(palette);

    auto *column = bareColumn(this, 0);
    column->addWidget(buildToolbar());

    // With no store this stays default constructed, and the pointer tests below skip the layers.
    // Mounting here, between toolbar and header, puts the banner in that place in the column.
    RenewalLayers layers;
    if (m_store)
        layers = mountRenewalLayers(this, *m_store, RenewConfirm::Host::accountsList);
    if (layers.banner)
        mountBanner(column, layers.banner);

    column->addWidget(buildHeader());
    // The line under the column header.
    column->addWidget(makeDivider(DSColor::strokeStrong(), this));
    column->addWidget(buildTable(), 1);
    buildBatchBar();

    // The renewal layers cover everything, the bar included.
    if (layers.confirm)
        layers.confirm->raise();
    if (layers.progress)
        layers.progress->raise();

    buildAlert();
    connectSources();

    refreshSummary();
    refreshTags();
    refreshHeader();
    refreshBar();
    applyColumns();
    // Sheets asked for before the section was built open once it is placed.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            syncSheets();
            refreshAlert();
        },
        Qt::QueuedConnection);
}

// The renewal run's banner, in a padded box that shows while the banner does.
void AccountsView::mountBanner(QVBoxLayout *column, QWidget *banner)
{
    // The box exists for its margins: hiding the banner alone would leave the 8 points of bottom
    // padding in the column, so the box has to hide with it.
    auto *bannerBox = new QWidget(this);
    auto *bannerRow = new QHBoxLayout(bannerBox);
    bannerRow->setContentsMargins(20, 0, 20, 8);
    bannerRow->addWidget(banner);
    banner->setParent(bannerBox);
    column->addWidget(bannerBox);
    // isHidden reads the banner's own flag, whereas isVisible would be false whenever the box is
    // hidden, and the box could then never come back.
    bannerBox->setVisible(!banner->isHidden());
    // The flag is read when the signal arrives, so the banner must already have updated itself for
    // the same change. The box is the connection's context, so the connection ends with it.
    connect(m_store, &AccountsStore::renewRunChanged, bannerBox,
            [bannerBox, banner]() { bannerBox->setVisible(!banner->isHidden()); });
}

QTableView *AccountsView::buildTable()
{
    m_model = new AccountRowsModel(m_store, m_prefs, m_clock, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("accounts.rows"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new AccountRowDelegate(m_model, m_table));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    // Rows and columns are both fixed: the delegate paints to one row height, and the widths come
    // from applyColumns, which keeps them level with the separate header row.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(AccountRowDelegate::kRowHeight);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setShowGrid(false);
    // Qt's own selection is off because ticked accounts are kept in the store, where they are
    // known by account id and not by row.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setAccessibleName(QStringLiteral("账号列表"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    keepScrollBarPaintOnThread(m_table->verticalScrollBar());
    keepScrollBarPaintOnThread(m_table->horizontalScrollBar());
    // Without tracking, Qt reports mouse moves over the viewport only while a button is pressed.
    m_table->setMouseTracking(true);
    connect(m_table, &QAbstractItemView::clicked, this, &AccountsView::onCellClicked);
    // From the keyboard: the arrows move among a row's check box, persona
    // and action, Space and Return press the current one.
    new KeyboardCells(
        m_table,
        [this](const QModelIndex &index) {
            // These are the columns onCellClicked has a case for. A new clickable column must be
            // added in both places, or the keyboard will not reach it. Rows for which the model
            // has no account are skipped.
            const int column = index.column();
            return m_model->accountAt(index.row())
                   && (column == AccountRowsModel::CheckColumn || column == AccountRowsModel::PersonaColumn
                       || column == AccountRowsModel::ActionColumn);
        },
        [this](const QModelIndex &index) { onCellClicked(index); });
    return m_table;
}

// The batch bar and what its buttons do.
void AccountsView::buildBatchBar()
{
    // The bar is a plain child outside the column layout, so it floats over the table. placeBar
    // gives it its geometry and refreshBar decides whether it shows.
    m_bar = new AccountsBatchBar(m_store, this);
    connect(m_bar->borrowButton(), &QAbstractButton::clicked, this, [this]() {
        if (m_store)
            m_store->setShowBatchBorrow(true);
    });
    // Benchmark and preferences keep their open flag in this view, while batch borrowing keeps it
    // in the store. Both ways end in syncSheets, which creates the dialog.
    connect(m_bar->benchmarkButton(), &QAbstractButton::clicked, this, [this]() { setShowBatchBenchmark(true); });
    connect(m_bar->prefsButton(), &QAbstractButton::clicked, this, [this]() { setShowBatchPrefs(true); });
    connect(m_bar->renewButton(), &QAbstractButton::clicked, this, &AccountsView::askBatchRenew);
    connect(m_bar->writeButton(), &QAbstractButton::clicked, this, &AccountsView::writeCopyForSelection);
    connect(m_bar->clearButton(), &QAbstractButton::clicked, this, [this]() {
        if (m_store)
            m_store->clearSelection();
    });
}

// The "提示" alert over the store's error message.
void AccountsView::buildAlert()
{
    // One message box is reused for every error. refreshAlert fills in the text and opens or hides
    // it.
    m_alert = new QMessageBox(this);
    m_alert->setObjectName(QStringLiteral("accounts.alert"));
    m_alert->setWindowTitle(QStringLiteral("提示"));
    m_alert->setText(QStringLiteral("提示"));
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->setWindowModality(Qt::WindowModal);
    QPushButton *ok = m_alert->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("accounts.alert.ok"));
    // Closing the box clears the message in the store, so the same error does not open it again at
    // the next refresh. The test avoids a needless write when the message is already gone.
    connect(m_alert, &QDialog::finished, this, [this]() {
        if (m_store && m_store->errorMsg())
            m_store->setErrorMsg(std::nullopt);
    });
}

// Follows the stores' and the balance's changes.
void AccountsView::connectSources()
{
    // Each signal refreshes just the widgets that depend on it. The constructor calls this once; a
    // second call would double every connection.
    if (m_store) {
        connect(m_store, &AccountsStore::accountsChanged, this, [this]() {
            refreshSummary();
            refreshTags();
            refreshHeader();
            // Unforced, because this signal also follows each narrowing of the list, and most such
            // changes need no new read.
            startPrefsLoad(false);
        });
        connect(m_store, &AccountsStore::tagFilterChanged, this, [this]() {
            refreshTags();
            refreshHeader();
        });
        // The cached ready count is not keyed by subscription status, so it has to be thrown away
        // here and not merely shown again.
        connect(m_store, &AccountsStore::subStatusChanged, this, &AccountsView::recountSummary);
        // The ready cache recognises its list by the address of its data. A new list could land at
        // the same address, so the cache is dropped, and the raised version makes marks and checks
        // made for the old list fail their comparison.
        connect(m_store, &AccountsStore::allAccountsChanged, this, [this]() {
            m_readyOfAll.reset();
            ++m_allVersion;
            recheckPrefsWhole();
        });
        connect(m_store, &AccountsStore::selectionChanged, this, [this]() {
            refreshHeader();
            refreshBar();
        });
        // The alert depends on the run as well, since refreshAlert holds errors back as long as
        // the store has one.
        connect(m_store, &AccountsStore::renewRunChanged, this, [this]() {
            refreshBar();
            refreshAlert();
        });
        connect(m_store, &AccountsStore::errorMsgChanged, this, &AccountsView::refreshAlert);
        // A keyword that came from typing returns here equal to the box's text. Setting it again
        // would move the cursor to the end in the middle of an edit.
        connect(m_store, &AccountsStore::keywordChanged, this, [this]() {
            if (m_search->text() != m_store->keyword())
                m_search->setText(m_store->keyword());
        });
        connect(m_store, &AccountsStore::showAddSheetChanged, this, &AccountsView::syncSheets);
        connect(m_store, &AccountsStore::personaTargetChanged, this, &AccountsView::syncSheets);
        connect(m_store, &AccountsStore::showBatchBorrowChanged, this, &AccountsView::syncSheets);
        connect(m_store, &AccountsStore::manageTargetChanged, this, &AccountsView::syncSheets);
    }
    if (m_prefs) {
        connect(m_prefs, &AccountPrefsStore::factsChanged, this, &AccountsView::recountSummary);
        // Another load may have left accounts of the whole list out.
        connect(m_prefs, &AccountPrefsStore::summariesChanged, this, [this]() {
            // Without the mark there is nothing to withdraw, and while this view's own load runs
            // the accounts count as being read whatever the summaries hold so far.
            if (m_prefsWhole && !m_prefsPending)
                recheckPrefsWhole();
        });
    }
    if (m_balance) {
        // No force is needed for the preferences: the spend revision is part of the load key, so a
        // changed one makes planPrefs find nothing covered.
        connect(m_balance, &BalanceCenter::spendRevisionChanged, this, [this]() {
            startListLoad();
            startPrefsLoad(false);
        });
    }
}

AccountsView::~AccountsView()
{
    // Ended first, because child dialogs are destroyed later, in the QWidget destructor, when this
    // class's members are gone. The handlers from present and the suspended coroutines test their
    // guard before touching a member.
    m_lifetime.end();
    cancelKeyedTasks();
}

AddAccountSheet *AccountsView::addSheet() const
{
    return m_addSheet.data();
}

AccountSheet *AccountsView::accountSheet() const
{
    return m_accountSheet.data();
}

BatchBenchmarkSheet *AccountsView::benchmarkSheet() const
{
    return m_benchmarkSheet.data();
}

QWidget *AccountsView::buildToolbar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(10);
    row->addWidget(makeLabel(QStringLiteral("账号"), 15, QFont::Bold, DSColor::ink(), bar));
    m_summary = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), bar);
    m_summary->setObjectName(QStringLiteral("accounts.summary"));
    row->addWidget(m_summary);
    row->addStretch(1);

    // A rounded field: the frameless edit over a white box outlined in ink at
    // 15 %, the text inset as far as the outline and a 6 point padding.
    auto *searchBox = new RoundedBox(DSColor::white(), 6, bar);
    searchBox->setOutline(DSColor::stroke());
    searchBox->setFixedWidth(180);
    searchBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("accounts.search"));
    m_search->setPlaceholderText(QStringLiteral("搜昵称 / 抖音号"));
    m_search->setFont(designFont(12));
    m_search->setClearButtonEnabled(true);
    m_search->setFrame(false);
    m_search->setTextMargins(7, 2, 7, 2);
    QPalette searchPalette = m_search->palette();
    // The edit's own background is cleared so that the rounded white box behind it shows, corners
    // included.
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(searchPalette);
    searchLine->addWidget(m_search);
    // Filled in before the connections below exist, so restoring an earlier keyword does not write
    // it back to the store.
    if (m_store)
        m_search->setText(m_store->keyword());
    // textEdited fires for user edits and not for setText, so a keyword coming from the store does
    // not go round in a circle.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_store)
            m_store->setKeyword(text);
    });
    // This also fires for setText, but when the store itself emptied the keyword the last test is
    // false and nothing is written back.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The clear button changes the text without an edit.
        if (m_store && text.isEmpty() && !m_store->keyword().isEmpty())
            m_store->setKeyword(text);
    });
    connect(m_search, &QLineEdit::returnPressed, this, &AccountsView::submitSearch);
    row->addWidget(searchBox);

    m_tags = new PopUpPicker(bar);
    m_tags->setObjectName(QStringLiteral("accounts.tag"));
    m_tags->setFixedWidth(130);
    m_tags->setFont(designFont(12));
    // Refilling the box in refreshTags moves the current index too. The flag keeps those moves
    // from being taken for a choice, and an index below 0 means the box has no current item.
    connect(m_tags, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_updatingTags || !m_store || index < 0)
            return;
        // The first entry, for all tags, carries no data, so its QVariant is invalid and the
        // filter becomes nullopt. Any other entry carries its tag.
        const QVariant data = m_tags->itemData(index);
        m_store->setTagFilter(data.isValid() ? std::optional<QString>(data.toString()) : std::nullopt);
    });
    row->addWidget(m_tags);

    LabelButton *add = Buttons::make(QStringLiteral("+ 添加账号"), Buttons::primary({12, QFont::DemiBold, 12, 6}),
                                     QStringLiteral("accounts.add"), bar);
    // The button only raises the flag in the store. The sheet is created when showAddSheetChanged
    // reaches syncSheets.
    connect(add, &QAbstractButton::clicked, this, [this]() {
        if (m_store)
            m_store->setShowAddSheet(true);
    });
    row->addWidget(add);
    return bar;
}

QWidget *AccountsView::buildHeader()
{
    // The table's built-in header is hidden and this row stands in for it, so its cells line up
    // with the columns only through the widths applyColumns sets.
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("accounts.header"));
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(20, 0, 20, 8);
    m_headerRow->setSpacing(10);
    m_checkAll = new SelectAllCheck(m_header);
    connect(m_checkAll, &QAbstractButton::clicked, this, [this]() {
        if (m_store)
            m_store->toggleSelectAllVisible();
    });
    m_headerRow->addWidget(m_checkAll);
    // applyColumns finds these cells by position: 0 is the account, 1 to 5 are the fixed columns
    // in table order, and the last, empty one stands over the action column. Reordering the texts
    // means changing the indexes there.
    for (const QString &text : {QStringLiteral("账号"), QStringLiteral("粉丝"), QStringLiteral("人设(生成时用谁的)"),
                                QStringLiteral("生成偏好 · 形象 / 声音 / 参考"), QStringLiteral("订阅"),
                                QStringLiteral("最近产出"), QString()}) {
        QLabel *cell = makeLabel(text, 11, QFont::Normal, DSColor::inkMuted(), m_header);
        m_headerCells.append(cell);
        m_headerRow->addWidget(cell);
    }
    m_headerRow->addStretch(1);
    return m_header;
}

// Fits the columns to the section's width, lets the account column take the remaining space, and
// sets the header cells to match. It runs at construction, on each change of width and when the
// section is shown.
void AccountsView::applyColumns()
{
    if (!m_table)
        return;
    // The 40 is the header row's left and right margin of 20 each.
    m_colW = ColW::fit(width() - 40);
    // The order must be that of the model's columns from FansColumn on, because the loops below
    // use the index as an offset: 0 is the fans column, 1 the next one.
    const QList<qreal> fixed{m_colW.fans, m_colW.persona, m_colW.prefs, m_colW.sub, m_colW.recent};
    int rest = kCheckCell + kActionCell;
    for (const qreal w : fixed)
        rest += qRound(w) + 10;
    // Falls back to the section's own width while the viewport has none.
    const int viewport = m_table->viewport()->width() > 0 ? m_table->viewport()->width() : width();
    // With a viewport of 1000 and a rest of 700 the account gets 290 and its column 300, so the
    // columns add up to exactly 1000. If the fitted width is larger than what remains, it wins and
    // the table scrolls sideways.
    const int account = std::max(qRound(m_colW.account), viewport - rest - 10);
    m_table->setColumnWidth(AccountRowsModel::CheckColumn, kCheckCell);
    m_table->setColumnWidth(AccountRowsModel::AccountColumn, account + 10);
    for (int i = 0; i < fixed.size(); ++i)
        m_table->setColumnWidth(AccountRowsModel::FansColumn + i, qRound(fixed.at(i)) + 10);
    m_table->setColumnWidth(AccountRowsModel::ActionColumn, kActionCell);
    if (!m_headerCells.isEmpty()) {
        // Header cells go without the extra 10 the table columns have, because here the gap comes
        // from the row's spacing of 10.
        m_headerCells.at(0)->setFixedWidth(account);
        for (int i = 0; i < fixed.size(); ++i)
            m_headerCells.at(1 + i)->setFixedWidth(qRound(fixed.at(i)));
        m_headerCells.last()->setFixedWidth(56);
        // The cells follow the width; what the header asks of the window is
        // its cells at the columns' narrowest, so a window shown wide can be
        // narrowed again (the cells then follow it down).
        const ColW narrow = ColW::fit(0);
        // Adds up the narrowest header: margins of 40, seven gaps of 10 and the action cell's 56
        // make 166, plus the check box and the six narrowest column widths. ColW::fit(0) supplies
        // those widths.
        const QMargins margins = m_headerRow->contentsMargins();
        int least = margins.left() + margins.right() + m_checkAll->sizeHint().width();
        for (const qreal w : {narrow.account, narrow.fans, narrow.persona, narrow.prefs, narrow.sub, narrow.recent})
            least += m_headerRow->spacing() + qRound(w);
        least += m_headerRow->spacing() + m_headerCells.last()->width();
        // An explicit minimum takes precedence over the one the layout would derive from the
        // cells' current fixed widths.
        m_header->setMinimumWidth(least);
    }
}

void AccountsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Column widths depend on the width alone, while the bar hangs from the bottom edge and must
    // be placed on height changes too.
    if (event->size().width() != event->oldSize().width())
        applyColumns();
    placeBar();
}

void AccountsView::placeBar()
{
    if (!m_bar)
        return;
    // Centres the bar 16 above the bottom edge. In a section of 1000 by 700, a bar of 600 by 48
    // goes to x 200 and y 636.
    m_bar->adjustSize();
    const QSize size = m_bar->sizeHint();
    m_bar->setGeometry((width() - size.width()) / 2, height() - 16 - size.height(), size.width(), size.height());
}

// Counts on the calling thread, or takes the cached count when it still fits. refreshSummary calls
// it for short lists, for a count already at hand, or without a store.
QString AccountsView::summaryText() const
{
    if (!m_store)
        return readinessSummaryText(0, 0);
    const QList<TPAccount> &accounts = m_store->accounts();
    const QDateTime now = m_clock->now();
    // QList shares its data between copies, so equal address and equal size mean the same list.
    // This tells an unfiltered list from a filtered one without comparing accounts.
    const bool whole = accounts.constData() == m_store->allAccounts().constData()
        && accounts.size() == m_store->allAccounts().size();
    // The count was made with the current time, so it is reused within the same calendar day and
    // made anew after midnight.
    if (whole && m_readyOfAll && m_readyOfAll->accounts == accounts.constData() && m_readyOfAll->day == now.date())
        return readinessSummaryText(accounts.size(), m_readyOfAll->ready);
    const int ready = readyAccountCount(accounts, m_prefs ? m_prefs->facts() : QHash<quint64, DashboardAccountFacts>(),
                                        m_store->subStatus(), now);
    // A filtered list's count is not kept; it would push out the whole list's count, which is
    // wanted again once the search is emptied.
    if (whole)
        m_readyOfAll = ReadyOfAll{accounts.constData(), now.date(), ready};
    return readinessSummaryText(accounts.size(), ready);
}

void AccountsView::refreshSummary()
{
    // Raised on every path, the immediate ones too, so a worker still counting an earlier list
    // cannot overwrite the newer text.
    const quint64 count = ++m_readyCounts;
    if (!m_store) {
        m_summary->setText(summaryText());
        return;
    }
    const QList<TPAccount> &accounts = m_store->accounts();
    const QDateTime now = m_clock->now();
    const bool whole = accounts.constData() == m_store->allAccounts().constData()
        && accounts.size() == m_store->allAccounts().size();
    const bool counted = whole && m_readyOfAll && m_readyOfAll->accounts == accounts.constData()
        && m_readyOfAll->day == now.date();
    if (counted || accounts.size() <= AccountsStore::filterAtOnce) {
        m_summary->setText(summaryText());
        return;
    }
    // Thousands of accounts looked up in the facts and statuses would hold
    // the window a turn on every keystroke that changes the list.
    spawn(countReadyOnWorker(count, accounts, m_prefs ? m_prefs->facts() : QHash<quint64, DashboardAccountFacts>(),
                             m_store->subStatus(), now, whole),
          "AccountsView.countReady");
}

// The parameters are taken by value because the coroutine goes on after its caller has returned,
// and the store may change its tables meanwhile.
QCoro::Task<void> AccountsView::countReadyOnWorker(quint64 count, QList<TPAccount> accounts,
                                                   QHash<quint64, DashboardAccountFacts> facts,
                                                   QHash<quint64, SubscriptionStatus> statuses, QDateTime now,
                                                   bool whole)
{
    const auto alive = m_lifetime.guard();
    // Size and address are read before the list is moved into the work. The address is later
    // stored and compared, never read through.
    const qsizetype total = accounts.size();
    const TPAccount *data = accounts.constData();
    auto work = [accounts = std::move(accounts), facts = std::move(facts), statuses = std::move(statuses), now]() {
        return readyAccountCount(accounts, facts, statuses, now);
    };
    const int ready = co_await runOnWorker(std::move(work));
    // The guard is tested first, since the comparison after it reads a member of a view that may
    // be gone.
    if (!alive || count != m_readyCounts)
        co_return;
    if (whole)
        m_readyOfAll = ReadyOfAll{data, now.date(), ready};
    m_summary->setText(readinessSummaryText(total, ready));
}

// For changes in facts or subscriptions: the cache remembers only list and day, so without the
// reset refreshSummary would show the old count.
void AccountsView::recountSummary()
{
    m_readyOfAll.reset();
    refreshSummary();
}

void AccountsView::refreshTags()
{
    if (!m_store)
        return;
    QStringList options = m_store->tagOptions();
    // A keystroke usually keeps the tags: the box then stays as it is.
    if (m_shownTags && m_shownTags->first == options && m_shownTags->second == m_store->tagFilter())
        return;
    // Options and filter are remembered together, because a changed filter alone must also move
    // the current entry.
    m_shownTags.emplace(options, m_store->tagFilter());
    // clear, addItem and setCurrentIndex can each emit currentIndexChanged. Without the flag a
    // refill would overwrite the store's filter, for instance with the entry for all tags.
    m_updatingTags = true;
    m_tags->clear();
    m_tags->addItem(QStringLiteral("全部赛道"));
    for (const QString &tag : options)
        m_tags->addItem(tag, tag);
    int current = 0;
    if (const auto &filter = m_store->tagFilter()) {
        // findData gives -1 for a tag that is not listed. With options A and B and the filter C, C
        // is appended as the fourth entry and index 3 becomes current.
        current = m_tags->findData(*filter);
        if (current < 0) {
            // A filter not among the options stays chosen.
            m_tags->addItem(*filter, *filter);
            current = m_tags->count() - 1;
        }
    }
    m_tags->setCurrentIndex(current);
    m_updatingTags = false;
}

void AccountsView::refreshHeader()
{
    if (!m_store)
        return;
    const SelectionState state = m_store->visibleSelectionState();
    // The check box takes 0 for none, 1 for some and 2 for all of the visible accounts. With no
    // visible rows it is disabled, as there is nothing to toggle.
    m_checkAll->setState(state == SelectionState::none ? 0 : state == SelectionState::some ? 1 : 2);
    m_checkAll->setEnabled(!m_store->visiblePositions().isEmpty());
}

void AccountsView::refreshBar()
{
    if (!m_store)
        return;
    const bool shown = !m_store->selection().isEmpty();
    // Refreshed before it is placed, because placeBar works from the size hint of the bar's
    // current content.
    m_bar->refresh();
    m_bar->setVisible(shown);
    if (shown) {
        placeBar();
        m_bar->raise();
        // findChildren returns its own list, so raising a child, which reorders the children, does
        // not disturb the loop, and overlays keep their order among themselves. inherits compares
        // the class name as text, so renaming that class would quietly end the match.
        for (QWidget *layer : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // Overlays stay on top of the bar.
            if (layer->inherits("DimmedOverlay"))
                layer->raise();
        }
    }
}

void AccountsView::refreshAlert()
{
    if (!m_store)
        return;
    // A run counts here even when it is finished: the error waits until the store has dropped the
    // run.
    const bool shown = m_store->errorMsg().has_value() && !m_store->renewRun().has_value();
    if (shown) {
        // The text is replaced even when the box is already open, so a second error takes the
        // first one's place. open returns at once and does not block as exec would.
        m_alert->setText(*m_store->errorMsg());
        if (!m_alert->isVisible())
            m_alert->open();
    } else if (m_alert->isVisible()) {
        // hide does not emit finished, so the message stays in the store and the alert can return
        // after the run.
        m_alert->hide();
    }
}

// Serves both mouse clicks and KeyboardCells. Columns without a case do nothing.
void AccountsView::onCellClicked(const QModelIndex &index)
{
    const TPAccount *row = m_model->accountAt(index.row());
    if (!row || !m_store)
        return;
    // Copied, because the calls below change the store and their signals may alter the list the
    // pointer leads into.
    const TPAccount account = *row;
    switch (index.column()) {
    case AccountRowsModel::CheckColumn:
        m_store->toggleSelection(account.id);
        break;
    case AccountRowsModel::PersonaColumn:
        m_store->setPersonaTarget(account);
        break;
    case AccountRowsModel::ActionColumn:
        // The action cell has two meanings: for a row to be renewed it asks for the renewal,
        // unless one is already under way there, and for the others it opens the account's sheet
        // through the manage target.
        if (m_model->actionOf(account.id) == AccountRowsModel::Action::renew) {
            if (!m_model->isRenewing(account.id))
                RenewalEngine::of(*m_store).askRenew(RenewConfirm::Scope::row, {account.id}, tokensOf(m_balance));
        } else {
            m_store->setManageTarget(account);
        }
        break;
    default:
        break;
    }
}

void AccountsView::writeCopyForSelection()
{
    if (!m_store)
        return;
    // The selection itself has no order, so the ids are put in the order of the list before they
    // are handed on.
    const QList<quint64> ids = selectedIdsInListOrder(m_store->accounts(), m_store->selection());
    // The ids are sent only if something is connected to the batch signal. Otherwise the plain
    // signal goes out, without the selection.
    if (isSignalConnected(QMetaMethod::fromSignal(&AccountsView::writeCopyBatchRequested)))
        Q_EMIT writeCopyBatchRequested(ids);
    else
        Q_EMIT writeCopyRequested();
}

void AccountsView::askBatchRenew()
{
    if (!m_store)
        return;
    // A finished run still held by the store does not block a new batch; one in progress does.
    if (m_store->renewRun() && !m_store->renewRun()->finished)
        return;
    const QList<quint64> ids = m_store->selection().values();
    RenewalEngine::of(*m_store).askRenew(RenewConfirm::Scope::batch, ids, tokensOf(m_balance));
}

void AccountsView::submitSearch()
{
    if (!m_store)
        return;
    // No text is passed along, since each edit has already been written to the store's keyword.
    // Return just stops the waiting search and loads now.
    m_store->cancelSearch();
    spawn(m_store->load(), "AccountsView.search");
}

void AccountsView::setShowBatchPrefs(bool shown)
{
    // Closing the sheet calls this setter again through present. The comparison ends that circle
    // once the flag is down.
    if (m_showBatchPrefs == shown)
        return;
    m_showBatchPrefs = shown;
    syncSheets();
}

void AccountsView::setShowBatchBenchmark(bool shown)
{
    if (m_showBatchBenchmark == shown)
        return;
    m_showBatchBenchmark = shown;
    syncSheets();
}

void AccountsView::setPrefsTarget(std::optional<PrefsTarget> target)
{
    // Always followed by syncSheets, even for an equal target. While a preferences sheet is open a
    // new target does not replace it, and closing that sheet clears the target.
    m_prefsTarget = std::move(target);
    syncSheets();
}

// Ties a dialog to the slot that marks it open and to onClosed, which switches its trigger off.
// The slot must be a member of this view, because its address is kept in the handlers.
void AccountsView::present(QPointer<QDialog> &slot, QDialog *dialog, std::function<void()> onClosed)
{
    // No dialog counts as closed at once. Otherwise the trigger would stay on with nothing shown,
    // and asking again would change nothing.
    if (!dialog) {
        onClosed();
        return;
    }
    slot = dialog;
    // Told once, whichever comes first: the dialog finishing or going away.
    auto told = std::make_shared<bool>(false);
    QPointer<QDialog> *slotPtr = &slot;
    // Sheets that go with the section leave their triggers as they are.
    const Lifetime::Guard alive = m_lifetime.guard();
    connect(dialog, &QDialog::finished, this, [slotPtr, dialog, told, onClosed, alive]() {
        if (*told || !alive)
            return;
        *told = true;
        // Emptied before onClosed, which switches the trigger off and so can lead back into
        // syncSheets. With the slot still filled, dismiss would reject the dialog that is just
        // finishing.
        if (*slotPtr == dialog)
            *slotPtr = nullptr;
        onClosed();
    });
    // A dialog deleted without finishing still holds its slot (nothing
    // else replaces an unfinished one); the slot lets go without reading it.
    connect(dialog, &QObject::destroyed, this, [slotPtr, told, onClosed, alive]() {
        if (*told || !alive)
            return;
        *told = true;
        slotPtr->clear();
        onClosed();
    });
}

void AccountsView::dismiss(QPointer<QDialog> &slot)
{
    // reject emits finished, so the slot is released and the trigger cleared by the handler from
    // present, just as when the user closes the dialog.
    if (slot)
        slot->reject();
}

// Compares each trigger with its slot: trigger on and slot empty opens a dialog, trigger off
// dismisses one, and trigger on with a filled slot leaves the open dialog alone. Repeated calls
// therefore do no harm, which matters because closing handlers can lead back here.
void AccountsView::syncSheets()
{
    if (!m_store)
        return;
    const std::shared_ptr<VideoService> video = m_prefs ? m_prefs->video() : nullptr;
    // The handlers below can run after the stores are gone, so they hold guarded pointers and test
    // them.
    QPointer<AccountsStore> store = m_store;
    QPointer<AccountPrefsStore> prefs = m_prefs;

    if (m_store->showAddSheet() && !m_addDialog) {
        auto *sheet = new AddAccountSheet(m_store, m_clock, m_scriptedMode, {}, addAccountKeyword(), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_addSheet = sheet;
        present(m_addDialog, sheet, [store]() {
            if (store)
                store->setShowAddSheet(false);
        });
        // Opened only after present has connected its handlers, so no finish can be missed.
        sheet->open();
    } else if (!m_store->showAddSheet()) {
        dismiss(m_addDialog);
    }

    if (m_store->personaTarget() && !m_personaSheet) {
        // For dialogs made by a hook nothing here calls open or sets deletion on close; both are
        // left to the hook. A missing hook gives null, and present then clears the target at once.
        QDialog *sheet = m_hooks.openPersona ? m_hooks.openPersona(this, m_store, *m_store->personaTarget()) : nullptr;
        present(m_personaSheet, sheet, [store]() {
            if (store)
                store->setPersonaTarget(std::nullopt);
        });
    } else if (!m_store->personaTarget()) {
        dismiss(m_personaSheet);
    }

    if (m_store->showBatchBorrow() && !m_borrowSheet) {
        QDialog *sheet = m_hooks.openBatchBorrow ? m_hooks.openBatchBorrow(this, m_store) : nullptr;
        present(m_borrowSheet, sheet, [store]() {
            if (store)
                store->setShowBatchBorrow(false);
        });
    } else if (!m_store->showBatchBorrow()) {
        dismiss(m_borrowSheet);
    }

    if (m_prefsTarget && !m_prefsSheet) {
        // The id is copied because the target is cleared when the sheet closes, while the saved
        // callback may still be called.
        const quint64 id = m_prefsTarget->account.id;
        QDialog *sheet = m_hooks.openPrefs ? m_hooks.openPrefs(this, m_prefsTarget->account, m_prefsTarget->hint, video,
                                                               [prefs, id]() {
                                                                   if (prefs)
                                                                       spawn(prefs->refreshAccount(id),
                                                                             "AccountsView.prefsSaved");
                                                               })
                                           : nullptr;
        present(m_prefsSheet, sheet, [this]() { setPrefsTarget(std::nullopt); });
    } else if (!m_prefsTarget) {
        dismiss(m_prefsSheet);
    }

    if (m_store->manageTarget() && !m_accountDialog) {
        // A copy again: clearing the manage target in the store must not pull the account away
        // from the sheet being built.
        const TPAccount target = *m_store->manageTarget();
        const quint64 id = target.id;
        auto *sheet =
            new AccountSheet(m_store, target, video, AccountSheet::Tab::overview, m_hooks, m_balance, m_clock,
                             m_scriptedMode, this);
        // Saving in this sheet refreshes the one account. The batch sheet further down reloads the
        // preferences of the whole shown list, as many may have changed.
        connect(sheet, &AccountSheet::prefsSaved, this, [prefs, id]() {
            if (prefs)
                spawn(prefs->refreshAccount(id), "AccountsView.sheetPrefsSaved");
        });
        connect(sheet, &AccountSheet::writeCopyRequested, this, &AccountsView::writeCopyRequested);
        connect(sheet, &AccountSheet::outputsRequested, this, &AccountsView::outputsRequested);
        connect(sheet, &AccountSheet::avatarAssetsRequested, this, &AccountsView::assetsRequested);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_accountSheet = sheet;
        present(m_accountDialog, sheet, [store]() {
            if (store)
                store->setManageTarget(std::nullopt);
        });
        sheet->open();
    } else if (!m_store->manageTarget()) {
        dismiss(m_accountDialog);
    }

    if (m_showBatchPrefs && !m_batchPrefsSheet) {
        QDialog *sheet = m_hooks.openBatchPrefs ? m_hooks.openBatchPrefs(this, m_store, video,
                                                                         [prefs, store]() {
                                                                             if (prefs && store)
                                                                                 spawn(prefs->load(store->accounts()),
                                                                                       "AccountsView.batchPrefsDone");
                                                                         })
                                                : nullptr;
        present(m_batchPrefsSheet, sheet, [this]() { setShowBatchPrefs(false); });
    } else if (!m_showBatchPrefs) {
        dismiss(m_batchPrefsSheet);
    }

    if (m_showBatchBenchmark && !m_benchmarkDialog) {
        auto *sheet = new BatchBenchmarkSheet(m_store, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_benchmarkSheet = sheet;
        present(m_benchmarkDialog, sheet, [this]() { setShowBatchBenchmark(false); });
        sheet->open();
    } else if (!m_showBatchBenchmark) {
        dismiss(m_benchmarkDialog);
    }
}

// ---- keyed loads ----

void AccountsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Widths and bar are set again because the sizes known at construction need not be those the
    // section is shown with.
    applyColumns();
    placeBar();
    startListLoad();
    // Forced, so showing the section goes to the preference store even when the accounts appear
    // covered.
    startPrefsLoad(true);
}

void AccountsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden, the section starts no loads, and showing it begins again from an empty key.
    cancelKeyedTasks();
}

void AccountsView::cancelKeyedTasks()
{
    if (m_listTask)
        m_listTask->cancel();
    m_listTask.reset();
    if (m_prefsTask)
        m_prefsTask->cancel();
    m_prefsTask.reset();
    // With the key forgotten nothing counts as covered any more, so the next check leads to a
    // load.
    m_prefsKey.reset();
    m_prefsWhole.reset();
    // Cleared here because a cancelled runPrefsLoad returns without touching the flag.
    m_prefsPending = false;
    // A check still out comes to nothing.
    ++m_prefsChecks;
    ++m_wholeChecks;
    m_prefsForced = false;
}

void AccountsView::startListLoad()
{
    if (!isVisible() || !m_store)
        return;
    // Only the latest request counts, so the previous token is cancelled before a new one takes
    // its place.
    if (m_listTask)
        m_listTask->cancel();
    CancelToken token;
    m_listTask = token;
    // Without a balance object the revision is 0 here and in startPrefsLoad.
    spawn(runListLoad(m_balance ? m_balance->spendRevision() : 0, token), "AccountsView.listLoad");
}

QCoro::Task<void> AccountsView::runListLoad(int spendRevision, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    QPointer<AccountsStore> store = m_store;
    // The token is looked at once, before the reload begins. A later cancel does not stop a reload
    // under way.
    if (!store || token.isCancelled())
        co_return;
    co_await store->reloadIfSpent(spendRevision);
}

// Decides whether the shown accounts' preferences need a read, in two stages: a cheap comparison
// here, then a check of each account on a worker. A forced request is remembered until a check
// acts on it, so a newer unforced check that replaces it still loads.
void AccountsView::startPrefsLoad(bool force)
{
    if (!isVisible() || !m_store || !m_prefs)
        return;
    const int revision = m_balance ? m_balance->spendRevision() : 0;
    // Typing in the search box narrows the list to accounts whose
    // preferences are read or being read: no new read per keystroke, and
    // when the whole list's are, not even a check (nor when the box is
    // emptied and the whole list is shown again).
    const QList<TPAccount> &shown = m_store->accounts();
    const QList<TPAccount> &all = m_store->allAccounts();
    // True when each shown account surely belongs to the whole list, either filtered from it or
    // the very same shared data. Only then does the mark for the whole list say anything about the
    // shown one.
    const bool ofAll = m_store->accountsFilteredFromAll()
        || (shown.constData() == all.constData() && shown.size() == all.size());
    if (!force && !m_prefsForced && ofAll && m_prefsWhole == WholeList{m_allVersion, revision})
        return;
    // Each account is looked at on a worker thread; the newest check acts.
    m_prefsForced = m_prefsForced || force;
    PrefsCheck job = prefsCheck(shown);
    job.spendRevision = revision;
    // The list version goes along by value, so that the result can tell whether the whole list was
    // replaced in the meantime.
    spawn(checkPrefsOnWorker(++m_prefsChecks, std::move(job), m_allVersion), "AccountsView.prefsCheck");
}

// Gathers what the worker needs, so that it never reads the view or the stores. The lists and
// tables are shared copies and cheap to take.
AccountsView::PrefsCheck AccountsView::prefsCheck(const QList<TPAccount> &shown) const
{
    PrefsCheck job;
    job.shown = shown;
    job.all = m_store ? m_store->allAccounts() : QList<TPAccount>();
    job.last = m_prefsKey;
    job.pending = m_prefsPending;
    // During a load the question is which ids it reads; otherwise it is which ones the preference
    // store has read or failed to read.
    if (m_prefsPending) {
        job.pendingIds = m_prefsIds;
    } else if (m_prefs) {
        job.read = m_prefs->summaries();
        job.failed = m_prefs->failed();
    }
    return job;
}

// Works on its argument alone, as it runs off the main thread. It says whether a load is needed,
// which ids it would read and whether they make up the whole list.
AccountsView::PrefsPlan AccountsView::planPrefs(PrefsCheck check)
{
    PrefsPlan plan;
    plan.key = AccountPrefsStore::keyOf(check.shown, check.spendRevision);
    const QList<quint64> &ids = plan.key.ids;
    const QList<TPAccount> &all = check.all;
    // Whole means the same ids in the same order. An empty list never counts as whole.
    plan.whole = !all.isEmpty() && ids.size() == all.size()
        && std::equal(ids.cbegin(), ids.cend(), all.cbegin(),
                      [](quint64 id, const TPAccount &account) { return id == account.id; });
    // With no earlier load, or one at another spend revision, neither branch runs and nothing is
    // marked covered.
    if (check.last && check.last->spendRevision == plan.key.spendRevision) {
        if (check.pending) {
            // The same list as the load that runs (a search emptied again),
            // or accounts among those it reads.
            plan.covered = check.last->ids == ids
                || std::all_of(ids.cbegin(), ids.cend(), [&](quint64 id) { return check.pendingIds.contains(id); });
        } else {
            // Failed accounts count as covered, so they are not read again on every keystroke. An
            // empty list is covered too, since all_of holds for no elements.
            plan.covered = std::all_of(ids.cbegin(), ids.cend(), [&](quint64 id) {
                return check.read.contains(id) || check.failed.contains(id);
            });
        }
    }
    // Wanted when a load starts, also one the section's showing asks for
    // although the accounts are covered.
    plan.ids = QSet<quint64>(ids.cbegin(), ids.cend());
    // What was looked at is let go here, not on the main thread (where the
    // preference store's next change of a shared table would copy it).
    check = PrefsCheck();
    return plan;
}

// Acts on the newest check: if the accounts are not covered, or the load was forced, it records
// the new key and replaces the running load.
QCoro::Task<void> AccountsView::checkPrefsOnWorker(quint64 check, PrefsCheck job, quint64 allVersion)
{
    const auto alive = m_lifetime.guard();
    auto work = [job = std::move(job)]() mutable { return planPrefs(std::move(job)); };
    PrefsPlan plan = co_await runOnWorker(std::move(work));
    // A newer list, spend or check, or the section hidden, drops it.
    if (!alive || check != m_prefsChecks)
        co_return;
    // Taken and cleared only past the test above, so a dropped check leaves the request to the one
    // that replaced it.
    const bool force = std::exchange(m_prefsForced, false);
    if (!force && plan.covered)
        co_return;
    // Copied, because the plan's key is moved into the load at the end.
    m_prefsKey = plan.key;
    // A check of the whole list still under way was made against the old key, so its answer must
    // no longer set the mark.
    ++m_wholeChecks;
    m_prefsWhole.reset();
    if (plan.whole && allVersion == m_allVersion)
        m_prefsWhole = WholeList{m_allVersion, int(plan.key.spendRevision)};
    m_prefsIds = std::move(plan.ids);
    m_prefsPending = true;
    // Cancelled before the new load starts, so the old one cannot clear the pending flag that now
    // belongs to its successor.
    if (m_prefsTask)
        m_prefsTask->cancel();
    CancelToken token;
    m_prefsTask = token;
    spawn(runPrefsLoad(std::move(plan.key), token), "AccountsView.prefsLoad");
}

QCoro::Task<void> AccountsView::runPrefsLoad(AccountPrefsStore::LoadKey key, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    QPointer<AccountPrefsStore> prefs = m_prefs;
    if (!prefs || token.isCancelled())
        co_return;
    co_await prefs->loadIfNeeded(std::move(key));
    // A cancelled load leaves the flag alone: either a newer load has set it for itself or
    // cancelKeyedTasks has already cleared it.
    if (!alive || token.isCancelled())
        co_return;
    m_prefsPending = false;
}

void AccountsView::recheckPrefsWhole()
{
    // The mark goes first and is set again only when proven. In between, startPrefsLoad cannot
    // take its shortcut and does a full check, which costs time but skips no account.
    m_prefsWhole.reset();
    ++m_wholeChecks;
    // Without an earlier load, or with an empty list, there is nothing to prove.
    if (!m_store || !m_prefsKey || m_store->allAccounts().isEmpty())
        return;
    PrefsCheck job = prefsCheck(m_store->allAccounts());
    // Uses the revision of the last load, not the current one, because the question is whether
    // that load still accounts for the whole list.
    job.spendRevision = m_prefsKey->spendRevision;
    spawn(checkWholeOnWorker(m_wholeChecks, std::move(job), m_allVersion), "AccountsView.wholeCheck");
}

// Can only restore the mark; it never starts a load. If the answer is no, the next startPrefsLoad
// looks at the accounts itself.
QCoro::Task<void> AccountsView::checkWholeOnWorker(quint64 check, PrefsCheck job, quint64 allVersion)
{
    const auto alive = m_lifetime.guard();
    auto work = [job = std::move(job)]() mutable { return planPrefs(std::move(job)); };
    // The plan was made from the whole list, so a key equal to the last load's shows that load was
    // for the whole list.
    const PrefsPlan plan = co_await runOnWorker(std::move(work));
    // A newer key, list or change of the preference store drops it.
    if (!alive || check != m_wholeChecks || allVersion != m_allVersion || !m_prefsKey)
        co_return;
    // The key of the last load is the whole list's, and its preferences are
    // read or being read.
    if (plan.covered && plan.key == *m_prefsKey)
        m_prefsWhole = WholeList{m_allVersion, int(m_prefsKey->spendRevision)};
}
