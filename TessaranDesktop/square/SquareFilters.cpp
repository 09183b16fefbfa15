/*
 * Builds the square's tag filters: two rows of chips, an overflow menu and a popup panel. Control
 * runs in a circle: a tap on a tag spawns a store operation, the store's tagsChanged runs the
 * rows' refresh, and refresh rewrites the chips from the store, so a tap never restyles a chip
 * itself. The panel does not listen to the store; the rows refresh it through syncPanel.
 * m_subPanelOpen holds whether the panel is wanted, which can differ from whether it is on screen.
 */
#include "square/SquareFilters.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/ClearLayout.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "square/SquareStore.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *rowTitle(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, designFont(10.5, QFont::Bold, 0.5), DSColor::inkMuted(), parent);
    return label;
}

// Rewrites name, text, look and value together, so a chip reused for another tag keeps nothing of
// the former one's appearance. The selected flag only feeds the value text; the look comes from
// the three flags before it.
void applyChip(SquareButton *chip, const QString &id, const QString &title, bool ticked, bool emphasized, bool filled,
               bool selected)
{
    chip->setObjectName(id);
    chip->setLabelText(title);
    chip->setLook(squareChipLook(ticked, emphasized, filled));
    chip->setValue(selectionStateText(selected));
}

} // namespace

// MARK: menu button

void setSquareMenuItems(QMenu *menu, const QList<SquareMenuItem> &items, QObject *context,
                        const std::function<void(qint64)> &onChosen)
{
    const QList<QAction *> actions = menu->actions();
    // The size test comes first because std::equal walks actions without checking its end. Titles
    // are compared after mnemonicSafe, the form in which they were stored in the actions.
    const bool same = actions.size() == items.size() && std::equal(items.cbegin(), items.cend(), actions.cbegin(),
        [](const SquareMenuItem &item, const QAction *action) {
            return action->objectName() == item.id && action->text() == mnemonicSafe(item.title)
                && action->data().toLongLong() == item.value;
        });
    // Leaving here keeps the old actions together with the onChosen they were connected to; the
    // one passed now is not used.
    if (same)
        return;
    for (QAction *action : actions) {
        menu->removeAction(action);
        action->deleteLater();
    }
    for (const SquareMenuItem &item : items) {
        auto *action = new QAction(mnemonicSafe(item.title), menu);
        action->setObjectName(item.id);
        action->setData(item.value);
        QObject::connect(action, &QAction::triggered, context, [onChosen, value = item.value] { onChosen(value); });
        menu->addAction(action);
    }
}

SquareMenuButton::SquareMenuButton(const QString &id, const QString &text, SquareButtonLabel label, Look look,
                                   QWidget *parent)
    : SquareButton(id, text, label, std::move(look), parent)
    , m_menu(new QMenu(this))
{
    m_menu->setObjectName(id + QStringLiteral(".menu"));
    // popup returns at once, unlike exec, so no nested event loop runs inside the click. The menu
    // opens 2 pixels below the button's left edge.
    connect(this, &QAbstractButton::clicked, this,
            [this] { m_menu->popup(mapToGlobal(QPoint(0, height() + 2))); });
}

void SquareMenuButton::setItems(const QList<Item> &items)
{
    // The handler does the same on each call, so nothing is lost when equal items leave the
    // earlier actions connected.
    setSquareMenuItems(m_menu, items, this, [this](qint64 value) { Q_EMIT itemChosen(value); });
}

// MARK: sub panel

SquareSubPanel::SquareSubPanel(SquareStore *store, QWidget *anchor)
    : QFrame(anchor ? anchor->window() : nullptr, Qt::Popup)
    , m_store(store)
    , m_anchor(anchor)
{
    setObjectName(QStringLiteral("square.sub.panel"));
    setFixedSize(360, 240);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DSColor::white());
    setPalette(palette);
    // A hairline edge parts the panel from the white page under it.
    auto *outer = new QVBoxLayout(this);
    // The 1 pixel margin keeps the scroll area off the edge that paintEvent draws; without it the
    // child would cover the line.
    outer->setContentsMargins(1, 1, 1, 1);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_content = new QWidget(scroll);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(14, 14, 14, 14);
    m_grid = new QGridLayout();
    m_grid->setHorizontalSpacing(7);
    m_grid->setVerticalSpacing(7);
    m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addLayout(m_grid);
    // The stretch takes the spare height, so a few chips stay at the top instead of spreading down
    // the panel.
    column->addStretch(1);
    scroll->setWidget(m_content);
    outer->addWidget(scroll);
    refresh();
}

void SquareSubPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(DSColor::hairline());
    // drawRect with a 1 pixel pen covers one pixel more than the width and height it is given.
    // Shrinking 360 x 240 to 359 x 239 keeps the right and bottom lines inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Works in two steps: the chips are rebuilt only when the selected group or the number of its
// children differs from last time, then each chip is restyled. A tick therefore changes in place,
// without new widgets. With no group selected the child list is empty and the panel ends up
// without chips.
void SquareSubPanel::refresh()
{
    const SquareTagGroup *group = m_store->selectedGroup();
    const std::optional<qint64> groupId = group ? std::optional<qint64>(group->id) : std::nullopt;
    const QList<SquareTagChip> children = group ? group->children : QList<SquareTagChip>();
    if (groupId != m_group || children.size() != m_chips.size()) {
        m_group = groupId;
        for (SquareButton *chip : std::as_const(m_chips))
            retireWidget(chip);
        m_chips.clear();
        // Adaptive columns of at least 84 points, 7 apart, in 332 points.
        constexpr int kColumns = (360 - 28 + 7) / (84 + 7);
        // kColumns is 339 / 91, rounded down to 3. Chips fill row by row: index 2 ends row 0,
        // index 3 starts row 1, and index 7 lands in row 2, column 1.
        for (qsizetype i = 0; i < children.size(); ++i) {
            const qint64 id = children.at(i).id;
            auto *chip = new SquareButton(QString(), QString(), {13, 5, std::nullopt}, squareChipLook(false, false, false),
                                          m_content);
            connect(chip, &QAbstractButton::clicked, this,
                    [store = m_store, id] { spawn(store->toggleSub(id), "SquareSubPanel.toggleSub"); });
            m_grid->addWidget(chip, int(i / kColumns), int(i % kColumns), Qt::AlignLeft);
            m_chips.append(chip);
        }
    }
    // Indexing m_chips is in range here, because the block above has made its size equal to that
    // of children.
    for (qsizetype i = 0; i < children.size(); ++i) {
        const SquareTagChip &chip = children.at(i);
        const bool ticked = m_store->subIds().contains(chip.id);
        applyChip(m_chips.at(i), QStringLiteral("square.sub.panel.") + QString::number(chip.id), chip.label, ticked,
                  ticked, false, ticked);
    }
}

void SquareSubPanel::mousePressEvent(QMouseEvent *event)
{
    // A popup window also receives presses made outside it, with positions beyond its own
    // rectangle.
    if (!rect().contains(event->position().toPoint())) {
        // A press on the anchor closes the panel and is not replayed to it.
        if (m_anchor && m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint())))
            setAttribute(Qt::WA_NoMouseReplay);
        // Closing hides the panel, so hideEvent emits dismissed and the rows clear their open
        // flag.
        close();
        return;
    }
    QFrame::mousePressEvent(event);
}

void SquareSubPanel::hideEvent(QHideEvent *event)
{
    // A hide started by syncPanel passes through here as well, which is why that method has to put
    // its flag back afterwards.
    QFrame::hideEvent(event);
    Q_EMIT dismissed();
}

// MARK: tag rows

