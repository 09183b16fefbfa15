/*
 * Shows what the batch would be and cost, and offers the button that starts it. The constructor
 * builds labels and rows, mostly without text, and connects the stores' change signals to refresh,
 * which then fills everything in. Each refresh reads the current state anew from the stores and
 * the form state, so it does not matter which signal came or in what order. Only the persona rows
 * and the button's look are remembered and skipped when unchanged. A click is merely passed on as
 * startRequested.
 */
#include "copywriting/CopyStartPanel.h"

#include "accounts/AccountsStore.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/ClearLayout.h"
#include "ui/Divider.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/WrappedLabel.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopyFormState.h"
#include "copywriting/CopyWidgets.h"
#include "copywriting/CopywritingStores.h"
#include "copywriting/LinkInfoStore.h"
#include "credits/BalanceCenter.h"
#include "ui/Buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace CopyWidgets;
using BatchMath::CopyMode;
using CopyLaunch::BlockReason;

namespace {

// The start button: white on the brand fill, on a faint fill while it cannot start.
LabelButton::Look startLook(bool disabled)
{
    LabelButton::Look look = Buttons::primary(Buttons::Size{12, QFont::Bold, 9, 9, 9});
    if (disabled)
        look.fill = DSColor::inkFaint();
    // The faint fill already marks the disabled state, so the button's own dimming is turned off.
    look.dimWhenDisabled = false;
    return look;
}

} // namespace

// The form and the accounts, launch, batch and link stores must be there and usable already, since
// the constructor connects to the stores and ends by reading them through refresh. Only the
// balance centre may be null.
CopyStartPanel::CopyStartPanel(const CopywritingStores &stores, CopyFormState *form, QWidget *parent)
    : RoundedBox(DSColor::white(), 11, parent)
    , m_accounts(stores.accounts)
    , m_launch(stores.launch)
    , m_batch(stores.batch)
    , m_balance(stores.balance)
    , m_form(form)
{
    setObjectName(QStringLiteral("copy.startpanel"));
    setFixedWidth(250);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(makeLabel(QStringLiteral("这一批"), 13.5, QFont::Bold, DSColor::ink(), this));

    // Adds one line with the label on the left and the value pushed to the right by the stretch.
    // Both pointers are passed by reference so that the caller gets the new labels; the value
    // carries the plain identifier, the label the same with ".label" added.
    auto summaryRow = [this, column](QLabel *&labelOut, QLabel *&valueOut, const QString &id) {
        auto *row = new QHBoxLayout();
        labelOut = makeLabel(QString(), 11, QFont::Normal, DSColor::inkTertiary(), this, id + QStringLiteral(".label"));
        valueOut = makeLabel(QString(), 12, QFont::Bold, DSColor::ink(), this, id);
        row->addWidget(labelOut);
        row->addStretch(1);
        row->addWidget(valueOut);
        column->addLayout(row);
    };
    // This label's text is fixed, so a local pointer is enough. The label of the texts row changes
    // with the mode and is therefore kept as a member.
    QLabel *accountsLabel = nullptr;
    summaryRow(accountsLabel, m_summaryAccounts, QStringLiteral("copy.summary.accounts"));
    accountsLabel->setText(QStringLiteral("账号"));
    summaryRow(m_summaryModeLabel, m_summaryTexts, QStringLiteral("copy.summary.texts"));
    column->addWidget(buildPersonaSection());

    // Every account that cannot be chosen, by name: with many accounts a
    // long text, laid out once per width (the notice's text is a WrappedLabel).
    NoticeBand::Style blockedStyle = NoticeBand::Style::inCard();
    blockedStyle.ink = DSColor::warningDeep();
    m_blocked = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("copy.blocked.band"), blockedStyle, this);
    m_blocked->textLabel()->setObjectName(QStringLiteral("copy.blocked"));
    column->addWidget(m_blocked);
    column->addWidget(buildCost());

    m_startButton = Buttons::make(QString(), startLook(false), QStringLiteral("copy.start"), this);
    // As wide as the panel.
    m_startButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    connect(m_startButton, &QAbstractButton::clicked, this, &CopyStartPanel::startRequested);
    column->addWidget(m_startButton);

    m_footnote = makeWrappedLabel(QString(), designFont(11), DSColor::inkMuted(), this);
    m_footnote->setObjectName(QStringLiteral("copy.start.footnote"));
    column->addWidget(m_footnote);

    // These are the inputs of refresh. The link store counts among them because pasted links, like
    // picks, are hit videos, and their number goes into the mode label.
    connect(m_accounts, &AccountsStore::accountsChanged, this, &CopyStartPanel::refresh);
    connect(m_accounts, &AccountsStore::subStatusChanged, this, &CopyStartPanel::refresh);
    connect(m_launch, &CopyLaunchState::selectedChanged, this, &CopyStartPanel::refresh);
    connect(m_launch, &CopyLaunchState::modeChanged, this, &CopyStartPanel::refresh);
    connect(m_launch, &CopyLaunchState::picksChanged, this, &CopyStartPanel::refresh);
    connect(stores.linkInfo, &LinkInfoStore::linksTextChanged, this, &CopyStartPanel::refresh);
    connect(stores.linkInfo, &LinkInfoStore::catalogChanged, this, &CopyStartPanel::refresh);
    connect(m_batch, &CopyBatchStore::runningChanged, this, &CopyStartPanel::refresh);
    if (m_balance)
        connect(m_balance, &BalanceCenter::tokensChanged, this, &CopyStartPanel::refresh);
    // The labels above were created empty; without this call they would stay so until a store
    // first changed.
    refresh();
}

