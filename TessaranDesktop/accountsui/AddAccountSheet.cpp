/*
 * Lets the user add accounts by picking search results or by pasting handles that are looked up
 * one by one. Both tabs feed toSend(), which filters the current tab's list by the store's state
 * for each user; startSubmit() hands that list to the store as a run, and the run's signals bring
 * the outcome back. An add whose answer was lost shows as a notice and can be released after a
 * question; its user is then held out until picked again. Row and notice refreshes come before
 * refresh(), which sets the rest and fits the height. The lookups are coroutines that check the
 * sheet's lifetime, and a serial or a token, before they touch its state.
 */
#include "accountsui/AddAccountSheet.h"

#include "accounts/AccountsService.h"
#include "accounts/AccountsStore.h"
#include "accountsui/AccountsTexts.h"
#include "accountsui/AccountsWidgets.h"
#include "client/APIError.h"
#include "ui/AccountAvatarView.h"
#include "ui/AgainConfirmLayer.h"
#include "ui/BareLayout.h"
#include "ui/BoundedScrollArea.h"
#include "ui/CancelButton.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Buttons.h"
#include "ui/ClearLayout.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "ui/RowName.h"
#include "ui/SegmentedControl.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "persona/PersonaWidgets.h"
#include "ui/Sheet.h"
#include "ui/WrappedLabel.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyleHints>
#include <QVBoxLayout>

using namespace AccountsWidgets;
using AddState = AccountsStore::AddState;

namespace {

// The most a list of the sheet (results, pasted lines' users) shows before
// it scrolls.
constexpr int kListHeight = 220;

QScrollArea *boundedScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new BoundedScrollArea(kListHeight, content, parent);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return scroll;
}

// The confirm and cancel buttons share the row one to two.
class ButtonRow final : public QWidget
{
public:
    ButtonRow(QWidget *cancel, QWidget *confirm, QWidget *parent)
        : QWidget(parent)
        , m_cancel(cancel)
        , m_confirm(confirm)
    {
        // The buttons may come without a parent, as the confirm button does; from here on the row
        // owns them.
        cancel->setParent(this);
        confirm->setParent(this);
        setFixedHeight(40);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        const int w = event->size().width();
        // The gap of 9 comes off first, then a third goes to cancel: at width 309 cancel gets 100
        // and confirm starts at 109 with 200. The max keeps the widths from going negative while
        // the row is narrower than the gap.
        const int cancel = std::max(0, (w - 9) / 3);
        m_cancel->setGeometry(0, 0, cancel, 40);
        m_confirm->setGeometry(cancel + 9, 0, std::max(0, w - cancel - 9), 40);
    }

private:
    QWidget *m_cancel;
    QWidget *m_confirm;
};

// Matches the users with this id.
auto withId(const QString &userId)
{
    // The id is captured by value, so the predicate does not depend on the string it was made
    // from.
    return [userId](const SearchedUser &u) { return u.userId == userId; };
}

// Where the user stands for an add (free without a store).
AddState addState(const AccountsStore *store, const SearchedUser &user)
{
    return store ? store->addState(user) : AddState::free;
}

} // namespace

std::optional<QString> addAccountKeyword()
{
    return launchArgumentValue(QStringLiteral("-uiTestAddAccountKeyword"));
}