SquareTagRows::SquareTagRows(SquareStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("square.tags"));
    auto *column = bareColumn(this, 0);

    auto *rootRow = new QWidget(this);
    rootRow->setObjectName(QStringLiteral("square.tags.root"));
    m_rootLayout = new QHBoxLayout(rootRow);
    m_rootLayout->setContentsMargins(24, 0, 24, 7);
    m_rootLayout->setSpacing(7);
    m_rootLayout->addWidget(rowTitle(QStringLiteral("垂类"), rootRow));
    m_rootAll = new SquareButton(QStringLiteral("square.tag.all"), QStringLiteral("全部"), {13, 5, std::nullopt},
                                 squareChipLook(false, true, true), rootRow);
    connect(m_rootAll, &QAbstractButton::clicked, this,
            [this] { spawn(m_store->selectRoot(std::nullopt), "SquareTagRows.selectRoot"); });
    // The title has layout index 0 and this button index 1, so refresh inserts the inline chips
    // from index 2 and they push the more button to the right. The sub row is laid out the same
    // way; an extra fixed widget in front would require changing the index passed to syncChips.
    m_rootLayout->addWidget(m_rootAll);
    m_more = new SquareMenuButton(QStringLiteral("square.more"), QStringLiteral("更多 ▾"), {13, 5, std::nullopt},
                                  squareMoreLook(), rootRow);
    connect(m_more, &SquareMenuButton::itemChosen, this,
            [store = m_store](qint64 id) { spawn(store->selectRoot(id), "SquareTagRows.selectRoot"); });
    m_rootLayout->addWidget(m_more);
    m_rootLayout->addStretch(1);
    column->addWidget(rootRow);

    m_subRow = new QWidget(this);
    m_subRow->setObjectName(QStringLiteral("square.tags.sub"));
    m_subLayout = new QHBoxLayout(m_subRow);
    m_subLayout->setContentsMargins(24, 0, 24, 7);
    m_subLayout->setSpacing(7);
    m_subLayout->addWidget(rowTitle(QStringLiteral("二级"), m_subRow));
    m_subAll = new SquareButton(QStringLiteral("square.sub.all"), QStringLiteral("全部"), {13, 5, std::nullopt},
                                squareChipLook(false, true, true), m_subRow);
    connect(m_subAll, &QAbstractButton::clicked, this,
            [this] { spawn(m_store->clearSubs(), "SquareTagRows.clearSubs"); });
    m_subLayout->addWidget(m_subAll);
    m_subMore = new SquareButton(QStringLiteral("square.sub.more"), QStringLiteral("更多 ▾"), {13, 5, std::nullopt},
                                 squareMoreLook(), m_subRow);
    // Unlike the other buttons, this one asks nothing of the store; it only opens or closes the
    // panel.
    connect(m_subMore, &QAbstractButton::clicked, this, &SquareTagRows::toggleSubPanel);
    m_subLayout->addWidget(m_subMore);
    m_subHint = makePlainLabel(QString(), designFont(10.5), DSColor::inkMuted(), m_subRow);
    m_subHint->setObjectName(QStringLiteral("square.sub.hint"));
    m_subLayout->addWidget(m_subHint);
    m_subLayout->addStretch(1);
    column->addWidget(m_subRow);

    // The signal covers later changes; the direct call after it shows what the store already
    // holds.
    connect(store, &SquareStore::tagsChanged, this, &SquareTagRows::refresh);
    refresh();
}

// The panel is a child, deleted by the base class after this body, when the members of the rows
// are gone. A dismissed signal at that point would write to m_subPanelOpen after its lifetime.
SquareTagRows::~SquareTagRows()
{
    // The panel, hidden as it goes with the rows, tells them nothing then.
    if (m_panel)
        disconnect(m_panel, nullptr, this, nullptr);
}

// Only brings the number of chips to count. The caller must then give each chip its tagId and
// look, since a new chip starts without a name, text or tag.
void SquareTagRows::syncChips(QList<SquareButton *> &chips, QHBoxLayout *row, int firstIndex, qsizetype count,
                              const std::function<void(SquareStore *, qint64)> &onTap)
{
    // Chips go from the end, so those that remain keep their index in the list and their place in
    // the row.
    while (chips.size() > count)
        retireWidget(chips.takeLast());
    while (chips.size() < count) {
        auto *chip = new SquareButton(QString(), QString(), {13, 5, std::nullopt}, squareChipLook(false, false, false),
                                      row->parentWidget());
        // The chip's tag is read when tapped: chips are reused by position.
        connect(chip, &QAbstractButton::clicked, this,
                [store = m_store, chip, onTap] { onTap(store, chip->property("tagId").toLongLong()); });
        // The list size is read before the append: with firstIndex 2 and three chips present, the
        // new one goes in at 5, right behind them.
        row->insertWidget(firstIndex + int(chips.size()), chip);
        chips.append(chip);
    }
}