QWidget *CopyStartPanel::buildPersonaSection()
{
    m_personaSection = new QWidget(this);
    m_personaSection->setObjectName(QStringLiteral("copy.persona"));
    auto *persona = bareColumn(m_personaSection, 8);
    persona->addWidget(makeDivider(DSColor::hairline(), m_personaSection));
    persona->addWidget(makeLabel(QStringLiteral("各号用的人设"), 12, QFont::Bold, DSColor::inkMuted(), m_personaSection));
    // The rows get a widget and layout of their own, so clearing them on a rebuild leaves the
    // heading and the dividers in place.
    auto *rows = new QWidget(m_personaSection);
    m_personaRows = bareColumn(rows, 6);
    persona->addWidget(rows);
    persona->addWidget(makeDivider(DSColor::hairline(), m_personaSection));
    return m_personaSection;
}

QWidget *CopyStartPanel::buildCost()
{
    auto *cost = new QWidget(this);
    cost->setObjectName(QStringLiteral("copy.cost"));
    auto *costColumn = bareColumn(cost, 2);
    auto *costRow = new QHBoxLayout();
    // The three labels have font sizes 12, 20 and 11; aligning each to the baseline makes them
    // read as one line of text.
    costRow->addWidget(makeLabel(QStringLiteral("预计费用"), 12, QFont::Normal, DSColor::inkTertiary(), cost), 0, Qt::AlignBaseline);
    costRow->addStretch(1);
    m_costTotal = makeLabel(QString(), 20, QFont::Bold, DSColor::brand(), cost, QStringLiteral("copy.cost.total"));
    costRow->addWidget(m_costTotal, 0, Qt::AlignBaseline);
    costRow->addSpacing(4);
    costRow->addWidget(makeLabel(QStringLiteral("词元"), 11, QFont::Normal, DSColor::inkMuted(), cost), 0, Qt::AlignBaseline);
    costColumn->addLayout(costRow);
    m_costNote = makeWrappedLabel(QString(), designFont(11), DSColor::inkMuted(), cost);
    m_costNote->setObjectName(QStringLiteral("copy.cost.note"));
    costColumn->addWidget(m_costNote);
    return cost;
}

void CopyStartPanel::refresh()
{
    const CopyMode mode = m_launch->mode();
    const qsizetype sources = m_form->hitSources().size();
    const qint64 routes = m_form->routeCount();
    m_summaryAccounts->setText(QString::number(m_launch->selected().size()) + QStringLiteral(" 个"));
    m_summaryModeLabel->setText(CopyLaunch::modeSummaryLabel(mode, sources));
    m_summaryTexts->setText(QString::number(routes * CopyLaunch::kTextsPerRoute) + QStringLiteral(" 篇"));
    refreshPersonaRows();

    // All accounts are checked here, not just the selected ones. Each one with a reason is listed
    // with it, in the store's order, and the band is hidden when there is none.
    QList<std::pair<TPAccount, BlockReason>> blocked;
    for (const TPAccount &account : m_accounts->accounts()) {
        if (const auto reason = m_form->blockReason(account))
            blocked.append({account, *reason});
    }
    m_blocked->setText(blocked.isEmpty() ? QString() : CopyLaunch::blockedLineText(blocked));
    m_blocked->setVisible(!blocked.isEmpty());

    const qint64 total = CopyLaunch::costTotal(routes);
    // Without a balance centre the balance is unknown, which is passed on as an empty optional and
    // not as 0.
    const std::optional<qint64> balance = m_balance ? m_balance->tokens() : std::nullopt;
    m_costTotal->setText(formatTokenAmount(total));
    m_costNote->setText(CopyLaunch::costNoteText(total, balance));
    // The colour is chosen from the same total and balance as the note's text, so the two must be
    // changed together.
    setTextColor(m_costNote, CopyLaunch::costShort(total, balance) ? DSColor::warningDeep() : DSColor::inkMuted());

    const bool disabled = m_form->startDisabled();
    m_startButton->setTitle(CopyLaunch::startButtonText(routes));
    m_startButton->setEnabled(!disabled);
    // The optional is empty on the first refresh and so differs from either value, which means the
    // look is set at least once. Later it is set only when the state flips, while title and
    // enabled state are written each time.
    if (m_startLookDisabled != disabled) {
        m_startLookDisabled = disabled;
        m_startButton->setLook(startLook(disabled));
    }
    m_footnote->setText(CopyLaunch::startFootnote(m_batch->running(), m_batch->doneCount(), m_batch->jobs().size()));
}

void CopyStartPanel::refreshPersonaRows()
{
    const QList<CopyLaunch::PersonaKindEntry> kinds = CopyLaunch::personaKindCounts(m_form->selectedAccounts());
    // An empty optional differs even from an empty list, so the first call always gets through.
    // After that the rows are rebuilt only when the kinds or their counts change.
    if (m_shownKinds != kinds) {
        m_shownKinds = kinds;
        clearLayout(m_personaRows);
        for (const auto &entry : kinds) {
            // The layout's parent widget is the rows' own container, so the new row belongs to it
            // from the start.
            auto *row = new QWidget(m_personaRows->parentWidget());
            row->setObjectName(QStringLiteral("copy.persona.") + entry.label);
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(makeLabel(entry.label, 12, QFont::Normal, DSColor::inkSecondary(), row));
            layout->addStretch(1);
            layout->addWidget(makeLabel(QString::number(entry.count) + QStringLiteral(" 个号"), 12, QFont::DemiBold, entry.color,
                                        row, QStringLiteral("copy.persona.") + entry.label + QStringLiteral(".count")));
            m_personaRows->addWidget(row);
        }
    }
    // Done on every call, outside the comparison: with no persona to show, the heading and
    // dividers go along with the rows.
    m_personaSection->setVisible(!kinds.isEmpty());
}
