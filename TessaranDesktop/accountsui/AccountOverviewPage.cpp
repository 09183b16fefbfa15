/*
 * Builds the overview tab as a stack of figure cards, status rows and action buttons. The
 * constructor runs the three build steps in display order, and each reads the sheet (the first two
 * also the store) once and appends its layout to the same stack. Nothing here listens for later
 * changes, so the widgets keep the state they were built from. Clicks change nothing on the page
 * itself: each is passed on as one of its signals, for the owner to act on.
 */
#include "accountsui/AccountOverviewPage.h"

#include "accounts/AccountsStore.h"
#include "accountsui/AccountSheet.h"
#include "accountsui/AccountsTexts.h"
#include "accountsui/AccountsWidgets.h"
#include "client/Clock.h"
#include "client/DSColor.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "ui/WrappedLabel.h"
#include "credits/BalanceCenter.h"
#include "persona/GradientTile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace AccountsWidgets;

namespace {

// A row of widgets without margins, six apart.
QHBoxLayout *chipLine(QWidget *holder)
{
    auto *line = bareRow(holder, 6);
    return line;
}

} // namespace

AccountOverviewPage::AccountOverviewPage(const AccountSheet &sheet, AccountsStore *store, Clock *clock,
                                         QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 14, 20, 20);
    stack->setSpacing(0);
    buildStats(sheet, store, stack);
    stack->addSpacing(12);
    buildStatusRows(sheet, store, clock, stack);
    stack->addSpacing(14);
    buildActions(sheet, stack);
    // The stretch takes the spare height, which keeps the blocks above together at the top of a
    // tall sheet.
    stack->addStretch(1);
}

// The month's figures.
void AccountOverviewPage::buildStats(const AccountSheet &sheet, AccountsStore *store, QVBoxLayout *stack)
{
    // Without a store, or for an id the store has no overview for, this stays default-constructed
    // and the cards are drawn from that.
    AccountsStore::AccountOverview overview;
    if (store)
        overview = store->overviews().value(sheet.account().id);
    auto *stats = new QHBoxLayout();
    stats->setSpacing(9);
    // Adds one card to the row. It captures by reference and is used only inside this method, so
    // it must not be kept for later. The detail comes by value because a missing figure replaces
    // it.
    auto card = [&](const QString &title, const QString &statId, std::optional<QString> value, QString detail) {
        auto *box = new RoundedBox(DSColor::field(), 11, this);
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(13, 11, 13, 11);
        col->setSpacing(2);
        col->addWidget(makeLabel(title, 10.5, QFont::Normal, DSColor::inkMuted(), box));
        const QString shown = value.value_or(QStringLiteral("—"));
        // A missing value overrides the caller's detail: it says loading while the overview is
        // being fetched, and otherwise that this figure could not be read. A figure of 0 is a
        // present value, so it is shown as a number in the normal ink and not as the dash.
        if (!value)
            detail = overview.loading ? QStringLiteral("读取中…") : QStringLiteral("这一格没读到");
        col->addWidget(valued(makeLabel(shown, 18, QFont::Bold, value ? DSColor::ink() : DSColor::inkFaint(), box), statId));
        QLabel *detailLabel = makeLabel(detail, 10, QFont::Normal, DSColor::inkMuted(), box);
        detailLabel->setObjectName(statId + QStringLiteral(".detail"));
        col->addWidget(detailLabel);
        stats->addWidget(box, 1);
    };
    // The plus follows the number when the count was truncated, so the figure reads as that many
    // or more.
    auto figure = [](qint64 n, bool truncated) -> QString { return formatTokenAmount(n) + (truncated ? QStringLiteral("+") : QString()); };
    // The spare copies are what the total leaves after the confirmed ones: 12 in total with 5
    // confirmed shows 7. The floor of 0 keeps a confirmed count above the total from showing a
    // negative number. Each figure is tested separately, so one that is missing leaves the other
    // cards filled.
    if (overview.copy)
        card(QStringLiteral("本月文案"), QStringLiteral("acct.sheet.stat.copy"),
             figure(overview.copy->total, overview.copy->truncated),
             QStringLiteral("确定 ") + formatTokenAmount(overview.copy->confirmed) + QStringLiteral(" · 备用 ")
                 + formatTokenAmount(std::max<qint64>(overview.copy->total - overview.copy->confirmed, 0)));
    else
        card(QStringLiteral("本月文案"), QStringLiteral("acct.sheet.stat.copy"), std::nullopt, QString());
    // The large figure counts the settled videos and the detail the started ones, so 3 above a
    // detail of 5 means that two have not settled.
    if (overview.video)
        card(QStringLiteral("本月成片"), QStringLiteral("acct.sheet.stat.video"),
             figure(overview.video->settled, overview.video->truncated),
             QStringLiteral("共发起 ") + formatTokenAmount(overview.video->started) + QStringLiteral(" 条"));
    else
        card(QStringLiteral("本月成片"), QStringLiteral("acct.sheet.stat.video"), std::nullopt, QString());
    // Only the net figure carries the truncation mark; the regeneration and refund amounts go to
    // the detail text without it.
    if (overview.consume)
        card(QStringLiteral("本月消耗"), QStringLiteral("acct.sheet.stat.consume"),
             figure(overview.consume->netTokens, overview.consume->truncated),
             consumeDetailText(overview.consume->regenTokens, overview.consume->failureRefundTokens));
    else
        card(QStringLiteral("本月消耗"), QStringLiteral("acct.sheet.stat.consume"), std::nullopt, QString());
    stack->addLayout(stats);
}

