/*
 * Builds the batch column once, then keeps it in step with the store through four refresh
 * functions, each connected to the store signals whose data it shows. User input runs the other
 * way: clicks and key presses go to the board or the store, and the view changes when the store
 * signals back. The column itself holds just two pieces of state, whether the picker is open and
 * the draft in the rename field. Title row and rename row are both built up front, and the store's
 * renaming id decides which one is visible.
 */
#include "board/BoardBatchColumn.h"

#include "board/BoardChipRow.h"
#include "board/BoardNavigation.h"
#include "board/BoardTaskList.h"
#include "board/BoardTexts.h"
#include "board/BoardView.h"
#include "board/VideoBoardStore.h"
#include "ui/BareLayout.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ClearLayout.h"
#include "ui/Disclosure.h"
#include "ui/ElidedLabel.h"
#include "ui/KeyboardFocus.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "ui/SelectionState.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A text button's look with its padding set.
LabelButton::Look padded(LabelButton::Look look, int hPadding, int vPadding)
{
    // The look is a by-value copy, so changing it here leaves the caller's look as it was.
    look.hPadding = hPadding;
    look.vPadding = vPadding;
    return look;
}

} // namespace

// Builds the widgets from top to bottom, then connects the store, then runs each refresh once. The
// refresh functions use the member pointers without checking them, so a widget they touch must be
// created before those calls and before the connections can deliver a signal.
BoardBatchColumn::BoardBatchColumn(BoardView &board, QWidget *parent)
    : QWidget(parent)
    , m_board(board)
{
    setObjectName(QStringLiteral("board.column"));
    setFixedWidth(kWidth);
    VideoBoardStore &store = m_board.store();

    auto *column = bareColumn(this, 0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 14, 14, 10);
    headerLayout->setSpacing(8);

    headerLayout->addWidget(buildTitleRow(header));
    headerLayout->addWidget(buildRenameRow(header));

    // Picker.
    // The rounded white frame of the unfolded picker.
    auto *picker = new RoundedBox(DSColor::white(), 8, header);
    picker->setOutline(DSColor::hairline());
    m_picker = picker;
    m_picker->setObjectName(QStringLiteral("board.batch.options"));
    m_pickerLayout = new QVBoxLayout(m_picker);
    m_pickerLayout->setContentsMargins(0, 4, 0, 4);
    m_pickerLayout->setSpacing(0);
    headerLayout->addWidget(m_picker);

    // Chips.
    m_chips = new QWidget(header);
    m_chipRow = bareRow(m_chips, 6);
    headerLayout->addWidget(m_chips);
    column->addWidget(header);

    // Task list or its empty notice.
    m_listArea = new QStackedWidget(this);
    // The notice takes m_listArea as its parent, so the stack has to exist before this call.
    buildEmptyNotice();
    m_listArea->addWidget(m_empty);

    m_model = new BoardTaskModel(&store, this);
    m_list = new BoardTaskListView(m_model, m_listArea);
    connect(m_list, &BoardTaskListView::selectRequested, this,
            [this](const QString &taskId) { m_board.selectTask(taskId); });
    connect(m_list, &BoardTaskListView::relaunchRequested, this,
            [this](const QString &taskId) { m_board.relaunchRow(taskId); });
    m_listArea->addWidget(m_list);
    // The stretch of 1 gives the list area the spare height, which keeps the hint at the bottom of
    // the column even when the list is short.
    column->addWidget(m_listArea, 1);

    QLabel *hint = makeWrappedLabel(QStringLiteral("跑不完的自动排队 · 不用守着 · 关掉窗口任务继续跑,完成弹系统通知"), 10.5,
                                    QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("board.hint"));
    hint->setContentsMargins(14, 10, 14, 14);
    column->addWidget(hint);

    // The header reads three things from the store, the renaming id, the selected id and the batch
    // list, so it listens to all three signals. A connection dropped here would leave a stale
    // title or the wrong row on screen.
    connect(&store, &VideoBoardStore::renamingBatchIdChanged, this, &BoardBatchColumn::refreshHeader);
    connect(&store, &VideoBoardStore::selectedBatchIdChanged, this, &BoardBatchColumn::refreshHeader);
    connect(&store, &VideoBoardStore::batchesChanged, this, &BoardBatchColumn::refreshHeader);
    connect(&store, &VideoBoardStore::batchesChanged, this, &BoardBatchColumn::refreshPicker);
    connect(&store, &VideoBoardStore::selectedBatchIdChanged, this, &BoardBatchColumn::refreshPicker);
    for (auto signal : {&VideoBoardStore::tasksChanged, &VideoBoardStore::selectedTaskIdChanged,
                        &VideoBoardStore::detailChanged})
        connect(&store, signal, this, &BoardBatchColumn::refreshChips);
    connect(&store, &VideoBoardStore::tasksChanged, this, &BoardBatchColumn::refreshListArea);

    // The connections report later changes only, so the first contents are filled in by hand.
    refreshHeader();
    refreshPicker();
    refreshChips();
    refreshListArea();
}