void SquareTagRows::refresh()
{
    // Root row.
    const std::optional<qint64> root = m_store->rootId();
    applyChip(m_rootAll, QStringLiteral("square.tag.all"), QStringLiteral("全部"), false, !root, !root, !root);
    const QList<SquareTagGroup> visible = m_store->visibleGroups();
    // Must run before the loop, which takes a chip for each visible group by index.
    syncChips(m_rootChips, m_rootLayout, 2, visible.size(),
              [](SquareStore *store, qint64 id) { spawn(store->selectRoot(id), "SquareTagRows.selectRoot"); });
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const SquareTagGroup &group = visible.at(i);
        // An empty root equals no id, so no chip is selected while 全部 is.
        const bool selected = root == group.id;
        SquareButton *chip = m_rootChips.at(i);
        // The tap handler reads this property, so it has to be renewed on each refresh; otherwise
        // a reused chip would select its former tag.
        chip->setProperty("tagId", group.id);
        // Inline chips are named by position, while menu items and panel chips are named by tag
        // id.
        applyChip(chip, QStringLiteral("square.tag.") + QString::number(i), group.label, false, selected, selected,
                  selected);
    }
    const QList<SquareTagGroup> more = m_store->moreGroups();
    QList<SquareMenuButton::Item> items;
    for (const SquareTagGroup &group : more)
        items.append({QStringLiteral("square.more.") + QString::number(group.id), group.label, group.id});
    m_more->setItems(items);
    m_more->setVisible(!more.isEmpty());

    // Sub row.
    m_subRow->setVisible(m_store->hasSubTags());
    // No chosen sub tag means 全部. Unlike the single root, several sub tags can be ticked at once,
    // so each chip is tested against the set.
    const bool noSubs = m_store->subIds().isEmpty();
    applyChip(m_subAll, QStringLiteral("square.sub.all"), QStringLiteral("全部"), false, noSubs, noSubs, noSubs);
    const QList<SquareTagChip> chips = m_store->visibleChips();
    syncChips(m_subChips, m_subLayout, 2, chips.size(),
              [](SquareStore *store, qint64 id) { spawn(store->toggleSub(id), "SquareTagRows.toggleSub"); });
    for (qsizetype i = 0; i < chips.size(); ++i) {
        const SquareTagChip &chip = chips.at(i);
        const bool ticked = m_store->subIds().contains(chip.id);
        m_subChips.at(i)->setProperty("tagId", chip.id);
        applyChip(m_subChips.at(i), QStringLiteral("square.sub.") + QString::number(i), chip.label, ticked, ticked, false,
                  ticked);
    }
    const SquareTagGroup *group = m_store->selectedGroup();
    const qsizetype children = group ? group->children.size() : 0;
    // With 12 children and 8 inline chips the more button shows; with 8 of 8 it hides. Without a
    // selected group children is 0 and it stays hidden.
    const bool showMore = chips.size() < children;
    m_subMore->setVisible(showMore);
    m_subHint->setText(m_store->subHint());
    // Comes last, because syncPanel decides from the visibility of the sub row and its more
    // button, both set above.
    syncPanel();
}

void SquareTagRows::toggleSubPanel()
{
    m_subPanelOpen = !m_subPanelOpen;
    syncPanel();
}

void SquareTagRows::syncPanel()
{
    // The panel shows while it is open and its button is on screen.
    const bool show = m_subPanelOpen && m_subMore->isVisibleTo(this) && m_subRow->isVisibleTo(this);
    // isVisibleTo looks at hiding only up to the rows, so the answer does not depend on whether
    // the rows themselves are shown yet.
    if (!show) {
        if (m_panel && m_panel->isVisible()) {
            // hide emits dismissed before it returns, and that handler clears the flag, so the
            // value is saved first. If a refresh takes the button away while the panel is open, a
            // later one that brings it back shows the panel again.
            const bool open = m_subPanelOpen;
            m_panel->hide();
            // Hidden with its button, not dismissed: the state stays.
            m_subPanelOpen = open;
        }
        return;
    }
    // Built on first opening, then kept and reused.
    if (!m_panel) {
        m_panel = new SquareSubPanel(m_store, m_subMore);
        // The constructor made the anchor's window the parent; this ties the panel's life to the
        // rows. The flags are passed along because setParent without them would reset Qt::Popup
        // and embed the panel as a plain child.
        m_panel->setParent(this, m_panel->windowFlags());
        connect(m_panel, &SquareSubPanel::dismissed, this, [this] { m_subPanelOpen = false; });
    }
    // Runs for a visible panel too; this is how its ticks follow the store after a chip is
    // toggled.
    m_panel->refresh();
    // An open panel is not moved again, so it keeps its place while refreshes go on.
    if (!m_panel->isVisible()) {
        m_panel->move(m_subMore->mapToGlobal(QPoint(0, m_subMore->height() + 4)));
        m_panel->show();
    }
}
