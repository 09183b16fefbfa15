/*
 * Edits the ideas of a copy launch: one text box for all chosen accounts and a list of rows for
 * giving single accounts their own. Typed text goes straight into CopyFormState, which stays the
 * one holder of it; the widgets are then refreshed from there and ideasChanged() is emitted.
 * Changes of the account list or the selection come in through signals and lead to
 * refreshOverrideRows(), which either restyles the rows on screen or builds them anew. Rows and
 * their parts are found again by object name, so the names made by overrideId() must stay in step
 * between building and updating.
 */
#include "copywriting/CopyIdeaBlock.h"

#include "accounts/AccountsStore.h"
#include "ui/AccountAvatarView.h"
#include "client/PeriodMode.h"
#include "client/AvatarPlaceholder.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/ClearLayout.h"
#include "ui/PlainLabel.h"
#include "copywriting/CopyFormState.h"
#include "copywriting/CopyWidgets.h"
#include "copywriting/CopywritingStores.h"
#include "review/ReviewWidgets.h"
#include "ui/Buttons.h"
#include "ui/RoundedBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace CopyWidgets;
using ReviewWidgets::unpadded;

namespace {

// The small round account avatar: the picture when its address is usable,
// else the placeholder gradient of the id with the name's initial.
class InitialAvatar final : public QWidget
{
public:
    InitialAvatar(quint64 id, QString name, int size, QWidget *parent)
        : QWidget(parent)
        , m_id(id)
        , m_initial(avatarInitial(name, QString()))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QBrush(avatarPlaceholderGradient(qint64(m_id))));
        p.drawEllipse(rect());
        p.setPen(DSColor::white());
        // The letter scales with the circle: a 20 pixel avatar gets a font size of 9.
        p.setFont(designFont(width() * 0.45, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    quint64 m_id;
    QString m_initial;
};

QWidget *copyAccountAvatar(const TPAccount &account, int size, bool scriptedMode, QWidget *parent)
{
    if (AccountAvatarView::imageURL(account.avatar)) {
        auto *view = new AccountAvatarView(account.avatar, account.nickname, size,
                                           AccountAvatarView::Fallback::gradient(), scriptedMode, std::nullopt,
                                           std::nullopt, parent);
        view->setFixedSize(size, size);
        return view;
    }
    return new InitialAvatar(account.id, account.nickname, size, parent);
}

// Account 42 gives "copy.override.42" for its row; the parts inside add ".text", ".edit" and
// ".field".
QString overrideId(quint64 accountId)
{
    return QStringLiteral("copy.override.") + QString::number(accountId);
}

// Applies a row's look: highlighted when its override has content.
void applyOverrideLook(QWidget *row, const TPAccount &account, const QString &text)
{
    // Spaces alone do not count, so such a row keeps the plain look and the wording for the
    // unified idea.
    const bool content = CopyLaunch::hasContent(text);
    const QString id = overrideId(account.id);
    if (auto *card = qobject_cast<RoundedBox *>(row)) {
        card->setFill(content ? DSColor::brandWash() : DSColor::field());
        card->setOutline(content ? std::optional<QColor>(DSColor::brandOutline()) : std::nullopt);
    }
    if (auto *line = row->findChild<QLabel *>(id + QStringLiteral(".text"))) {
        line->setText(CopyLaunch::ideaLineFor(account, text));
        setTextColor(line, content ? DSColor::brandDeep() : DSColor::inkMuted());
    }
    if (auto *edit = row->findChild<LabelButton *>(id + QStringLiteral(".edit")))
        edit->setTitle(content ? QStringLiteral("改 ›") : QStringLiteral("单独写 ›"));
}

} // namespace

CopyIdeaBlock::CopyIdeaBlock(const CopywritingStores &stores, CopyFormState *form, QWidget *parent)
    : QWidget(parent)
    , m_accounts(stores.accounts)
    , m_launch(stores.launch)
    , m_form(form)
    , m_scriptedMode(requiredMode(stores.scriptedMode, "CopyIdeaBlock"))
{
    setObjectName(QStringLiteral("copy.ideablock"));
    auto *column = bareColumn(this, 8);
    RoundedBox *ideaBox = textBox(QStringLiteral("copy.idea.field"), m_ideaEdit, this);
    m_ideaEdit->setPlainText(m_form->unifiedIdea());
    // Connected after the first fill, so opening the form does not report a change. The comparison
    // with the form's text keeps a change that is already stored from going round a second time.
    connect(m_ideaEdit, &QPlainTextEdit::textChanged, this, [this]() {
        const QString text = m_ideaEdit->toPlainText();
        if (text != m_form->unifiedIdea())
            setUnifiedIdea(text);
    });
    column->addWidget(ideaBox);

    auto *scope = new QHBoxLayout();
    m_ideaScope = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("copy.idea.scope"));
    m_ideaCounter = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("copy.idea.count"));
    scope->addWidget(m_ideaScope);
    scope->addStretch(1);
    scope->addWidget(m_ideaCounter);
    column->addLayout(scope);
    // The section has to exist before the refreshes below, which use its widgets without a null
    // check.
    column->addWidget(buildOverrideSection());

    connect(m_accounts, &AccountsStore::accountsChanged, this, &CopyIdeaBlock::refreshOverrideRows);
    // The scope line counts the chosen ids, so a new selection alters both it and the rows; a
    // changed account list touches the rows alone.
    connect(m_launch, &CopyLaunchState::selectedChanged, this, [this]() {
        refreshScope();
        refreshOverrideRows();
    });
    refreshScope();
    refreshOverrideRows();
}