AddAccountSheet::AddAccountSheet(AccountsStore *store, Clock *clock, bool scriptedMode, QList<SearchedUser> results,
                                 std::optional<QString> keyword, QWidget *parent)
    : Sheet(parent)
    , m_store(store)
    , m_clock(Clock::required(clock, "AddAccountSheet"))
    , m_scriptedMode(scriptedMode)
    , m_results(std::move(results))
{
    Sheet::prepare(this, QStringLiteral("addsheet"), QStringLiteral("添加账号"), kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(makeLabel(QStringLiteral("添加账号"), 15, QFont::Bold, DSColor::ink(), this));
    m_note = makeLabel(QStringLiteral("批量粘贴 · 铺矩阵用"), 11, QFont::Normal, DSColor::inkMuted(), this);
    header->addWidget(m_note);
    header->addStretch(1);
    QAbstractButton *close = roundCloseButton(QStringLiteral("addsheet.close"), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    m_tabs = new SegmentedControl(this);
    m_tabs->setFont(designFont(12, QFont::Medium));
    m_tabs->setFixedWidth(220);
    m_tabs->addSegment(QStringLiteral("搜索添加"), int(Tab::search), QStringLiteral("addsheet.tab.search"));
    m_tabs->addSegment(QStringLiteral("批量粘贴"), int(Tab::batch), QStringLiteral("addsheet.tab.batch"));
    connect(m_tabs, &SegmentedControl::chosen, this, [this](int tab) { setTab(Tab(tab)); });
    column->addWidget(m_tabs);

    // What lies between the tabs and the buttons scrolls where the screen
    // has no room for all of it: the buttons stay in sight.
    auto *bodyBox = new QWidget();
    auto *body = bareColumn(bodyBox, 14);
    body->addWidget(buildSearchPage(keyword, bodyBox));
    body->addWidget(buildBatchPage(bodyBox));
    m_unknownBox = new QWidget(bodyBox);
    m_unknownBox->setObjectName(QStringLiteral("addsheet.unknown"));
    m_unknownLayout = bareColumn(m_unknownBox, 8);
    body->addWidget(m_unknownBox);
    body->addWidget(makePriceBox(bodyBox));
    // The body has no height limit of its own, unlike the two lists inside it, which stop at
    // kListHeight.
    m_body = new BoundedScrollArea(QWIDGETSIZE_MAX, bodyBox, this);
    m_body->setObjectName(QStringLiteral("addsheet.body"));
    m_body->setMinimumHeight(kBodyMinimumHeight);
    column->addWidget(m_body);

    LabelButton *cancel = cancelButtonLabel();
    cancel->setObjectName(QStringLiteral("addsheet.cancel"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // Made without a title: refresh() sets the title, the look and whether it is enabled, each
    // time the sheet's state changes.
    m_confirm = Buttons::make(QString(), actionLook(true), QStringLiteral("addsheet.confirm"), nullptr);
    connect(m_confirm, &QAbstractButton::clicked, this, [this]() {
        if (!tooSoonAfterRelease())
            startSubmit();
    });
    column->addWidget(new ButtonRow(cancel, m_confirm, this));

    m_error = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("addsheet.error"));
    column->addWidget(m_error);

    // Where the platform places the sheet, it keeps the height it opens with
    // (see Sheet): it opens with room for a full list of results.
    if (Sheet::placedByPlatform()) {
        setKeepsShownHeight(true);
        m_resultsArea->setMinimumHeight(kListHeight);
    }

    if (m_store) {
        connect(m_store, &AccountsStore::allAccountsChanged, this, &AddAccountSheet::refreshResults);
        // This sheet's run: an added user leaves the picks and the lines.
        connect(m_store, &AccountsStore::addRunAdded, this, [this](quint64 run, const SearchedUser &user) {
            // m_run is empty while no run of this sheet is under way, and an empty optional
            // differs from every id. Signals of another sheet's run, or of one already ended,
            // therefore stop here.
            if (run != m_run)
                return;
            m_picked.removeIf(withId(user.userId));
            m_resolved.removeIf(withId(user.userId));
            refreshResults();
            refreshResolved();
        });
        connect(m_store, &AccountsStore::addRunEnded, this, [this](quint64 run, const AccountsStore::AddResult &result) {
            if (run != m_run)
                return;
            // Cleared whichever way the run ended, since startSubmit() refuses to start while an
            // id is kept.
            m_run.reset();
            const SearchedUser &user = result.user;
            switch (result.kind) {
            case AccountsStore::AddResult::Kind::added:
                accept();
                break;
            case AccountsStore::AddResult::Kind::refused:
                m_errorMsg = result.message;
                // A refusal is not tied to a lost user. With the id left in place, the
                // unknownAddsChanged handler below could clear this message once that older add is
                // settled.
                m_errorLostUserId.reset();
                break;
            case AccountsStore::AddResult::Kind::lost:
                // The notice tells of the account; the line only of the rest
                // of the run.
                if (result.unsent >= 1) {
                    m_errorMsg = lostAddStopText(user, result.unsent);
                    m_errorLostUserId = user.userId;
                }
                // The lost user leaves the picks and any earlier hold. Should this add be released
                // later, releaseAgain() puts a new hold on the user.
                m_picked.removeIf(withId(user.userId));
                m_heldOut.remove(user.userId);
                break;
            }
            refreshAll();
        });
        connect(m_store, &AccountsStore::unknownAddsChanged, this, [this]() {
            // The error line about a lost answer goes once it is settled or
            // released: the row and the notices say the rest.
            if (m_errorLostUserId && !(m_store && m_store->unknownAdd(*m_errorLostUserId))) {
                m_errorLostUserId.reset();
                m_errorMsg.reset();
            }
            refreshAll();
        });
    }
    // The first fill: it makes the rows for the results handed to the constructor and gives the
    // confirm button its title.
    refreshAll();
}

bool AddAccountSheet::event(QEvent *event)
{
    const bool handled = Sheet::event(event);
    // Where the compositor placed the sheet, it keeps the height it opened
    // with (see Sheet).
    if (event->type() == QEvent::LayoutRequest && isVisible() && !(keepsShownHeight() && placedByPlatform())) {
        // Grows the sheet but does not shrink it: at height 400 a wanted 520 is applied, a wanted
        // 350 is ignored. adjustSize() in refresh() holds a window to two thirds of the screen;
        // this step can take it on up to maximumHeight().
        const int wanted = std::min(sizeHint().height(), maximumHeight());
        if (wanted > height())
            resize(width(), wanted);
    }
    return handled;
}

// The search tab: the keyword line and the results.
QWidget *AddAccountSheet::buildSearchPage(const std::optional<QString> &keyword, QWidget *parent)
{
    m_searchPage = new QWidget(parent);
    auto *searchCol = bareColumn(m_searchPage, 10);
    auto *searchRow = new QHBoxLayout();
    searchRow->setSpacing(8);
    m_input = new QLineEdit(m_searchPage);
    m_input->setObjectName(QStringLiteral("addsheet.input"));
    m_input->setPlaceholderText(QStringLiteral("搜昵称 / 抖音号"));
    m_input->setFont(designFont(12));
    // Filling in the keyword starts no search: only Return or the search button calls runSearch().
    m_input->setText(keyword.value_or(QString()));
    connect(m_input, &QLineEdit::returnPressed, this, &AddAccountSheet::runSearch);
    searchRow->addWidget(m_input, 1);
    LabelButton *searchButton = Buttons::make(QStringLiteral("搜索"), Buttons::text(DSColor::brand(), 12, QFont::DemiBold),
                                              QStringLiteral("addsheet.search"), m_searchPage);
    connect(searchButton, &QAbstractButton::clicked, this, &AddAccountSheet::runSearch);
    searchRow->addWidget(searchButton);
    m_searchBusy = makeLabel(QStringLiteral("…"), 12, QFont::Normal, DSColor::inkMuted(), m_searchPage);
    m_searchBusy->setObjectName(QStringLiteral("addsheet.searching"));
    searchRow->addWidget(m_searchBusy);
    searchCol->addLayout(searchRow);
    m_resultsBox = new QWidget();
    // makeResultRows() casts this layout back to QVBoxLayout, so it has to stay a column. The same
    // holds for m_resolvedBox and makeResolvedRows().
    bareColumn(m_resultsBox, 0);
    m_resultsArea = boundedScroll(m_resultsBox, m_searchPage);
    m_resultsArea->setObjectName(QStringLiteral("addsheet.results"));
    searchCol->addWidget(m_resultsArea);
    return m_searchPage;
}

// The batch tab: the pasted handles and what they resolved to.
QWidget *AddAccountSheet::buildBatchPage(QWidget *parent)
{
    m_batchPage = new QWidget(parent);
    auto *batchCol = bareColumn(m_batchPage, 10);
    m_paste = new QPlainTextEdit(m_batchPage);
    m_paste->setObjectName(QStringLiteral("addsheet.paste"));
    m_paste->setAccessibleName(QStringLiteral("批量粘贴"));
    m_paste->setFont(designFont(12));
    m_paste->setFixedHeight(108);
    // Fires on each edit, also while typing; pasteChanged() and the pause in resolveAfterPause()
    // keep that from becoming a lookup per keystroke.
    connect(m_paste, &QPlainTextEdit::textChanged, this, &AddAccountSheet::pasteChanged);
    batchCol->addWidget(m_paste);
    auto *statusRow = new QHBoxLayout();
    m_batchStatus = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), m_batchPage);
    m_batchStatus->setObjectName(QStringLiteral("addsheet.batch.status"));
    statusRow->addWidget(m_batchStatus);
    statusRow->addStretch(1);
    m_resolveBusy = makeLabel(QStringLiteral("…"), 12, QFont::Normal, DSColor::inkMuted(), m_batchPage);
    statusRow->addWidget(m_resolveBusy);
    batchCol->addLayout(statusRow);
    m_resolvedBox = new QWidget();
    bareColumn(m_resolvedBox, 6);
    m_resolvedArea = boundedScroll(m_resolvedBox, m_batchPage);
    m_resolvedArea->setObjectName(QStringLiteral("addsheet.resolved"));
    batchCol->addWidget(m_resolvedArea);
    return m_batchPage;
}

// The subscription price and what adding means.
QWidget *AddAccountSheet::makePriceBox(QWidget *parent)
{
    auto *price = new RoundedBox(DSColor::field(), 10, parent);
    auto *priceCol = new QVBoxLayout(price);
    priceCol->setContentsMargins(12, 12, 12, 12);
    priceCol->setSpacing(6);
    auto *priceRow = new QHBoxLayout();
    priceRow->addWidget(makeLabel(QStringLiteral("账号订阅"), 12, QFont::DemiBold, DSColor::ink(), price));
    priceRow->addStretch(1);
    // The price is fixed text here and is not read from the store.
    priceRow->addWidget(makeLabel(QStringLiteral("580 词元 / 月 / 号"), 12, QFont::Bold, DSColor::brand(), price));
    priceCol->addLayout(priceRow);
    priceCol->addWidget(makeWrappedLabel(QStringLiteral("添加即开通并自动分析(通常几分钟出人设)· 0 视频的新号会提示先借人设 · "
                                                        "到期不续费只是暂停生成,数据不删"),
                                         11, QFont::Normal, DSColor::inkMuted(), price));
    return price;
}

AddAccountSheet::~AddAccountSheet()
{
    // Coroutines may still be suspended when the sheet goes. Ending the lifetime turns their
    // guards false, so they return before touching a member.
    m_lifetime.end();
}

QString AddAccountSheet::searchText() const
{
    return m_input->text();
}

void AddAccountSheet::setTab(Tab tab)
{
    m_tab = tab;
    // No list is cleared on a switch: picks and resolved lines both wait for their tab to return,
    // and toSend() reads only the list of the tab in front.
    refresh();
}

bool AddAccountSheet::isAlreadyAdded(const SearchedUser &user) const
{
    // True only for an account the store counts as added. The unknown and under-way states are
    // separate, and togglePick() turns those away itself.
    return addState(m_store, user) == AddState::added;
}

QList<SearchedUser> AddAccountSheet::toSend() const
{
    // What is confirmed depends on the tab in front: picks made on the search tab are not sent
    // from the batch tab, nor the other way round.
    const QList<SearchedUser> &list = m_tab == Tab::batch ? m_resolved : m_picked;
    QList<SearchedUser> users;
    QSet<QString> seen;
    for (const SearchedUser &user : list) {
        // Skips users the store does not call free, users held out after a release, and repeats of
        // an id. With lines for A, B and A again, where B is already added, the result is A alone.
        // The order of the list is kept.
        if (addState(m_store, user) != AddState::free || isHeldOut(user) || seen.contains(user.userId))
            continue;
        seen.insert(user.userId);
        users.append(user);
    }
    return users;
}

QString AddAccountSheet::confirmTitle() const
{
    // The leading :: calls the free function; without it the name would find this method.
    return ::confirmTitle(submitting(), toSend().size());
}

QString AddAccountSheet::batchStatusText() const
{
    // The pasted text is parsed again on each call, so the count of handles follows an edit at
    // once, while m_resolved still holds the users of the last finished lookup.
    return ::batchStatusText(parsePastedHandles(m_paste->toPlainText()).size(), m_resolved.size(), resolving(),
                             m_merged);
}

void AddAccountSheet::refresh()
{
    // Sets everything except the rows and the notices from the sheet's state. Callers that change
    // those refresh them first, because the height is fitted at the end of this method.
    const bool batch = m_tab == Tab::batch;
    m_note->setVisible(batch);
    m_searchPage->setVisible(!batch);
    m_batchPage->setVisible(batch);
    m_tabs->setCurrent(int(m_tab));
    for (const Tab tab : {Tab::search, Tab::batch})
        setAccessibilityValue(m_tabs->choice(int(tab)), selectionStateText(tab == m_tab));
    m_searchBusy->setVisible(m_searching);
    // Where the opening height is kept, the area stays visible even without results, so the room
    // reserved for them in the constructor is not given up.
    m_resultsArea->setVisible(!m_results.isEmpty() || keepsShownHeight());
    m_resolveBusy->setVisible(resolving());
    m_batchStatus->setText(batchStatusText());
    m_resolvedArea->setVisible(!m_resolved.isEmpty());
    const qsizetype count = toSend().size();
    m_confirm->setTitle(confirmTitle());
    // Needs at least one user who can really go out, not just a pick: a pick that has meanwhile
    // been added or become unknown does not count.
    const bool enabled = count > 0 && !submitting();
    m_confirm->setEnabled(enabled);
    m_confirm->setLook(actionLook(enabled));
    m_error->setText(m_errorMsg.value_or(QString()));
    setAccessibilityValue(m_error, m_error->text());
    m_error->setVisible(m_errorMsg.has_value());
    adjustSize();
}

// The rows follow the results: made anew when the results change, and
// otherwise updated in place, so a control the keyboard is on stays where
// it is (a pick toggled by Space keeps the focus on its button).
void AddAccountSheet::refreshResults()
{
    // The form of std::equal with four iterators also returns false when the lengths differ, so a
    // shorter or longer result list leads to new rows.
    const bool sameUsers = std::equal(m_resultRows.cbegin(), m_resultRows.cend(), m_results.cbegin(), m_results.cend(),
                                      [](const ResultRow &row, const SearchedUser &user) { return row.user == user; });
    if (!sameUsers)
        makeResultRows();
    for (const ResultRow &row : std::as_const(m_resultRows))
        showResultState(row);
}

void AddAccountSheet::makeResultRows()
{
    // The rows hold plain pointers to the widgets that clearLayout() is about to remove, so they
    // are dropped first.
    m_resultRows.clear();
    clearLayout(m_resultsBox->layout());
    auto *col = static_cast<QVBoxLayout *>(m_resultsBox->layout());
    for (const SearchedUser &user : std::as_const(m_results)) {
        auto *row = new RoundedBox(QColor(Qt::transparent), 8, m_resultsBox);
        row->setObjectName(QStringLiteral("addsheet.result.") + user.userId);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(10);
        line->addWidget(new AccountAvatarView(user.avatarUrl, user.nickName, 34,
                                              AccountAvatarView::Fallback::tint(DSColor::brandSoft(), DSColor::brandDeep()),
                                              m_scriptedMode, 13, std::nullopt, row));
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto *nameRow = new QHBoxLayout();
        nameRow->setSpacing(6);
        nameRow->addWidget(makeLabel(user.nickName, 12, QFont::DemiBold, DSColor::ink(), row));
        if (user.publishCnt == 0)
            nameRow->addWidget(chip({QStringLiteral("需借人设"), DSColor::warning(), DSColor::warningTint()}, row));
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        texts->addWidget(makeLabel(QStringLiteral("@") + user.uniqueId + QStringLiteral(" · 粉丝 ") + compactCountText(user.fansCnt)
                                   + QStringLiteral(" · 视频 ") + QString::number(user.publishCnt),
                                   11, QFont::Normal, DSColor::inkMuted(), row));
        line->addLayout(texts, 1);
        LabelButton *pick = Buttons::make(QString(), Buttons::text(DSColor::brand(), 12, QFont::Medium),
                                          QStringLiteral("addsheet.pick.") + user.userId, row);
        // The user is captured by value: a new search replaces m_results while this button may
        // still exist. The store is asked again at the click, since its state can have changed
        // since the row was drawn.
        connect(pick, &QAbstractButton::clicked, this, [this, user]() {
            if (!isAlreadyAdded(user) && !tooSoonAfterRelease())
                togglePick(user);
        });
        line->addWidget(pick);
        col->addWidget(row);
        m_resultRows.append(ResultRow{user, row, pick});
    }
    // Takes up the spare height, so that a few rows stay at the top of a taller area.
    col->addStretch(1);
}

void AddAccountSheet::showResultState(const ResultRow &row)
{
    const SearchedUser &user = row.user;
    const AddState state = addState(m_store, user);
    const bool added = state == AddState::added;
    const bool unknown = state == AddState::unknown;
    const bool underWay = state == AddState::underWay;
    const bool picked = m_picked.contains(user);
    row.box->setFill(picked ? DSColor::brandWash() : QColor(Qt::transparent));
    row.box->setOutline(picked ? std::optional<QColor>(DSColor::brand()) : std::nullopt);
    // The store's state ranks above the pick: a picked user whose add is under way reads 添加中… and
    // not 已选中, though the row keeps its picked fill. The colour below follows the same order.
    const QString title = added ? QStringLiteral("已添加")
        : unknown               ? unknownAddPickText()
        : underWay              ? QStringLiteral("添加中…")
        : picked                ? QStringLiteral("已选中")
                                : QStringLiteral("选它");
    const QColor color = added ? DSColor::inkFaint()
        : unknown              ? DSColor::warning()
        : underWay             ? DSColor::inkFaint()
        : picked               ? DSColor::success()
                               : DSColor::brand();
    row.pick->setTitle(title);
    // Read with the account it picks: every result's button says the same.
    nameForRow(row.pick, title, user.nickName + QStringLiteral(" @") + user.uniqueId);
    row.pick->setLook(Buttons::text(color, 12, QFont::Medium));
    row.pick->setEnabled(!added && !unknown && !underWay);
    // An added account's row is drawn faded.
    if (added && !row.box->graphicsEffect()) {
        // Made only once per row, as the test above shows. The widget owns its effect, and setting
        // nullptr below deletes it.
        auto *faded = new QGraphicsOpacityEffect(row.box);
        faded->setOpacity(DSColor::Opacity::alreadyAdded);
        row.box->setGraphicsEffect(faded);
    } else if (!added && row.box->graphicsEffect()) {
        row.box->setGraphicsEffect(nullptr);
    }
}

// The same for the users of the pasted lines: a row's state (已添加, the
// unknown chip, 添加中…, 选它) is put in place of the one it showed.
void AddAccountSheet::refreshResolved()
{
    const bool sameUsers = std::equal(m_resolvedRows.cbegin(), m_resolvedRows.cend(), m_resolved.cbegin(), m_resolved.cend(),
                                      [](const ResolvedRow &row, const SearchedUser &user) { return row.user == user; });
    if (!sameUsers)
        makeResolvedRows();
    for (ResolvedRow &row : m_resolvedRows)
        showResolvedState(row);
}

void AddAccountSheet::makeResolvedRows()
{
    // Dropped before the layout is cleared, as in makeResultRows(): the rows point at its widgets.
    m_resolvedRows.clear();
    clearLayout(m_resolvedBox->layout());
    auto *col = static_cast<QVBoxLayout *>(m_resolvedBox->layout());
    int index = 0;
    for (const SearchedUser &user : std::as_const(m_resolved)) {
        auto *row = new RoundedBox(DSColor::field(), 8, m_resolvedBox);
        row->setObjectName(QStringLiteral("addsheet.resolved.%1").arg(index++));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);
        line->addWidget(makeLabel(QStringLiteral("✔"), 13, QFont::Normal, DSColor::success(), row));
        line->addWidget(makeLabel(user.nickName, 12, QFont::DemiBold, DSColor::ink(), row));
        QString details = QStringLiteral("@") + user.uniqueId;
        details += user.publishCnt != 0 ? QStringLiteral(" · ") + compactCountText(user.fansCnt) + QStringLiteral(" 粉")
                                        : QStringLiteral(" · 0 视频新号");
        line->addWidget(makeLabel(details, 11, QFont::Normal, DSColor::inkMuted(), row));
        if (user.publishCnt == 0)
            line->addWidget(chip({QStringLiteral("需借人设"), DSColor::warning(), DSColor::warningTint()}, row));
        line->addStretch(1);
        col->addWidget(row);
        // The shown state starts empty, which differs from every ResolvedState. The first
        // showResolvedState() therefore always goes past its early return, even for a row that
        // needs no state widget.
        m_resolvedRows.append(ResolvedRow{user, row, line, nullptr, std::nullopt});
    }
    col->addStretch(1);
}

