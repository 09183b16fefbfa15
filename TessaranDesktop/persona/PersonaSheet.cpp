/*
 * Builds the persona and benchmark dialog for one account, drawing widgets from a model that holds
 * the state. Clicks call the model, and its benchesChanged, choiceChanged and stateChanged signals
 * come back to clear and rebuild the option cards, benchmark rows, search results and loss lines.
 * The state refresh compares the ids last drawn with the model's, so rows are redrawn there only
 * when a retry or removal starts or ends. A request that needs a second yes is asked on a card,
 * after which the row controls ignore clicks for one double-click interval. The body works alone
 * or inside a fixed-size sheet that closes itself after a save.
 */
#include "persona/PersonaSheet.h"

#include "accounts/AccountsStore.h"
#include "persona/BenchLossTexts.h"
#include "ui/AgainConfirmLayer.h"
#include "ui/BareLayout.h"
#include "ui/ClearLayout.h"
#include "ui/KeyboardFocus.h"
#include "ui/AccountAvatarView.h"
#include "ui/BoundedScrollArea.h"
#include "ui/CancelButton.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "ui/ActivityIndicator.h"
#include "ui/Buttons.h"
#include "ui/LayoutButton.h"
#include "ui/OptionButton.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "ui/RowName.h"
#include "client/Texts.h"
#include "persona/PersonaBodyModel.h"
#include "persona/PersonaWidgets.h"
#include "ui/SelectionState.h"
#include "ui/WrappedLabel.h"

#include <QAction>
#include <QGuiApplication>
#include <QStyleHints>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Marks the descendants that exist at the time of the call, at any depth, so mouse events meant
// for a label reach the button behind it. Call it after the button's contents are complete; a
// child added later is not covered.
void passClicksThrough(QWidget *container)
{
    for (QWidget *child : container->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor toneColor(BenchSubtitleTone tone)
{
    // The switch has no default, so a compiler that checks enum switches can point out a tone
    // added later. Muted leaves the switch and shares the final return.
    switch (tone) {
    case BenchSubtitleTone::warning:
        return DSColor::warning();
    case BenchSubtitleTone::danger:
        return DSColor::danger();
    case BenchSubtitleTone::muted:
        break;
    }
    return DSColor::inkMuted();
}

// Return and Enter in a field run its own action and go no further, so the
// sheet around it never takes them for its default button.
class ReturnRuns final : public QObject
{
public:
    // The field becomes the parent of this object, so the filter is deleted with it and the caller
    // has no pointer to keep. The function must not be empty, because calling an empty
    // std::function throws.
    ReturnRuns(QObject *field, std::function<void()> run)
        : QObject(field)
        , m_run(std::move(run))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt offers a key first as ShortcutOverride and then as KeyPress, so both have to be
        // looked at. Other events, and other keys below, go on to the field untouched.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // Accepting the override keeps a Return or Enter shortcut elsewhere in the window from
        // firing. The key then comes back as an ordinary KeyPress, which is where the action runs,
        // so it runs once per press and not twice.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the field takes the key itself
            return false;
        }
        // Returning true after the action ends the event here, so the field does not see the key
        // either and its own returnPressed signal is not emitted.
        m_run();
        return true;
    }

private:
    std::function<void()> m_run;
};

} // namespace

// Wraps a save callback so that the sheet closes after it. The callback runs first and may be
// empty; the sheet is closed in either case.
std::function<void()> savedThenClose(QDialog *sheet, std::function<void()> onSaved)
{
    // The sheet is held through a QPointer because the save may finish after the sheet is gone, or
    // onSaved may itself delete it. The pointer then reads null and accept is skipped.
    return [self = QPointer<QDialog>(sheet), onSaved = std::move(onSaved)] {
        if (onSaved)
            onSaved();
        if (self)
            self->accept();
    };
}