QWidget *CopyIdeaBlock::buildOverrideSection()
{
    m_overrideSection = new QWidget(this);
    m_overrideSection->setObjectName(QStringLiteral("copy.override"));
    auto *section = bareColumn(m_overrideSection, 6);
    auto *header = new QHBoxLayout();
    header->addWidget(makeLabel(QStringLiteral("逐号覆盖(可选 · 不改就用统一想法)"), 11, QFont::Bold, DSColor::inkMuted(),
                                m_overrideSection));
    header->addStretch(1);
    // The title stays empty until refreshOverrideRows() sets it from the number of chosen
    // accounts.
    m_overrideToggle = Buttons::make(QString(), unpadded(Buttons::text(DSColor::brand(), 11, QFont::DemiBold)),
                                     QStringLiteral("copy.override.toggle"), m_overrideSection);
    connect(m_overrideToggle, &QAbstractButton::clicked, this, &CopyIdeaBlock::toggleShowAllOverrides);
    header->addWidget(m_overrideToggle);
    section->addLayout(header);
    m_overrideRows = new QWidget(m_overrideSection);
    m_overrideRowsLayout = bareColumn(m_overrideRows, 6);
    section->addWidget(m_overrideRows);
    return m_overrideSection;
}

void CopyIdeaBlock::setUnifiedIdea(const QString &text)
{
    m_form->setUnifiedIdea(text);
    // While the user types, the box already holds this text and is left alone, because
    // setPlainText() would move the cursor and clear the undo history. For a text set from
    // elsewhere the blocker keeps textChanged from calling back into here.
    if (m_ideaEdit->toPlainText() != text) {
        const QSignalBlocker blocker(m_ideaEdit);
        m_ideaEdit->setPlainText(text);
    }
    refreshScope();
    Q_EMIT ideasChanged();
}

void CopyIdeaBlock::refreshScope()
{
    m_ideaScope->setText(CopyLaunch::ideaScopeText(m_launch->selected().size()));
    m_ideaCounter->setText(CopyLaunch::ideaCounterText(m_form->unifiedIdea()));
}

// Brings the list in line with the selection. With five accounts chosen, three rows show until the
// list is expanded, then five; with three or fewer all show and the toggle is hidden.
void CopyIdeaBlock::refreshOverrideRows()
{
    const QList<TPAccount> accounts = m_form->selectedAccounts();
    m_overrideSection->setVisible(!accounts.isEmpty());
    m_overrideToggle->setVisible(accounts.size() > 3);
    m_overrideToggle->setTitle(CopyLaunch::overrideExpanderTitle(accounts.size(), m_showAllOverrides));
    const qsizetype shown = (m_showAllOverrides || accounts.size() <= 3) ? accounts.size() : 3;
    QList<quint64> shownIds;
    for (qsizetype i = 0; i < shown; ++i)
        shownIds.append(accounts.at(i).id);
    // The key says which rows exist and which one is open, not what was typed. Text changes
    // therefore take the path below, which restyles rows in place, so an open field survives with
    // its cursor and focus.
    const auto key = std::make_tuple(shownIds, m_editingOverride, m_showAllOverrides);
    if (m_shownOverrides == key) {
        for (qsizetype i = 0; i < shown; ++i) {
            const QString id = overrideId(accounts.at(i).id);
            if (auto *row = m_overrideRows->findChild<QWidget *>(id, Qt::FindDirectChildrenOnly))
                applyOverrideLook(row, accounts.at(i), m_form->overrides().value(accounts.at(i).id));
        }
        return;
    }
    m_shownOverrides = key;
    clearLayout(m_overrideRowsLayout);
    for (qsizetype i = 0; i < shown; ++i) {
        const TPAccount &account = accounts.at(i);
        m_overrideRowsLayout->addWidget(
            makeOverrideRow(account, m_form->overrides().value(account.id), m_editingOverride == account.id));
    }
}