void AddAccountSheet::showResolvedState(ResolvedRow &row)
{
    const SearchedUser &user = row.user;
    const AddState added = addState(m_store, user);
    // The hold counts only while the store calls the user free. A user who was picked again and is
    // being added shows 添加中…, whatever m_heldOut says.
    const ResolvedState state = added == AddState::added ? ResolvedState::added
        : added == AddState::unknown                     ? ResolvedState::unknown
        : added == AddState::underWay                    ? ResolvedState::underWay
        : isHeldOut(user)                                ? ResolvedState::heldOut
                                                         : ResolvedState::none;
    // An unchanged state keeps its widget, so a 选它 button with the keyboard focus is not replaced
    // under it.
    if (row.shown == state)
        return;
    if (row.state) {
        // This can run inside the click of the very button being replaced: 选它 calls togglePick(),
        // which calls refreshAll() and ends up here. Deleting it at once would destroy the sender
        // in its own signal, so it is hidden now and deleted from the event loop.
        row.state->hide();
        row.state->deleteLater();
        row.state = nullptr;
    }
    row.shown = state;
    switch (state) {
    case ResolvedState::added:
        row.state = makeLabel(QStringLiteral("已添加"), 12, QFont::Medium, DSColor::inkFaint(), row.box);
        break;
    case ResolvedState::unknown:
        row.state = chip({unknownAddPickText(), DSColor::warning(), DSColor::warningTint()}, row.box);
        break;
    case ResolvedState::underWay:
        row.state = makeLabel(QStringLiteral("添加中…"), 12, QFont::Medium, DSColor::inkFaint(), row.box);
        break;
    case ResolvedState::heldOut: {
        // Released after a lost answer: it goes again only when picked.
        LabelButton *pick = Buttons::make(QStringLiteral("选它"), Buttons::text(DSColor::brand(), 12, QFont::Medium),
                                          QStringLiteral("addsheet.resolvedpick.") + user.userId, row.box);
        // A copy, since user refers into m_resolvedRows and those entries go when the rows are
        // made anew.
        const SearchedUser picked = user;
        connect(pick, &QAbstractButton::clicked, this, [this, picked]() {
            if (!tooSoonAfterRelease())
                togglePick(picked);
        });
        row.state = pick;
        break;
    }
    case ResolvedState::none:
        return;
    }
    // Added after the stretch that makeResolvedRows() put last, so the state stands at the right
    // end of the line.
    row.line->addWidget(row.state);
    row.state->show();
}