// The batch's title and the picker's toggle.
QWidget *BoardBatchColumn::buildTitleRow(QWidget *parent)
{
    // Visibility of this row is left to refreshHeader, which shows either it or the rename row.
    m_titleRow = new QWidget(parent);
    auto *titleLayout = bareRow(m_titleRow, 4);
    m_title = makeElidedLabel(QString(), designFont(12.5, QFont::Bold), DSColor::ink(), m_titleRow);
    m_title->setObjectName(QStringLiteral("board.batch.title"));
    // As wide as its text where there is room, cut with "…" where there is not.
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The title is a label without a double-click signal, so eventFilter watches its events
    // instead.
    m_title->installEventFilter(this);
    titleLayout->addWidget(m_title);
    m_toggle = new LabelButton(QStringLiteral("▾"), padded(Buttons::text(DSColor::inkMuted(), 8, QFont::Bold), 0, 0), m_titleRow);
    m_toggle->setObjectName(QStringLiteral("board.batch.picker"));
    // Read by what it opens and whether it is open, not by its chevron.
    Disclosure::setExpanded(m_toggle, m_pickerOpen);
    m_toggle->setAccessibleName(QStringLiteral("批次列表"));
    m_toggle->setFixedSize(16, 16);
    // Reads m_pickerOpen at the time of the click, so the toggle also works after the picker was
    // opened or closed from elsewhere.
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setPickerOpen(!m_pickerOpen); });
    titleLayout->addWidget(m_toggle);
    // Takes up the leftover width, so the toggle stays right behind the title instead of moving to
    // the far edge.
    titleLayout->addStretch(1);
    return m_titleRow;
}

// The name field with save and cancel, while the batch is renamed.
QWidget *BoardBatchColumn::buildRenameRow(QWidget *parent)
{
    m_renameRow = new QWidget(parent);
    auto *renameLayout = bareRow(m_renameRow, 6);
    m_field = new QLineEdit(m_renameRow);
    m_field->setObjectName(QStringLiteral("board.batch.rename.field"));
    m_field->setPlaceholderText(QStringLiteral("批次名"));
    m_field->setFont(designFont(12));
    m_field->setMaximumWidth(150);
    // Return in the field and the save button share one slot, so both ways of saving behave alike.
    connect(m_field, &QLineEdit::returnPressed, this, &BoardBatchColumn::commitRename);
    renameLayout->addWidget(m_field);
    auto *save = new LabelButton(QStringLiteral("保存"), padded(Buttons::text(DSColor::brandDeep(), 11, QFont::Bold), 0, 0), m_renameRow);
    save->setObjectName(QStringLiteral("board.batch.rename.save"));
    connect(save, &QAbstractButton::clicked, this, &BoardBatchColumn::commitRename);
    renameLayout->addWidget(save);
    auto *cancel = new LabelButton(QStringLiteral("取消"), padded(Buttons::text(DSColor::inkMuted(), 11, QFont::Normal), 0, 0), m_renameRow);
    cancel->setObjectName(QStringLiteral("board.batch.rename.cancel"));
    connect(cancel, &QAbstractButton::clicked, this, &BoardBatchColumn::cancelRename);
    renameLayout->addWidget(cancel);
    renameLayout->addStretch(1);
    return m_renameRow;
}