// Blocks the parent window and returns at once, since open() does not wait for the dialog as
// exec() does. The caller gets the sheet back while it is still showing.
QDialog *openWindowModal(QDialog *sheet)
{
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

// Lays out avatar, titles and close button in one row. The dialog owns the header; an empty hint
// leaves out the second text line altogether.
QWidget *makeSheetHeader(QDialog *dialog, const TPAccount &account, const QString &title, const QString &hint,
                         const QString &closeId, bool scriptedMode)
{
    auto *header = new QWidget(dialog);
    auto *row = bareRow(header, 10);
    row->addWidget(new AccountAvatarView(account.avatar, account.nickname, 34,
                                         AccountAvatarView::Fallback::tint(DSColor::brandSoft(), DSColor::brandDeep()),
                                         scriptedMode, 13, std::nullopt, header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleLabel = makeElidedLabel(title, designFont(15, QFont::Bold), DSColor::ink(), header);
    // The title's id comes from the close button's id with its last dotted part replaced:
    // "persona.sheet.close" gives "persona.sheet", then "persona.sheet.title". An id without a dot
    // would give just ".title".
    titleLabel->setObjectName(closeId.section(QLatin1Char('.'), 0, -2) + QStringLiteral(".title"));
    titles->addWidget(titleLabel);
    if (!hint.isEmpty())
        titles->addWidget(makeLabel(hint, 11, QFont::Normal, DSColor::inkMuted(), header));
    // The titles take all the spare width, which keeps the close button at the right edge.
    row->addLayout(titles, 1);
    auto *close = roundCloseButton(closeId, dialog);
    QObject::connect(close, &QAbstractButton::clicked, dialog, &QDialog::reject);
    row->addWidget(close);
    return header;
}

// Builds the fixed frame once and leaves empty layouts in it for the parts that change. The model
// is a child of the body, so both go together, and it takes over the save callback.
PersonaBody::PersonaBody(AccountsStore *store, const TPAccount &account, BalanceCenter &balance, Clock *clock,
                         bool scriptedMode, std::function<void()> onSaved, QWidget *parent, const QStringList &arguments)
    : QWidget(parent)
    , m_model(new PersonaBodyModel(store, account, balance, clock, std::move(onSaved), arguments, this))
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("persona.body"));
    connect(m_model, &PersonaBodyModel::cancelled, this, &PersonaBody::cancelled);

    auto *outer = bareColumn(this, 14);

    // The options, search panel and benchmark rows scroll together. The error text and the button
    // bar are added to the outer column instead, so they stay in view however long the lists grow.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 2, 0);
    column->setSpacing(14);
    column->addWidget(makeLabel(QStringLiteral("用哪套人设生成(三选一)"), 12, QFont::DemiBold, DSColor::inkSecondary(), content));
    // This layout is filled by rebuildOptions and emptied again on each rebuild. The loss lines,
    // results and benchmark rows below have layouts of their own for the same use.
    m_optionsLayout = new QVBoxLayout;
    m_optionsLayout->setSpacing(14);
    column->addLayout(m_optionsLayout);

    // Benchmark section.
    auto *benchHead = new QHBoxLayout;
    m_benchHeader = makeLabel(QString(), 12, QFont::DemiBold, DSColor::inkSecondary(), content);
    m_benchHeader->setObjectName(QStringLiteral("persona.benchheader"));
    benchHead->addWidget(m_benchHeader);
    benchHead->addStretch(1);
    auto *addBench = Buttons::make(QStringLiteral("+ 添加对标账号"), Buttons::text(DSColor::brand(), 12, QFont::Medium),
                                   QStringLiteral("persona.addbench"), content);
    connect(addBench, &QAbstractButton::clicked, m_model, &PersonaBodyModel::toggleAddBench);
    benchHead->addWidget(addBench);
    column->addLayout(benchHead);
    m_lossLines = new QVBoxLayout;
    m_lossLines->setSpacing(6);
    column->addLayout(m_lossLines);

    m_searchPanel = new RoundedBox(DSColor::field(), 8, content);
    m_searchPanel->setObjectName(QStringLiteral("persona.benchsearch.panel"));
    auto *panel = new QVBoxLayout(m_searchPanel);
    panel->setContentsMargins(10, 10, 10, 10);
    panel->setSpacing(8);
    auto *searchRow = new QHBoxLayout;
    m_searchField = new QLineEdit(m_searchPanel);
    m_searchField->setObjectName(QStringLiteral("persona.benchsearch.field"));
    m_searchField->setPlaceholderText(QStringLiteral("搜昵称 / 抖音号"));
    m_searchField->setText(m_model->benchSearch());
    // textEdited fires for typing but not for setText, so when refreshState writes the model's
    // text into the field it does not echo back into the model.
    connect(m_searchField, &QLineEdit::textEdited, m_model, &PersonaBodyModel::setBenchSearch);
    searchRow->addWidget(m_searchField, 1);
    m_searchButton = Buttons::make(QStringLiteral("搜索"), Buttons::text(DSColor::brand(), 12, QFont::DemiBold),
                                   QStringLiteral("persona.benchsearch"), m_searchPanel);
    connect(m_searchButton, &QAbstractButton::clicked, m_model, &PersonaBodyModel::searchBenchUsers);
    // Return goes through the button, so it follows the button's enabled state. While a search is
    // running the button is disabled, and Return is swallowed without starting a second search.
    new ReturnRuns(m_searchField, [button = m_searchButton]() {
        if (button->isEnabled())
            button->click();
    });
    searchRow->addWidget(m_searchButton);
    panel->addLayout(searchRow);
    m_resultsTitle = makeLabel(QStringLiteral("搜索结果"), 11.5, QFont::DemiBold, DSColor::inkMuted(), m_searchPanel);
    m_resultsTitle->setObjectName(QStringLiteral("persona.benchsearch.sectiontitle"));
    panel->addWidget(m_resultsTitle);
    m_spinner = new ActivityIndicator(14, m_searchPanel);
    m_spinner->setObjectName(QStringLiteral("persona.benchsearch.spinner"));
    panel->addWidget(m_spinner);
    m_notice = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), m_searchPanel,
                                QStringLiteral("persona.benchsearch.notice"));
    panel->addWidget(m_notice);
    auto *resultsContent = new QWidget;
    m_resultsLayout = bareColumn(resultsContent, 0);
    auto *resultsScroll = new BoundedScrollArea(220, resultsContent, m_searchPanel);
    m_resultsBox = resultsScroll;
    panel->addWidget(resultsScroll);
    column->addWidget(m_searchPanel);

    m_benchRows = new QVBoxLayout;
    m_benchRows->setSpacing(8);
    column->addLayout(m_benchRows);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    m_error = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("persona.error"));
    outer->addWidget(m_error);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 4, 0, 0);
    bar->setSpacing(9);
    auto *cancel = cancelButtonLabel(this);
    cancel->setObjectName(QStringLiteral("persona.cancel"));
    connect(cancel, &QAbstractButton::clicked, m_model, &PersonaBodyModel::cancel);
    bar->addWidget(cancel, 1);
    m_save = Buttons::make(QStringLiteral("保存"), actionLook(true), QStringLiteral("persona.save"), this);
    m_save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_save->setFixedHeight(40);
    connect(m_save, &QAbstractButton::clicked, m_model, &PersonaBodyModel::savePersona);
    // Save has stretch 2 against 1 for Cancel, so it gets the larger share of the bar's width.
    bar->addWidget(m_save, 2);
    outer->addLayout(bar);

    // A changed benchmark list reaches further than its own rows: the option cards list the
    // benchmarks in their source menus, and each search result works out from them whether adding
    // is free.
    connect(m_model, &PersonaBodyModel::benchesChanged, this, [this] {
        rebuildOptions();
        rebuildBenches();
        rebuildResults();
        rebuildLossLines();
    });
    // Mode and source decide the highlighted card and row and which rows are blocked. The search
    // results and loss lines read neither, so they are left alone.
    connect(m_model, &PersonaBodyModel::choiceChanged, this, [this] {
        rebuildOptions();
        rebuildBenches();
    });
    connect(m_model, &PersonaBodyModel::stateChanged, this, &PersonaBody::refreshState);

    // The first drawing comes before start(), so any signal the model sends from there finds every
    // widget and layout in place. The results are missing from this list because refreshState
    // rebuilds them itself.
    rebuildOptions();
    rebuildBenches();
    rebuildLossLines();
    refreshState();
    m_model->start();
}