void AddAccountSheet::togglePick(const SearchedUser &user)
{
    // An add that is unknown or under way cannot be picked or unpicked; an unknown one first has
    // to be settled or released.
    if (const AddState state = addState(m_store, user); state == AddState::unknown || state == AddState::underWay)
        return;
    // remove() returns true only if the user was held out, so the first click after a release
    // lifts the hold instead of toggling. On the search tab the user is then in m_picked, and a
    // second click takes the normal path below and removes the pick.
    if (m_heldOut.remove(user.userId)) {
        // Picked again after its release: on the batch tab its line goes
        // with the others; on the search tab it joins the picks.
        if (m_tab == Tab::search && !m_picked.contains(user))
            m_picked.append(user);
    } else if (const qsizetype at = m_picked.indexOf(user); at >= 0) {
        m_picked.removeAt(at);
    } else {
        m_picked.append(user);
    }
    refreshAll();
}

// ---- search ----

void AddAccountSheet::runSearch()
{
    m_searching = true;
    // Only the newest search may deliver: if search 1 is still waiting when search 2 starts, the
    // serial is 2 and the answer to 1 is dropped, even if it comes last.
    const quint64 serial = ++m_searchSerial;
    refresh();
    spawn(search(m_input->text(), serial), "AddAccountSheet.search");
}