// What the list area shows when the batch has no tasks.
void BoardBatchColumn::buildEmptyNotice()
{
    m_empty = new QWidget(m_listArea);
    m_empty->setObjectName(QStringLiteral("board.empty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(18, 40, 18, 40);
    emptyLayout->setSpacing(6);
    QLabel *emptyTitle = makePlainLabel(QStringLiteral("这一批还没有任务"), designFont(12, QFont::DemiBold),
                                        DSColor::ink(), m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    QLabel *emptyBody = makeWrappedLabel(QStringLiteral("去「批量发起」提交一批,提交后任务会自动排到这里。"), 10.5,
                                         QFont::Normal, DSColor::inkMuted(), m_empty);
    emptyBody->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyBody);
    emptyLayout->addStretch(1);
    m_empty->setAccessibleName(emptyTitle->text() + QLatin1Char(' ') + emptyBody->text());
}

// Gives the text as typed, without trimming. Saving does not clear the field here, so the text can
// outlast a rename until startRename overwrites it or cancelRename clears it.
QString BoardBatchColumn::renameDraft() const
{
    return m_field->text();
}

// The one place that writes the open flag, so the chevron, the accessible state and the frame's
// visibility change together. Passing the current value simply applies it again, which
// refreshPicker relies on.
void BoardBatchColumn::setPickerOpen(bool open)
{
    m_pickerOpen = open;
    m_toggle->setTitle(open ? QStringLiteral("▴") : QStringLiteral("▾"));
    Disclosure::setExpanded(m_toggle, open);
    m_picker->setVisible(open);
}

void BoardBatchColumn::startRename()
{
    VideoBoardStore &store = m_board.store();
    const quint64 batchId = store.selectedBatchId();
    // Id 0 is the entry for all tasks in the picker, not a batch, so there is no name to edit.
    if (batchId == 0)
        return;
    // A seed from the board wins over the batch's present title. The field is filled before the
    // renaming id is set, so the row does not appear with an old draft in it.
    m_field->setText(m_board.renameSeed().value_or(batchTitle(batchId, store.batches())));
    store.setRenamingBatchId(batchId);
    // Focus is requested after the id is set, because that id is what makes refreshHeader show the
    // row holding the field.
    m_field->setFocus();
}

// Takes the batch from the store's renaming id, not from the selection, so the name goes to the
// batch the rename was started for. Without such an id, nothing is sent. The row is not hidden
// here: it stays until the store's renaming id is empty.
void BoardBatchColumn::commitRename()
{
    const std::optional<quint64> batchId = m_board.store().renamingBatchId();
    if (batchId)
        m_board.commitRename(*batchId, m_field->text());
}

// Emptying the id is what brings the title row back, through refreshHeader. The draft is cleared
// as well, so renameDraft returns an empty text afterwards.
void BoardBatchColumn::cancelRename()
{
    m_board.store().setRenamingBatchId(std::nullopt);
    m_field->clear();
}

// Does nothing while the empty notice covers the list, and leaves the focus alone when the list
// already has it.
void BoardBatchColumn::focusTaskList()
{
    if (m_list->isVisible() && !m_list->hasFocus())
        KeyboardFocus::focusAsFromKeyboard(m_list);
}

// Read from the chip widgets and not from the tally, so it tells what is really on screen.
QStringList BoardBatchColumn::chipTexts() const
{
    QStringList texts;
    for (const Chip *chip : chipsOf(m_chipRow))
        texts.append(chip->text());
    return texts;
}

// Returning true consumes the double-click after the rename has started. Other events of the
// title, single clicks included, go on to the base class.
bool BoardBatchColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title && event->type() == QEvent::MouseButtonDblClick) {
        startRename();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BoardBatchColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), DSColor::surfaceSunken());
}