// The four status rows.
void AccountOverviewPage::buildStatusRows(const AccountSheet &sheet, AccountsStore *store, Clock *clock,
                                          QVBoxLayout *stack)
{
    const TPAccount current = sheet.account();
    const quint64 id = current.id;
    auto *rows = new QVBoxLayout();
    rows->setSpacing(8);
    auto *persona = new QWidget(this);
    auto *personaLine = chipLine(persona);
    const OverviewPersona personaState = overviewPersona(current);
    if (personaState.lead)
        personaLine->addWidget(makeLabel(*personaState.lead, 11, QFont::Normal, DSColor::inkMuted(), persona));
    personaLine->addWidget(chip(personaState.chip, persona));
    rows->addWidget(statusRow(QStringLiteral("人设"), persona, QStringLiteral("去改 ›"),
                              QStringLiteral("acct.sheet.row.persona"), &AccountOverviewPage::personaRequested));

    const PrefsRowPhase prefsPhase = PrefsRowPhase::of(sheet.prefsLoaded(), sheet.prefs());
    auto *prefs = new QWidget(this);
    auto *prefsLine = chipLine(prefs);
    // The phase is checked before its preferences are read. While they are not ready, or when
    // avatarId is 0, the row has only the summary text and no tile.
    if (prefsPhase.kind == PrefsRowPhase::Kind::ready && prefsPhase.prefs.avatarId != 0)
        prefsLine->addWidget(new GradientTile(prefsPhase.prefs.avatarId, QSize(22, 22), 6, 1.0, prefs));
    const QString summary = prefsSummaryText(prefsPhase, avatarOrdinalIn(sheet.prefs(), sheet.avatars()), sheet.voiceOrdinal());
    prefsLine->addWidget(
        valued(makeLabel(summary, 11.5, QFont::Normal, DSColor::inkSecondary(), prefs), QStringLiteral("acct.sheet.row.prefs.summary")));
    rows->addWidget(statusRow(QStringLiteral("生成偏好"), prefs, QStringLiteral("去改 ›"),
                              QStringLiteral("acct.sheet.row.prefs"), &AccountOverviewPage::prefsRequested));

    // This phase also takes the avatar list, which the preferences phase above does not. The chip
    // and the optional detail both derive from this one value, so they describe the same state.
    const AvatarRowPhase avatarPhase = AvatarRowPhase::of(sheet.prefsLoaded(), sheet.prefs(), sheet.avatars());
    auto *avatar = new QWidget(this);
    auto *avatarLine = chipLine(avatar);
    QWidget *stateChip = chip(avatarStateChip(avatarPhase), avatar);
    stateChip->setObjectName(QStringLiteral("acct.sheet.row.avatar.state"));
    setAccessibilityValue(stateChip, avatarStateChip(avatarPhase).text);
    avatarLine->addWidget(stateChip);
    if (const auto detail = avatarRowDetailText(avatarPhase)) {
        QLabel *detailLabel = makeLabel(*detail, 11, QFont::Normal, DSColor::inkMuted(), avatar);
        detailLabel->setObjectName(QStringLiteral("acct.sheet.row.avatar.detail"));
        avatarLine->addWidget(detailLabel);
    }
    rows->addWidget(statusRow(QStringLiteral("数字人"), avatar, QStringLiteral("管理 ›"),
                              QStringLiteral("acct.sheet.row.avatar"), &AccountOverviewPage::avatarAssetsRequested));

    // The time is read once while building, so the line does not move on by itself when the day
    // changes. The clock is used without a test and must be given even when there is no store.
    const QDateTime now = clock->now();
    const QString line = store ? subscriptionLine(store->subscriptions(), store->subErrors(), id, now)
                               : QStringLiteral("读取中…");
    // The danger colour follows the reported status alone, where 2 means ended. Without a store or
    // a record the line keeps its ordinary colour.
    const bool ended = store && store->subscriptions().contains(id) && store->subscriptions().value(id).status == 2;
    QLabel *subLabel = makeLabel(line, 11.5, QFont::Normal, ended ? DSColor::danger() : DSColor::inkSecondary(), this);
    subLabel->setObjectName(QStringLiteral("acct.sheet.row.sub.line"));
    rows->addWidget(statusRow(QStringLiteral("订阅"), subLabel, QStringLiteral("订阅 tab ›"), QStringLiteral("acct.sheet.row.sub"),
                              &AccountOverviewPage::subscriptionRequested));
    stack->addLayout(rows);
}