// Builds the row with its changeable texts left empty; applyOverrideLook() fills them at the end,
// the same way it later updates a row on screen.
QWidget *CopyIdeaBlock::makeOverrideRow(const TPAccount &account, const QString &text, bool editing)
{
    const QString id = overrideId(account.id);
    auto *row = new RoundedBox(DSColor::field(), 9, m_overrideRows);
    row->setObjectName(id);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(11, 8, 11, 8);
    column->setSpacing(7);
    auto *header = new QHBoxLayout();
    header->setSpacing(9);
    header->addWidget(copyAccountAvatar(account, 20, m_scriptedMode, row));
    QLabel *name = makeLabel(account.nickname, 12, QFont::Normal, DSColor::ink(), row);
    name->setFixedWidth(110);
    header->addWidget(name);
    QLabel *line = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), row, id + QStringLiteral(".text"));
    // With the width hint ignored, a long idea cannot widen the row; the label takes what the
    // stretch leaves it.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(line, 1);
    auto *edit = Buttons::make(QString(), unpadded(Buttons::text(DSColor::brand(), 11, QFont::DemiBold)),
                               id + QStringLiteral(".edit"), row);
    // The handlers run long after this call, so they capture the id by value and not the account
    // reference.
    const quint64 accountId = account.id;
    connect(edit, &QAbstractButton::clicked, this, [this, accountId]() { toggleOverrideEditing(accountId); });
    header->addWidget(edit);
    column->addLayout(header);
    if (editing) {
        auto *field = new QLineEdit(row);
        field->setObjectName(id + QStringLiteral(".field"));
        field->setFont(designFont(11));
        field->setPlaceholderText(QStringLiteral("只给这个号写点什么(留空就用统一想法)"));
        field->setText(text);
        // textEdited comes from typing only, so the setText() above does not return as a change.
        connect(field, &QLineEdit::textEdited, this,
                [this, accountId](const QString &value) { setOverrideText(accountId, value); });
        column->addWidget(field);
    }
    // Must follow the creation of the label and the button, which it looks up as children of the
    // row.
    applyOverrideLook(row, account, text);
    return row;
}

void CopyIdeaBlock::setOverrideText(quint64 accountId, const QString &text)
{
    // Stored first and regardless of the rows: an account hidden in the collapsed list has no row
    // to restyle but keeps its text.
    m_form->setOverride(accountId, text);
    // Only the row's header changes: the open field keeps its focus.
    if (auto *row = m_overrideRows->findChild<QWidget *>(overrideId(accountId), Qt::FindDirectChildrenOnly)) {
        // The whole account record is needed, since the line for an empty override names the
        // account's persona source.
        for (const TPAccount &account : m_accounts->accounts()) {
            if (account.id == accountId) {
                applyOverrideLook(row, account, text);
                break;
            }
        }
    }
    Q_EMIT ideasChanged();
}

void CopyIdeaBlock::toggleShowAllOverrides()
{
    m_showAllOverrides = !m_showAllOverrides;
    refreshOverrideRows();
}

void CopyIdeaBlock::toggleOverrideEditing(quint64 accountId)
{
    // A single optional id holds the open row, so opening another closes the first. With 7 open, a
    // click on 9 leaves 9 open, and a second click on 9 closes it. Both change the key, so the
    // rows are rebuilt.
    if (m_editingOverride == accountId)
        m_editingOverride.reset();
    else
        m_editingOverride = accountId;
    refreshOverrideRows();
}