QCoro::Task<void> AddAccountSheet::search(QString keyword, quint64 serial)
{
    // The keyword and the serial are taken by value because the coroutine outlives the call that
    // started it. The guard is taken before the first wait, to tell afterwards whether the sheet
    // is still there.
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<AccountsService> service = m_store ? m_store->service() : nullptr;
    if (!service)
        co_return;
    std::optional<QList<SearchedUser>> answer;
    bool failed = false;
    try {
        answer = co_await service->searchUsers(keyword, m_lifetime.token());
    } catch (const std::exception &error) {
        if (isCancellation(error))
            co_return;
        failed = true;
    }
    // The guard is tested first: once the sheet is gone, m_searchSerial may not be read.
    if (!alive || serial != m_searchSerial)
        co_return;
    // A failed search leaves the earlier results standing. Picks are not cleared here either, so
    // users found under several keywords gather in m_picked and go out together, even when their
    // rows are no longer listed.
    if (answer)
        m_results = *answer;
    if (failed)
        m_errorMsg = QStringLiteral("搜索失败，请稍后重试");
    m_searching = false;
    // The rows come before refresh(), which fits the sheet to them.
    refreshResults();
    refresh();
}

// ---- pasted handles ----

void AddAccountSheet::pasteChanged()
{
    // Stops the run of the previous edit, whether it is still pausing or already looking up
    // handles.
    if (m_resolveTask)
        m_resolveTask->cancel();
    const QStringList handles = parsePastedHandles(m_paste->toPlainText());
    CancelToken token;
    // The member and the coroutine hold copies of one token, so the cancel() of the next edit
    // reaches the run started below.
    m_resolveTask = token;
    refresh();
    spawn(resolveAfterPause(handles, token), "AddAccountSheet.resolve");
}