// The actions.
void AccountOverviewPage::buildActions(const AccountSheet &sheet, QVBoxLayout *stack)
{
    auto *actions = new QHBoxLayout();
    actions->setSpacing(8);
    LabelButton::Look writeLook = Buttons::secondary({12, QFont::Bold});
    // The changes are made to a local look, so other buttons built from the secondary style keep
    // their colours.
    writeLook.fill = DSColor::brandTint();
    writeLook.text = DSColor::brandDeep();
    LabelButton *write = Buttons::make(QStringLiteral("给这个号写文案"), writeLook, QStringLiteral("acct.sheet.action.write"), this);
    write->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    write->setFixedHeight(36);
    connect(write, &QAbstractButton::clicked, this, &AccountOverviewPage::writeCopyRequested);
    LabelButton::Look outputsLook = Buttons::outlined();
    outputsLook.border = DSColor::stroke();
    LabelButton *outputs = Buttons::make(QStringLiteral("看它的成片"), outputsLook, QStringLiteral("acct.sheet.action.outputs"), this);
    outputs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    outputs->setFixedHeight(36);
    connect(outputs, &QAbstractButton::clicked, this, &AccountOverviewPage::outputsRequested);
    LabelButton::Look removeLook = Buttons::danger({12, QFont::DemiBold, 13});
    removeLook.fill = Qt::transparent;
    LabelButton *remove = Buttons::make(QStringLiteral("移除账号"), removeLook, QStringLiteral("acct.sheet.action.remove"), this);
    remove->setFixedHeight(36);
    // The button stays clickable after the notice has appeared; only its accessibility value
    // changes, from clickable to explained.
    setAccessibilityValue(remove, sheet.removeNotice() ? QStringLiteral("已说明") : QStringLiteral("可点"));
    connect(remove, &QAbstractButton::clicked, this, &AccountOverviewPage::removeRequested);
    // The first two buttons share the width equally through their stretch of 1, while the remove
    // button, without a stretch, stays near its natural width.
    actions->addWidget(write, 1);
    actions->addWidget(outputs, 1);
    actions->addWidget(remove);
    stack->addLayout(actions);
    if (const auto &removeNotice = sheet.removeNotice()) {
        stack->addSpacing(7);
        QLabel *notice = makeWrappedLabel(*removeNotice, 10.5, QFont::Normal, DSColor::inkMuted(), this);
        stack->addWidget(valued(notice, QStringLiteral("acct.sheet.action.remove.notice")));
    }
}

// The request is a pointer to one of this page's signals and the click is connected straight to
// it, so a new row needs a signal but no slot. The id goes to the link button, not to the row or
// its state widget.
QWidget *AccountOverviewPage::statusRow(const QString &text, QWidget *state, const QString &link, const QString &id,
                                        void (AccountOverviewPage::*request)())
{
    auto *row = new RoundedBox(Qt::transparent, 10, this);
    row->setOutline(DSColor::hairline());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(13, 10, 13, 10);
    line->setSpacing(10);
    QLabel *name = makeLabel(text, 12, QFont::Normal, DSColor::inkTertiary(), row);
    // The fixed width lines up the states of the rows: each starts 13 + 64 + 10 = 87 pixels from
    // the row's left edge, whatever the length of the name.
    name->setFixedWidth(64);
    line->addWidget(name);
    // The state widget was created as a child of the page. From here the row is its parent and
    // deletes it.
    state->setParent(row);
    line->addWidget(state);
    line->addStretch(1);
    LabelButton *button = Buttons::make(link, Buttons::text(DSColor::brand(), 11.5, QFont::DemiBold), id, row);
    connect(button, &QAbstractButton::clicked, this, request);
    line->addWidget(button);
    return row;
}