void BoardBatchColumn::refreshHeader()
{
    const VideoBoardStore &store = m_board.store();
    const QString title = batchTitle(store.selectedBatchId(), store.batches());
    m_title->setFullText(QStringLiteral("批次 · ") + title);
    // The accessible name carries the full title, so a screen reader gets all of it even where the
    // label is cut.
    m_title->setAccessibleName(QStringLiteral("批次 · ") + title);
    m_title->setAccessibleDescription(title);
    const bool renaming = store.renamingBatchId().has_value();
    // Both rows follow the same flag in opposite senses, so exactly one of them is switched on.
    m_renameRow->setVisible(renaming);
    m_titleRow->setVisible(!renaming);
}

// Throws the old options away and makes them again from the store. A batch with id 7, name "A" and
// 3 tasks gives the caption "A(3 条)" and the object name "board.batch.option.7".
void BoardBatchColumn::refreshPicker()
{
    clearLayout(m_pickerLayout);
    const VideoBoardStore &store = m_board.store();
    // The entry for all tasks comes first with id 0, so the picker has an option even when there
    // are no batches.
    QList<std::pair<quint64, QString>> options{{0, QStringLiteral("全部任务")}};
    for (const BatchItem &batch : store.batches())
        options.append({batch.id, batch.name + QStringLiteral("(") + QString::number(batch.taskCount) + QStringLiteral(" 条)")});
    for (const auto &[id, label] : options) {
        const bool current = id == store.selectedBatchId();
        LabelButton::Look look = padded(Buttons::text(current ? DSColor::brandDeep() : DSColor::inkSecondary(), 11,
                                                      current ? QFont::Bold : QFont::Normal),
                                        9, 4);
        look.textAlignment = Qt::AlignLeft;
        auto *option = new LabelButton(label, look, m_picker);
        option->setObjectName(QStringLiteral("board.batch.option.") + QString::number(id));
        setSelectionState(option, current);
        option->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A copy for the lambda, since id refers into the local options list, which is gone by the
        // time the button is clicked.
        const quint64 chosen = id;
        connect(option, &QAbstractButton::clicked, this, [this, chosen] {
            // The picker is closed before the switch because a changed selection runs
            // refreshPicker, which applies m_pickerOpen again. With the flag already false, the
            // picker stays closed.
            setPickerOpen(false);
            m_board.switchBatch(chosen);
        });
        m_pickerLayout->addWidget(option);
    }
    // Brings the frame and the toggle back in line with the flag after the rebuild, so a picker
    // that was open stays open when the batches change. On the first call it folds the picker, as
    // the flag starts false.
    setPickerOpen(m_pickerOpen);
}

// With 12 tasks, 3 composable, 2 running and 4 queued the chips read "12 条", "可合成 3" and "在跑 2 ·
// 排队 4". The number of chips is fixed at three, so after the first call showChips works chip by
// chip and does not rebuild the row.
void BoardBatchColumn::refreshChips()
{
    const VideoBoardStore &store = m_board.store();
    const BoardTally &tally = store.tally();
    // The same counts (a selection, a status read) leave the chips as they
    // are; a count that changed replaces its own chip.
    showChips(m_chips, m_chipRow,
              {{QStringLiteral("board.chip.count"), QString::number(store.tasks().size()) + QStringLiteral(" 条"),
                DSColor::brandDeep(), DSColor::brandLine()},
               {QStringLiteral("board.chip.composable"),
                QStringLiteral("可合成 ") + QString::number(tally.composable),
                DSColor::successDeep(), DSColor::successTint()},
               {QStringLiteral("board.chip.running"),
                QStringLiteral("在跑 ") + QString::number(tally.running) + QStringLiteral(" · 排队 ")
                    + QString::number(tally.queued),
                DSColor::inkTertiary(), DSColor::hairline()}},
              true);
}

// Chooses the page from the store's task list, so a change from no tasks to one task, or back,
// swaps the notice and the list.
void BoardBatchColumn::refreshListArea()
{
    m_listArea->setCurrentWidget(m_board.store().tasks().isEmpty() ? m_empty : m_list);
}