PersonaBody::~PersonaBody() = default;

// Throws the cards away and makes one per persona option. Which card is selected is read from the
// model alone, so a click shows its effect when choiceChanged leads back here.
void PersonaBody::rebuildOptions()
{
    // Has to be created before the layout is cleared, because clearing removes the widget that may
    // hold the keyboard focus, and has to live until the new widgets exist at the end of the
    // scope.
    const KeyboardFocus::KeepPlace keepPlace(this);
    clearLayout(m_optionsLayout);
    const auto chosen = [this](int m) { return currentSourceBench(m, m_model->sourceTpaId(), m_model->benches()); };
    for (const auto &option : personaOptions(m_model->account())) {
        const bool selected = m_model->mode() == option.code;
        auto *card = new RoundedBox(selected ? DSColor::brandWash() : QColor(Qt::transparent), 10);
        card->setObjectName(QStringLiteral("persona.card.") + QString::number(option.code));
        card->setOutline(selected ? DSColor::brand() : DSColor::stroke(), selected ? 2 : 1);
        auto *cardLayout = new QVBoxLayout(card);
        // Keeps 12 pixels between outline and content: 12 + 2 = 14 for the selected card with its
        // outline of 2, and 12 + 1 = 13 for the others.
        const int cardInset = 12 + (selected ? 2 : 1); // inside the outline
        cardLayout->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
        cardLayout->setSpacing(9);

        // A radio button, checked while chosen, named by its texts, not by
        // the ○ / ◉ drawn for its state.
        auto *button = new OptionButton(card);
        button->setObjectName(QStringLiteral("persona.option.") + QString::number(option.code));
        button->setEnabled(option.selectable);
        // The checked state is set before toggled is connected below. In the other order, drawing
        // the current choice would call choosePersonaMode as if the user had picked it.
        button->setChecked(selected);
        QStringList spoken{option.title};
        if (option.chip)
            spoken.append(*option.chip);
        spoken.append(option.description);
        button->setAccessibleName(spoken.join(QLatin1Char(' ')));
        setSelectionState(button, selected);
        auto *label = bareRow(button, 10);
        // Selection is tested first, so a selected option that can't be picked still shows the
        // brand ring; the disabled ring is for those neither selected nor selectable.
        const QColor ring = selected ? DSColor::brand() : (option.selectable ? DSColor::inkPale() : DSColor::optionRingDisabled());
        auto *radio = makeLabel(selected ? QStringLiteral("◉") : QStringLiteral("○"), 15, QFont::Normal, ring, button);
        label->addWidget(radio, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        titleRow->addWidget(makeLabel(option.title, 13.5, QFont::DemiBold,
                                      option.selectable ? DSColor::ink() : DSColor::inkFaint(), button));
        if (option.chip) {
            const bool success = option.chipTone == PersonaOption::ChipTone::success;
            titleRow->addWidget(new Chip(*option.chip, success ? DSColor::successDeep() : DSColor::brandDeep(),
                                         success ? DSColor::successTint() : DSColor::brandSoft(), button));
        }
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        texts->addWidget(makeWrappedLabel(option.description, 11, QFont::Normal,
                                          option.selectable ? DSColor::inkTertiary() : DSColor::inkFaint(), button));
        label->addLayout(texts, 1);
        // Comes after the last label has been added, since only children that already exist are
        // marked.
        passClicksThrough(button);
        const int code = option.code;
        // Chosen by a click, Space, Return, or assistive technology's
        // toggle; the chosen one stays checked.
        connect(button, &QAbstractButton::toggled, this, [this, code](bool on) {
            // A button also emits toggled when it is switched off. Only the change to checked is a
            // choice, so the other one must not reach the model.
            if (on)
                m_model->choosePersonaMode(code);
        });
        cardLayout->addWidget(button);

        // Each mode other than personaOwn writes with a benchmark's persona, so its card gets a
        // picker that shows the current source and a menu to change it.
        if (option.code != personaOwn) {
            const int m = option.code;
            const auto current = chosen(m);
            auto *picker = new RoundedBox(current ? DSColor::hairline() : QColor(Qt::transparent), 8, card);
            picker->setObjectName(QStringLiteral("persona.sourcepicker.") + QString::number(m));
            auto *row = new QHBoxLayout(picker);
            if (current) {
                row->setContentsMargins(10, 7, 10, 7);
            } else {
                picker->setOutline(DSColor::stroke());
                // One pixel more on each side than the filled version, 11 and 8 against 10 and 7,
                // makes room for the outline that only the empty picker has.
                row->setContentsMargins(11, 8, 11, 8); // inside the outline
            }
            row->setSpacing(8);
            if (current)
                row->addWidget(new AccountAvatarView(current->avatar, current->nickname, 22,
                                                     AccountAvatarView::Fallback::tint(DSColor::brandLine(), DSColor::brandDeep()),
                                                     m_scriptedMode, 10, std::nullopt, picker));
            auto *text = makeLabel(sourcePickerText(m, current), 11, QFont::Normal,
                                   current ? DSColor::inkSecondary() : DSColor::inkMuted(), picker);
            text->setObjectName(QStringLiteral("persona.sourcetext.") + QString::number(m));
            row->addWidget(text, 1);
            auto *menuButton = Buttons::make(sourceMenuTitle(m), Buttons::text(DSColor::brand(), 11, QFont::Medium),
                                             QStringLiteral("persona.sourcemenu.") + QString::number(m), picker);
            auto *menu = new QMenu(menuButton);
            menu->setObjectName(QStringLiteral("persona.sourcemenu.") + QString::number(m) + QStringLiteral(".menu"));
            for (const auto &bench : m_model->benches()) {
                // Qt menus read an ampersand in an action's text as the mark of a mnemonic, so a
                // nickname such as "A&B" can't be passed in as it is.
                QAction *action = menu->addAction(mnemonicSafe(bench.nickname));
                action->setObjectName(QStringLiteral("persona.sourcepick.") + QString::number(m) + QLatin1Char('.')
                                      + QString::number(bench.id));
                action->setEnabled(isSourceMenuItemEnabled(m, bench));
                // The action keeps the id by value. A reference to the loop's benchmark would
                // depend on the model's list staying unchanged until the menu is used.
                const quint64 id = bench.id;
                connect(action, &QAction::triggered, this, [this, id] { m_model->pickMenuSource(id); });
            }
            // Opens the menu at the button's lower left corner: for a button 24 pixels high, the
            // point (0, 24) turned into screen coordinates. popup() returns at once, and the menu
            // belongs to the button, so it goes when the card is rebuilt.
            connect(menuButton, &QAbstractButton::clicked, menu,
                    [menu, menuButton] { menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
            row->addWidget(menuButton);
            cardLayout->addWidget(picker);
        }
        m_optionsLayout->addWidget(card);
    }
}

// Redraws every benchmark row along with the count in the heading. All states of a row, such as
// chosen, blocked, failed, lost or being removed, are read afresh from the model, so no row is
// patched in place.
void PersonaBody::rebuildBenches()
{
    const KeyboardFocus::KeepPlace keepPlace(this);
    ++m_rowBuilds;
    // Records which retry and removal these rows are drawn for. If the model goes from none to
    // benchmark 7, refreshState sees the difference and rebuilds once; after that both sides hold
    // 7 and later state changes leave the rows alone.
    m_shownRetrying = m_model->retryingBenchId();
    m_shownRemoving = m_model->removingBenchId();
    clearLayout(m_benchRows);
    const auto &benches = m_model->benches();
    m_benchHeader->setText(QStringLiteral("已加的对标(") + QString::number(benches.size()) + QStringLiteral(")"));
    const int mode = m_model->mode();
    for (const auto &bench : benches) {
        const QString id = QString::number(bench.id);
        // The source id alone isn't enough: in the personaOwn mode no row may be highlighted, even
        // if the model still holds a source.
        const bool chosenRow = m_model->sourceTpaId() == bench.id && mode != personaOwn;
        auto *row = new RoundedBox(chosenRow ? DSColor::brandWash() : QColor(Qt::transparent), 8);
        row->setObjectName(QStringLiteral("persona.benchrow.") + id);
        if (chosenRow)
            row->setOutline(DSColor::brand(), 2);
        const auto lost = m_model->reanalysisLoss(bench.id);
        // The chosen row's outline is 2 wide, so 8 + 2 = 10 keeps the content the same distance
        // from its inner edge as in a plain row.
        const int rowInset = chosenRow ? 10 : 8; // inside the outline
        // Created without a parent because its place depends on the loss: it becomes either the
        // upper part of a stack or the row's own layout. Exactly one of the two branches below
        // must adopt it.
        auto *rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(8);
        if (lost) {
            // The lost re-analysis's line goes under the row's controls.
            auto *stack = new QVBoxLayout(row);
            stack->setContentsMargins(rowInset, rowInset, rowInset, rowInset);
            stack->setSpacing(6);
            stack->addLayout(rowLayout);
            stack->addWidget(makeWrappedLabel(benchLossLine(*lost, m_model->checkingLosses()), 11, QFont::Normal,
                                              DSColor::warning(), row,
                                              QStringLiteral("persona.source.") + id + QStringLiteral(".unknown")));
        } else {
            row->setLayout(rowLayout);
            rowLayout->setContentsMargins(rowInset, rowInset, rowInset, rowInset);
        }

        const bool blocked = isBenchBlocked(mode, bench);
        auto *button = new LayoutButton(row);
        button->setFlat(true);
        button->setAutoDefault(false); // Return in the sheet's fields never clicks a source.
        button->setObjectName(QStringLiteral("persona.source.") + id);
        button->setAccessibleDescription(benchStatusText(bench));
        button->setEnabled(!blocked);
        auto *label = bareRow(button, 8);
        label->addWidget(new AccountAvatarView(bench.avatar, bench.nickname, 26,
                                               AccountAvatarView::Fallback::tint(DSColor::brandLine(), DSColor::brandDeep()),
                                               m_scriptedMode, 11, std::nullopt, button));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(makeLabel(bench.nickname, 12, QFont::DemiBold, blocked ? DSColor::inkFaint() : DSColor::ink(), button));
        auto *subtitle = new QHBoxLayout;
        // The segments differ in colour but read as one line of text, so no gap is put between the
        // labels.
        subtitle->setSpacing(0);
        for (const auto &segment : benchSubtitleSegments(bench))
            subtitle->addWidget(makeLabel(segment.text, 11, QFont::Normal, toneColor(segment.tone), button));
        subtitle->addStretch(1);
        texts->addLayout(subtitle);
        label->addLayout(texts, 1);
        const auto failure = benchFailureRender(bench, m_model->benchFree());
        // A row shows at most one chip, and the order sets its rank: blocked, then failed, then
        // borrowed. A row that is both blocked and failed shows the blocked caption, yet still
        // gets its retry button below.
        if (const auto caption = benchBlockedCaption(mode, bench)) {
            auto *chip = new Chip(*caption, DSColor::inkTertiary(), DSColor::hairline(), button);
            chip->setObjectName(QStringLiteral("persona.source.") + id + QStringLiteral(".blocked"));
            label->addWidget(chip);
        } else if (failure && failure->pill) {
            auto *chip = new Chip(*failure->pill, DSColor::danger(), DSColor::dangerTint(), button);
            chip->setObjectName(QStringLiteral("persona.source.") + id + QStringLiteral(".failpill"));
            label->addWidget(chip);
        } else if (isBorrowedFrom(m_model->account(), bench)) {
            label->addWidget(new Chip(QStringLiteral("人设已借用"), DSColor::inkTertiary(), DSColor::hairline(), button));
        }
        passClicksThrough(button);
        // The benchmark is copied into the handler, here and for retry and remove, because the
        // model's list may have been replaced by the time of the click.
        connect(button, &QAbstractButton::clicked, this, [this, bench] {
            if (!echoOfConfirm())
                m_model->pickBenchSource(bench);
        });
        rowLayout->addWidget(button, 1);

        if (failure) {
            // An empty optional never equals an id, so this is false for every row while no retry
            // runs.
            const bool thisRetrying = m_model->retryingBenchId() == bench.id;
            auto *column = new QVBoxLayout;
            column->setSpacing(1);
            LabelButton::Look look = Buttons::primary({12, QFont::Medium, 12, 5});
            // A retry that costs something is drawn as a white button with a brand border, while a
            // free one keeps the filled primary look. The price note under the button goes with
            // both.
            if (failure->paid) {
                look.fill = DSColor::white();
                look.text = DSColor::brand();
                look.border = DSColor::brand();
            }
            auto *retry = Buttons::make(thisRetrying ? QStringLiteral("重试中…") : failure->buttonTitle, look,
                                        QStringLiteral("persona.source.") + id + QStringLiteral(".retry"), row);
            nameForRow(retry, retry->text(), bench.nickname);
            // A running retry outranks a lost re-analysis, and the plain note is used when neither
            // applies.
            retry->setAccessibleDescription(thisRetrying ? QStringLiteral("重试中")
                                            : lost       ? benchLossControlNote(*lost)
                                                         : QStringLiteral("可重试"));
            // One retry at a time: while any runs, the retry buttons of all rows are disabled,
            // though only the row concerned says so in its title.
            retry->setEnabled(!m_model->retryingBenchId());
            connect(retry, &QAbstractButton::clicked, this, [this, bench] {
                if (!echoOfConfirm())
                    m_model->retryBench(bench);
            });
            column->addWidget(retry, 0, Qt::AlignRight);
            auto *price = makeLabel(failure->priceNote, 11, QFont::Normal, DSColor::inkMuted(), row);
            price->setObjectName(QStringLiteral("persona.source.") + id + QStringLiteral(".price"));
            column->addWidget(price, 0, Qt::AlignRight);
            rowLayout->addLayout(column);
        }

        // Removals also go one at a time. With benchmark 5 being removed, its button shows the
        // running text and benchmark 6 keeps the normal title in a fainter colour; both are
        // disabled.
        const bool anyRemoving = m_model->removingBenchId().has_value();
        const bool thisRemoving = m_model->removingBenchId() == bench.id;
        auto *remove = Buttons::make(thisRemoving ? QStringLiteral("移除中…") : QStringLiteral("移除"),
                                     Buttons::text(anyRemoving ? DSColor::inkFaint() : DSColor::inkMuted(), 11),
                                     QStringLiteral("persona.source.") + id + QStringLiteral(".remove"), row);
        // Read with the benchmark it removes: every source's button says the same.
        nameForRow(remove, remove->text(), bench.nickname);
        remove->setAccessibleDescription(thisRemoving ? QStringLiteral("移除中") : QStringLiteral("可移除"));
        remove->setEnabled(!anyRemoving);
        connect(remove, &QAbstractButton::clicked, this, [this, bench] {
            if (!echoOfConfirm())
                m_model->removeBench(bench);
        });
        rowLayout->addWidget(remove);
        m_benchRows->addWidget(row);
    }
}

// Brings everything that can change without a new list or choice into line with the model. It may
// run often, so the costlier row and loss rebuilds are guarded by what was last drawn.
void PersonaBody::refreshState()
{
    if (m_model->retryingBenchId() != m_shownRetrying || m_model->removingBenchId() != m_shownRemoving)
        rebuildBenches();
    // Whether any add is running is all the loss lines need, since it enables or disables their
    // buttons. A plain bool is therefore enough here, and the user's id doesn't matter.
    if (m_model->addingBenchUserId().has_value() != m_shownAdding)
        rebuildLossLines();
    m_searchPanel->setVisible(m_model->showAddBench());
    // Writes only when the texts differ, because setText moves the cursor to the end and clears
    // the undo history, which would disturb someone who is typing.
    if (m_searchField->text() != m_model->benchSearch())
        m_searchField->setText(m_model->benchSearch());
    const bool searching = m_model->benchSearching();
    m_searchButton->setTitle(searching ? QStringLiteral("搜索中…") : QStringLiteral("搜索"));
    // Works on a copy of the current look and changes the text colour alone, so font and other
    // settings from the constructor are kept.
    auto look = m_searchButton->look();
    look.text = searching ? DSColor::inkFaint() : DSColor::brand();
    m_searchButton->setLook(look);
    m_searchButton->setEnabled(!searching);
    // Follows the search text and not the results: the title shows as soon as something other than
    // spaces is entered, even while the list is empty.
    m_resultsTitle->setVisible(!m_model->benchSearch().trimmed().isEmpty());
    m_spinner->setVisible(searching);
    const auto &notice = m_model->benchSearchNotice();
    m_notice->setVisible(notice.has_value());
    if (notice) {
        m_notice->setText(notice->text);
        m_notice->setAccessibleDescription(notice->text);
        setTextColor(m_notice, notice->isError ? DSColor::danger() : DSColor::inkMuted());
    }
    // Rebuilt on every state change without a check, because the add buttons depend on which user
    // is being added and nothing records what was last drawn for them.
    rebuildResults();
    const auto &error = m_model->errorMsg();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // Save is disabled while a save runs, so a second click can't send another one.
    setPrimaryState(m_save, m_model->saving() ? QStringLiteral("保存中…") : QStringLiteral("保存"), !m_model->saving());
    refreshAgain();
}

// Draws a line with a button to add again for each lost attach. Losses of other kinds are passed
// over, and with none left the layout is simply empty.
void PersonaBody::rebuildLossLines()
{
    const KeyboardFocus::KeepPlace keepPlace(this);
    m_shownAdding = m_model->addingBenchUserId().has_value();
    clearLayout(m_lossLines);
    for (const auto &loss : m_model->losses()) {
        if (loss.kind != BenchLosses::Loss::Kind::Attach)
            continue; // a re-analysis's line is under its row
        const QString name = QStringLiteral("persona.benchunknown.") + loss.userId;
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(makeWrappedLabel(benchLossLine(loss, m_model->checkingLosses()), 11, QFont::Normal,
                                         DSColor::warning(), this, name),
                        1);
        auto *again = Buttons::make(QStringLiteral("再加一次"), Buttons::text(DSColor::brand(), 11, QFont::Medium),
                                    name + QStringLiteral(".again"), this);
        again->setAccessibleDescription(benchLossControlNote(loss));
        again->setEnabled(!m_model->addingBenchUserId());
        const QString userId = loss.userId;
        connect(again, &QAbstractButton::clicked, this, [this, userId] {
            if (!echoOfConfirm())
                m_model->attachAgain(userId);
        });
        line->addWidget(again, 0, Qt::AlignTop);
        // The label and button were created with the body as parent. Adding their layout to one
        // inside the scrolled content makes Qt move them there, so they scroll with the rest.
        m_lossLines->addLayout(line);
    }
}

// Makes the confirmation card match the model's question. With no question an open card is
// withdrawn; the same ticket leaves it as it is; a new ticket is asked on the existing card if the
// confirming button's text fits, otherwise on a fresh one.
void PersonaBody::refreshAgain()
{
    const auto &asked = m_model->againAsk();
    if (!asked) {
        if (m_again && m_again->askedKey())
            m_again->withdraw();
        return;
    }
    // State changes can arrive while the card is open. Without this return each of them would ask
    // the same question again.
    if (m_again && m_again->askedKey() == asked->ticket)
        return;
    const QString okText = benchAgainOkText(asked->loss);
    // The check that follows relies on m_again reading null after this delete, as a QPointer does;
    // otherwise no new card would be made.
    if (m_again && m_againOkText != okText) {
        // The confirming button names the act: another kind gets its own card.
        delete m_again;
    }
    if (!m_again) {
        m_again = new AgainConfirmLayer(this, QStringLiteral("persona.again"), okText);
        m_againOkText = okText;
        // Confirming sends the request asked about once; the card is gone
        // before it starts, so a double click's second click lands on the
        // body, whose row controls take it for the echo it is.
        connect(m_again, &AgainConfirmLayer::confirmed, this, [this](quint64 ticket) {
            // The time is noted before the model is called, so the echo guard is already in force
            // for whatever the confirmation redraws.
            m_confirmedAtMs = m_model->clock()->elapsedMs();
            m_model->confirmAgain(ticket);
        });
        connect(m_again, &AgainConfirmLayer::withdrawn, m_model, &PersonaBodyModel::cancelAgain);
    }
    m_again->ask(asked->ticket, benchAgainTitle(asked->loss), benchAgainBody(asked->loss, m_model->account().nickname));
}

// Tells whether a click falls within the platform's double-click interval after the last
// confirmation. With an interval of 400 ms and a confirmation at 1000, a click at 1250 is an echo
// and one at 1400 is not. Before any confirmation the time is empty and the answer is false.
bool PersonaBody::echoOfConfirm() const
{
    return m_confirmedAtMs
        && m_model->clock()->elapsedMs() - *m_confirmedAtMs < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void PersonaBody::rebuildResults()
{
    const KeyboardFocus::KeepPlace keepPlace(this);
    clearLayout(m_resultsLayout);
    const auto &results = m_model->benchResults();
    // Hides the whole scroll area when there are no results, so that it takes no space in the
    // panel.
    m_resultsBox->setVisible(!results.isEmpty());
    const bool anyAdding = m_model->addingBenchUserId().has_value();
    for (const auto &user : results) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("persona.benchresult.") + user.userId);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(8);
        layout->addWidget(makeLabel(user.nickName, 12, QFont::DemiBold, DSColor::ink(), row));
        layout->addWidget(makeLabel(QStringLiteral("@") + user.uniqueId + QStringLiteral(" · 粉丝 ") + compactCountText(user.fansCnt),
                                    11, QFont::Normal, DSColor::inkMuted(), row));
        layout->addStretch(1);
        // Whether the add is free is worked out anew for each user from the current benchmarks,
        // and the button's title depends on it.
        const bool free = benchAddIsFree(user, m_model->benches(), m_model->benchFree());
        auto *add = Buttons::make(benchAddTitle(free, m_model->addingBenchUserId() == user.userId),
                                  Buttons::text(anyAdding ? DSColor::inkFaint() : DSColor::brand(), 12, QFont::Medium),
                                  QStringLiteral("persona.benchadd.") + user.userId, row);
        // While one add runs, every add button is disabled; only the row of that user is passed to
        // benchAddTitle as being added.
        add->setEnabled(!anyAdding);
        if (const auto lost = m_model->attachLoss(user.userId))
            add->setAccessibleDescription(benchLossControlNote(*lost));
        connect(add, &QAbstractButton::clicked, this, [this, user] {
            if (!echoOfConfirm())
                m_model->addBenchUser(user);
        });
        layout->addWidget(add);
        m_resultsLayout->addWidget(row);
    }
}

// Puts the header and the body into a dialog of fixed size. With margins of 24 on each side, 652
// by 552 pixels are left for both, and longer content scrolls inside the body.
PersonaSheet::PersonaSheet(AccountsStore *store, const TPAccount &account, BalanceCenter &balance, Clock *clock,
                           bool scriptedMode, std::function<void()> onSaved, QWidget *parent,
                           const QStringList &arguments)
    : Sheet(parent)
    , m_body(nullptr)
{
    setObjectName(QStringLiteral("persona.sheet"));
    setWindowTitle(account.nickname + QStringLiteral(" · 人设与对标"));
    // The sheet deletes itself once closed, so a pointer to it must not be used after that unless
    // it is guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(700, 600);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(makeSheetHeader(this, account, account.nickname + QStringLiteral(" · 人设与对标"),
                                      QStringLiteral("这里决定「复刻爆款 / 我的想法 / 随机写」用谁的人设去写"),
                                      QStringLiteral("persona.sheet.close"), scriptedMode));
    // Passing the callback through savedThenClose is what closes the sheet after a save; the body
    // itself knows nothing of the dialog around it.
    m_body = new PersonaBody(store, account, balance, clock, scriptedMode, savedThenClose(this, std::move(onSaved)),
                             this, arguments);
    // Cancel ends with accept, just as a save does, while the header's close button rejects. The
    // dialog's result therefore doesn't tell whether anything was saved; onSaved does.
    connect(m_body, &PersonaBody::cancelled, this, &QDialog::accept);
    column->addWidget(m_body, 1);
}

PersonaSheet::~PersonaSheet() = default;

// Returns while the sheet is still open, so its outcome arrives through onSaved or the dialog's
// signals. The pointer is good only until the sheet closes.
QDialog *presentPersonaSheet(QWidget *parent, AccountsStore *store, const TPAccount &account, BalanceCenter &balance,
                             Clock *clock, bool scriptedMode, std::function<void()> onSaved)
{
    return openWindowModal(new PersonaSheet(store, account, balance, clock, scriptedMode, std::move(onSaved), parent));
}

// Makes the body without a sheet, so nothing closes on its own: the caller has to respond to
// onSaved and to the cancelled signal. The parent owns the body; with a null parent the caller
// does.
PersonaBody *makePersonaBody(AccountsStore *store, const TPAccount &account, BalanceCenter &balance, Clock *clock,
                             bool scriptedMode, std::function<void()> onSaved, QWidget *parent)
{
    return new PersonaBody(store, account, balance, clock, scriptedMode, std::move(onSaved), parent);
}