QCoro::Task<void> AddAccountSheet::resolveAfterPause(QStringList handles, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    const CancelToken sheetToken = m_lifetime.token();
    // Each edit cancels the token of the one before, so in a burst of typing only the last run
    // gets past this pause and the check after it.
    co_await sleepFor(kPasteDelayMs, token, m_clock);
    if (!alive || token.isCancelled())
        co_return;
    const std::shared_ptr<AccountsService> service = m_store ? m_store->service() : nullptr;
    QStringList missing;
    for (const QString &handle : handles) {
        // Handles found earlier are not asked for again: with "a" in the cache, a paste of "a" and
        // "b" looks up only "b".
        if (!m_resolvedCache.contains(handle))
            missing.append(handle);
    }
    if (!missing.isEmpty() && service) {
        // A count and not a flag, because runs can overlap: an older run may still be waiting for
        // its last lookup when a newer one starts, and its end must not hide the busy mark of the
        // newer.
        ++m_resolvers;
        refresh();
        for (const QString &handle : missing) {
            if (token.isCancelled())
                break;
            try {
                // Closing the sheet stops the lookups; a newer edit lets the one in flight finish.
                const QList<SearchedUser> users = co_await service->searchUsers(handle, sheetToken);
                if (!alive)
                    co_return;
                // The first hit stands for the handle. It is cached even if an edit cancelled this
                // run meanwhile, so a later run can use it. A handle without a hit is not cached
                // and is looked up again after the next edit.
                if (!users.isEmpty())
                    m_resolvedCache.insert(handle, users.first());
            } catch (const std::exception &error) {
                // Any other failure is passed over: this handle stays unresolved and the loop goes
                // on with the next one.
                if (!alive || isCancellation(error))
                    co_return;
            }
        }
        // Has to come before the cancellation check below, so that a run overtaken by an edit
        // still takes itself off the count.
        --m_resolvers;
        refresh();
    }
    // A cancelled run leaves m_resolved alone; the run of the newer edit fills it from its own
    // handles.
    if (token.isCancelled())
        co_return;
    QList<SearchedUser> resolved;
    // Walks all the pasted handles, not just the missing ones, so the users stand in the order of
    // the lines. A handle with no user in the cache is left out.
    for (const QString &handle : handles) {
        const auto it = m_resolvedCache.constFind(handle);
        if (it != m_resolvedCache.constEnd())
            resolved.append(*it);
    }
    // A user pasted twice (the same line, or "abc" and "@abc") is one entry.
    m_merged = mergeRepeatedUsers(resolved);
    // Assigned only after the merge, which works on the local list in place.
    m_resolved = resolved;
    refreshResolved();
    refresh();
}

// ---- adding ----

bool AddAccountSheet::tooSoonAfterRelease() const
{
    // Without a release this is false. With a double-click interval of 400 ms and a release at
    // 1000, a click at 1300 is ignored and one at 1400 counts. The second press of a double click
    // on the release button thus cannot pick or submit whatever lies under the pointer by then.
    return m_releasedAtMs && m_clock->elapsedMs() - *m_releasedAtMs < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void AddAccountSheet::refreshUnknown()
{
    // Notices are matched to the store's unknown adds by key: those whose add is gone are retired,
    // those still valid only get a new text, and the rest are made.
    const QList<AccountsStore::UnknownAdd> adds = m_store ? m_store->unknownAdds() : QList<AccountsStore::UnknownAdd>();
    QSet<quint64> keys;
    for (const AccountsStore::UnknownAdd &add : adds)
        keys.insert(add.key);
    retireNoticesExcept(m_unknownNotices, m_unknownLayout, [&keys](quint64 key) { return keys.contains(key); });
    // The offer is withdrawn once evidence settled the add asked about.
    if (m_again && m_again->askedKey() && !keys.contains(*m_again->askedKey()))
        m_again->withdraw();

    const bool checking = m_store && m_store->checkingUnknownAdds();
    for (const AccountsStore::UnknownAdd &add : adds) {
        if (NoticeBand *notice = m_unknownNotices.value(add.key)) {
            // The text depends on whether the store is checking, so it is set again while the
            // widget and the focus on its button stay.
            notice->setText(unknownAddText(add.user, checking));
            continue;
        }
        const QString id = QStringLiteral("addsheet.unknown.") + add.user.userId;
        NoticeBand::Style style = NoticeBand::Style::inCard();
        style.marked = true;
        auto *notice = new NoticeBand(NoticeBand::Kind::warning, id, style, m_unknownBox);
        notice->setText(unknownAddText(add.user, checking));
        LabelButton::Look look = Buttons::outlined({12, QFont::DemiBold, 12, 5, 9});
        look.fill = DSColor::white();
        look.border = DSColor::strokeStrong();
        LabelButton *again = Buttons::make(unknownAddAgainText(), look, id + QStringLiteral(".again"), notice);
        again->setAccessibleDescription(QStringLiteral("会先问你;若其实已添加,再加一次可能重复扣费"));
        // Only the key is kept for the click. askAgain() looks the add up anew, as it may have
        // been settled by then.
        const quint64 key = add.key;
        connect(again, &QAbstractButton::clicked, this, [this, key]() {
            if (!tooSoonAfterRelease())
                askAgain(key);
        });
        notice->addControl(again);
        m_unknownLayout->addWidget(notice);
        notice->show();
        m_unknownNotices.insert(key, notice);
    }
    // A hidden box takes no spacing in the column, so no gap is left when there are no notices.
    m_unknownBox->setVisible(!m_unknownNotices.isEmpty());
}

void AddAccountSheet::askAgain(quint64 key)
{
    // Nothing is asked about an add that was settled between the drawing of the button and the
    // click.
    const std::optional<AccountsStore::UnknownAdd> add = m_store ? m_store->unknownAddByKey(key) : std::nullopt;
    if (!add)
        return;
    // One layer serves every question. It is made and connected on first use only: connecting on
    // each ask would run releaseAgain() several times for one confirmation.
    if (!m_again) {
        m_again = new AgainConfirmLayer(this, QStringLiteral("addsheet.again"), addAgainOkText());
        connect(m_again, &AgainConfirmLayer::confirmed, this, &AddAccountSheet::releaseAgain);
    }
    m_again->ask(key, addAgainTitle(), addAgainBody(add->user));
}

void AddAccountSheet::releaseAgain(quint64 key)
{
    // Looked up again on confirmation, because the add may have been settled while the question
    // was open.
    const std::optional<AccountsStore::UnknownAdd> add = m_store ? m_store->unknownAddByKey(key) : std::nullopt;
    if (!add)
        return;
    const SearchedUser user = add->user;
    // Pickable again, not picked: adding it takes a pick and the confirm.
    m_heldOut.insert(user.userId);
    m_picked.removeIf(withId(user.userId));
    m_releasedAtMs = m_clock->elapsedMs();
    // The hold and the time are set before this call, so that a refresh set off by the store
    // already finds the user held out. Otherwise a user on the batch tab would count as free and
    // could go out with the next confirm.
    m_store->releaseUnknownAdd(key);
    refresh();
}

void AddAccountSheet::startSubmit()
{
    // A second click while a run is under way does nothing, so a sheet has one run at a time.
    if (m_run || !m_store)
        return;
    // The list is taken once here, so a later change of tab does not alter the run. The id
    // returned is what the addRunAdded and addRunEnded handlers compare with.
    m_run = m_store->startAdds(toSend());
    refresh();
}

void AddAccountSheet::refreshAll()
{
    // The notices and the rows come first and refresh() last, since it measures the sheet after
    // they have changed.
    refreshUnknown();
    refreshResults();
    refreshResolved();
    refresh();
}
