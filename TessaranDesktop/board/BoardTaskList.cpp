/*
 * Shows the store's tasks as a scrolling list of cards. The model holds its own copy of the tasks,
 * the selection and the detail, and compares it with the store on the store's signals, so that
 * rows which differ are told as changed. The delegate draws a card from the model's roles and
 * works out its height; the heights are noted in the view's m_laidOut, which the delegate reaches
 * by pointer, so a later layout can reuse them. The view fills long lists in batches. Its clicks
 * and keys just emit requests: the selection shown moves when the model reports that the store's
 * has.
 */
#include "board/BoardTaskList.h"

#include "board/BoardPaneTexts.h"
#include "board/BoardTexts.h"
#include "board/TaskStatusStyle.h"
#include "board/VideoBoardStore.h"
#include "ui/AccessibleTell.h"
#include "ui/AccountAvatarView.h"
#include "client/AvatarPlaceholder.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/IdentifierRole.h"
#include "client/PaintedText.h"
#include "ui/KeyboardFocus.h"
#include "ui/WidgetPaint.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kListHPadding = 10;
constexpr int kRowGap = 6;
constexpr int kCardHPadding = 12;
constexpr int kCardVPadding = 10;
constexpr int kAvatarSide = 19;
constexpr int kBarHeight = 4;
constexpr int kRelaunchHeight = 22;
constexpr int kStack = 8;
constexpr int kCardRadius = 10;
// The kit's focus ring lies this far outside the card it surrounds.
constexpr int kRingWidth = 3;

QString badgeText() { return QStringLiteral("可合成"); }
QString relaunchText() { return QStringLiteral("重新发起"); }

constexpr int kStatusLines = 2;
constexpr qreal kGap = 6;

// The rows a batch of a batched layout measures after the first.
constexpr int kLaterBatch = 100;

// The batch label takes at most this share of the line it shares with the
// status sentence; a longer one is elided.
constexpr qreal kBatchShare = 0.4;

} // namespace

// ---- model ----

BoardTaskModel::BoardTaskModel(VideoBoardStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    // Without a store nothing is connected and the model stays empty.
    if (!m_store)
        return;
    connect(m_store, &VideoBoardStore::tasksChanged, this, &BoardTaskModel::syncTasks);
    for (auto signal : {&VideoBoardStore::selectedTaskIdChanged, &VideoBoardStore::detailChanged})
        connect(m_store, signal, this, &BoardTaskModel::syncSelection);
    for (auto signal : {&VideoBoardStore::batchesChanged, &VideoBoardStore::selectedBatchIdChanged})
        connect(m_store, signal, this, &BoardTaskModel::syncBatchLabels);
    // The change number is read together with the rows it belongs to: syncTasks may patch single
    // rows only if the next change it sees is exactly one further on.
    m_tasks = ownCopy(m_store->tasks());
    m_tasksChangeSeen = m_store->lastTasksChange().number;
    m_selectedTaskId = m_store->selectedTaskId();
    m_detail = m_store->detail();
    m_batchLabels = m_store->selectedBatchId() == 0 && !m_store->batches().isEmpty();
}

// Builds a separate list instead of sharing the store's buffer. On a shared QList the first write
// to m_tasks[i] would detach and copy every row; on an own buffer it replaces one.
QList<TaskListItem> BoardTaskModel::ownCopy(const QList<TaskListItem> &tasks)
{
    return QList<TaskListItem>(tasks.cbegin(), tasks.cend());
}

void BoardTaskModel::syncTasks()
{
    const QList<TaskListItem> tasks = m_store ? m_store->tasks() : QList<TaskListItem>();
    // The store changed rows in place since the list this model holds (it
    // took the change before): those rows alone are looked at.
    const std::optional<VideoBoardStore::TasksChange> change =
        m_store ? std::optional(m_store->lastTasksChange()) : std::nullopt;
    // With 7 seen last, change 8 naming row 2 copies row 2 alone. Change 9 means one was missed,
    // and a change without rows says nothing about place; both fall through to the full
    // comparison. The positions named must be valid in the old list as well as the new one.
    const bool known = change && change->rows && change->number == m_tasksChangeSeen + 1;
    m_tasksChangeSeen = change ? change->number : 0;
    if (known) {
        for (const qsizetype i : std::as_const(*change->rows)) {
            m_tasks[i] = tasks.at(i);
            rowChanged(int(i));
        }
        return;
    }
    // The same ids in the same order let the rows stay, and with them the view's scroll position
    // and current row. A task added, removed or moved resets the model instead, which sends the
    // view through its reset.
    const bool sameOrder = tasks.size() == m_tasks.size()
        && std::equal(tasks.cbegin(), tasks.cend(), m_tasks.cbegin(),
                      [](const TaskListItem &a, const TaskListItem &b) { return a.taskId == b.taskId; });
    if (!sameOrder) {
        beginResetModel();
        m_tasks = ownCopy(tasks);
        endResetModel();
        return;
    }
    for (int i = 0; i < int(tasks.size()); ++i) {
        if (tasks.at(i) == m_tasks.at(i))
            continue;
        m_tasks[i] = tasks.at(i);
        rowChanged(i);
    }
}

void BoardTaskModel::syncSelection()
{
    if (!m_store)
        return;
    std::optional<QString> selectedTaskId = m_store->selectedTaskId();
    std::optional<TaskStatus> detail = m_store->detail();
    if (selectedTaskId == m_selectedTaskId && detail == m_detail)
        return;
    // Only the rows of the selected task, before and after, show either.
    QList<int> rows;
    // Both positions are looked up before the members are overwritten, as the row that loses the
    // selection has to be repainted too. A selection that stays on its row, with a new detail,
    // gives that row once.
    for (const int position : {positionOf(m_selectedTaskId), positionOf(selectedTaskId)}) {
        if (position >= 0 && !rows.contains(position))
            rows.append(position);
    }
    const bool moved = selectedTaskId != m_selectedTaskId;
    m_selectedTaskId = std::move(selectedTaskId);
    m_detail = std::move(detail);
    // Told after the members are set, since a view reads data() again in answer.
    for (const int position : std::as_const(rows))
        rowChanged(position);
    // A new detail for the same task changes what the row shows but not which row is selected, so
    // the view need not follow.
    if (moved)
        Q_EMIT selectedRowChanged();
}

void BoardTaskModel::syncBatchLabels()
{
    // Labels are shown while the selected batch id is 0 and there is at least one batch. The
    // switch concerns every row, so the whole range is told at once.
    const bool labels = m_store && m_store->selectedBatchId() == 0 && !m_store->batches().isEmpty();
    if (labels == m_batchLabels)
        return;
    m_batchLabels = labels;
    if (!m_tasks.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_tasks.size()) - 1));
}

// Gives -1 both for no selection and for a selected task that is not in the list; callers treat
// the two alike.
int BoardTaskModel::positionOf(const std::optional<QString> &taskId) const
{
    if (!taskId)
        return -1;
    for (int i = 0; i < int(m_tasks.size()); ++i) {
        if (m_tasks.at(i).taskId == *taskId)
            return i;
    }
    return -1;
}

void BoardTaskModel::rowChanged(int position)
{
    const QModelIndex row = index(position);
    Q_EMIT dataChanged(row, row);
}

int BoardTaskModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

const TaskListItem *BoardTaskModel::taskAt(int position) const
{
    if (position < 0 || position >= m_tasks.size())
        return nullptr;
    return &m_tasks.at(position);
}

QVariant BoardTaskModel::data(const QModelIndex &index, int role) const
{
    const TaskListItem *task = index.isValid() ? taskAt(index.row()) : nullptr;
    if (!task)
        return {};
    // Everything a row shows is its task's and the selection's: nothing
    // walks the whole list.
    const BoardFacts facts{m_tasks, m_selectedTaskId, m_detail};
    const bool selected = m_selectedTaskId && *m_selectedTaskId == task->taskId;
    switch (role) {
    case IdentifierRole:
        return QString(QStringLiteral("board.task.") + QString::number(index.row()));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return taskRowTitle(*task);
    case Qt::AccessibleDescriptionRole:
    case StatusValueRole:
        return taskStatusLabel(*task, selected);
    case TaskIdRole:
        return task->taskId;
    case StatusLineRole:
        return taskStatusLine(*task, facts);
    case StatusColorRole:
        // The colour is asked for this task alone, so the list of ready ids holds at most its own
        // id and no other row is looked at.
        return taskStatusColor(*task, facts.isCompositeReady(*task) ? QStringList{task->taskId} : QStringList());
    case SelectedRole:
        return selected;
    case DimmedRole:
        return isTaskDimmed(*task, facts);
    case ComposableRole:
        return facts.isCompositeReady(*task);
    case BatchLabelRole:
        return m_batchLabels ? batchLabel(*task) : QString();
    case PillColorsRole: {
        QVariantList colors;
        // A task without segments still gets one neutral bar, so the strip is not left empty.
        if (task->totalCount < 1) {
            colors.append(DSColor::stroke());
        } else {
            // More bars than pixels draw nothing useful: keep the strip bounded.
            const qint64 bars = std::min<qint64>(task->totalCount, 200);
            // A task of 500 segments gets the colours of segments 0 to 199.
            for (qint64 n = 0; n < bars; ++n)
                colors.append(segmentPillColor(*task, n, facts));
        }
        return colors;
    }
    case RelaunchRole:
        return task->status == QLatin1String("failed");
    case AvatarInitialRole:
        return avatarInitial(task->nickname, task->title);
    case AvatarURLRole:
        // A blank address becomes empty here, and paint takes empty as no picture.
        return task->avatar.value_or(QString()).trimmed();
    default:
        return {};
    }
}

// ---- delegate ----

namespace {

// The lines every board's rows shape, kept for the program's life (never
// torn down, so never after the fonts they were shaped in).
TextLineCache &boardLines()
{
    static TextLineCache *const lines = new TextLineCache();
    return *lines;
}

} // namespace

const BoardTaskDelegate::Measures &BoardTaskDelegate::measures()
{
    // Kept for the program's life, as the lines are.
    static const Measures *const made = [] {
        // The fonts are given by position, so their order must match the order of the fields in
        // Measures.
        auto *m = new Measures{designFont(12, QFont::DemiBold), designFont(10.5), designFont(9.5),
                               designFont(10.5, QFont::Bold), designFont(10.5, QFont::Bold),
                               designFont(9, QFont::Bold)};
        const QFontMetricsF badge(m->badgeFont);
        m->badgeWidth = badge.horizontalAdvance(badgeText()) + 16;
        m->badgeHeight = badge.height() + 4;
        m->batchHeight = QFontMetricsF(m->batchFont).height();
        m->statusHeight = QFontMetricsF(m->statusFont).height();
        return m;
    }();
    return *made;
}

BoardTaskDelegate::BoardTaskDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_measures(measures())
    , m_lines(boardLines())
{
}

// The gap is split between the top and bottom of a row, so two neighbouring cards lie 3 + 3 = 6
// apart. A row of 300 by 80 holds a card of 280 by 74. Painting, clicks and the focus ring all
// take the card from here.
QRect BoardTaskDelegate::cardRect(const QRect &row)
{
    return row.adjusted(kListHPadding, kRowGap / 2, -kListHPadding, -kRowGap / 2);
}

QRect BoardTaskDelegate::relaunchRect(const QRect &row)
{
    // The capsule's text is fixed: measured once.
    static const int width =
        int(std::ceil(QFontMetricsF(measures().relaunchFont).horizontalAdvance(relaunchText()))) + 20;
    // QRect::bottom() is the last row of pixels inside, hence the + 1. For a card with top 3 and
    // height 100, bottom is 102 and the capsule starts at 102 - 10 - 22 + 1 = 71, covering 71 to
    // 92 and leaving 10 below. Both paint and the view's hit test use this rectangle, so the
    // capsule is clickable where it is drawn.
    const QRect card = cardRect(row);
    return QRect(card.left() + kCardHPadding, card.bottom() - kCardVPadding - kRelaunchHeight + 1, width,
                 kRelaunchHeight);
}

qreal BoardTaskDelegate::badgeWidth(const QModelIndex &index) const
{
    return index.data(BoardTaskModel::ComposableRole).toBool() ? m_measures.badgeWidth : 0;
}

qreal BoardTaskDelegate::batchWidth(qreal inner, const QModelIndex &index) const
{
    const QString label = index.data(BoardTaskModel::BatchLabelRole).toString();
    if (label.isEmpty())
        return 0;
    // For an inner width of 256 the label gets at most floor(102.4) = 102. A width of 0 stands for
    // no label, and the callers then leave out its gap as well.
    return std::min(m_lines.advance(PaintedText::flattened(label), m_measures.batchFont), std::floor(inner * kBatchShare));
}

qreal BoardTaskDelegate::statusWidth(qreal inner, const QModelIndex &index) const
{
    // What the label and badge leave of the line. With an inner width of 256, a label of 60 and a
    // badge of 50 the sentence gets 256 - 66 - 56 = 134; without the badge it gets 190. The lower
    // bound of 20 keeps a width to wrap in.
    qreal width = inner;
    for (const qreal extra : {batchWidth(inner, index), badgeWidth(index)}) {
        if (extra > 0)
            width -= extra + kGap;
    }
    return std::max<qreal>(width, 20);
}

QStringList BoardTaskDelegate::statusLines(qreal width, const QModelIndex &index) const
{
    // Font, width and line limit have to be those paint gives to drawWrapped, or the height
    // measured would not fit the text drawn.
    return m_lines.wrapped(index.data(BoardTaskModel::StatusLineRole).toString(), m_measures.statusFont, width, kStatusLines);
}

// Answers from the noted heights where it can. During a layout it measures a missing row and notes
// the result; at other times it measures without noting, so a stray question at another width
// cannot wipe the heights the list stands on.
QSize BoardTaskDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // At the least width of 120 a card still has 120 - 20 - 24 = 76 for its content.
    const int width = std::max(option.rect.width(), 120);
    const bool kept = m_record && index.row() >= 0 && index.row() < m_record->heights.size();
    // A row noted at the width asked (or asked without one: the list's
    // scroll step) is not measured again.
    if (kept && (!option.rect.isValid() || width == m_record->width)) {
        if (const int height = m_record->heights.at(index.row()); height >= 0)
            return QSize(m_record->width, height);
    }
    if (!kept || !m_layingOut || !option.rect.isValid())
        return QSize(width, rowHeight(index, width));
    // Laid out at another width: every row is measured again.
    if (m_record->width != width) {
        // Texts wrap differently at another width, so the noted heights must all belong to one
        // width. -1 marks a row not measured yet.
        m_record->width = width;
        m_record->heights.fill(-1);
    }
    const int height = rowHeight(index, width);
    m_record->heights[index.row()] = height;
    return QSize(width, height);
}

// A lower bound for rowHeight, which takes the larger of the status and batch heights and adds the
// capsule on top. The view divides by it to learn how many rows could be in sight at most.
int BoardTaskDelegate::shortestRow() const
{
    // No status line and no relaunch capsule: the batch label's line.
    const qreal height = kCardVPadding + kAvatarSide + kStack + kBarHeight + kStack + m_measures.batchHeight
                         + kCardVPadding;
    return int(std::ceil(height)) + kRowGap;
}

int BoardTaskDelegate::rowHeight(const QModelIndex &index, int width) const
{
    ++m_measureCount;
    const qreal inner = width - 2 * kListHPadding - 2 * kCardHPadding;
    const qreal status = m_measures.statusHeight * qreal(statusLines(statusWidth(inner, index), index).size());
    qreal height = kCardVPadding + kAvatarSide + kStack + kBarHeight + kStack + std::max(status, m_measures.batchHeight)
                   + kCardVPadding;
    if (index.data(BoardTaskModel::RelaunchRole).toBool())
        height += kStack + kRelaunchHeight;
    return int(std::ceil(height)) + kRowGap;
}

void BoardTaskDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    WidgetPaint::PainterStateGuard guard(*painter);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // Set before anything is drawn, so the whole card fades, its selection frame and capsule
    // included.
    if (index.data(BoardTaskModel::DimmedRole).toBool())
        painter->setOpacity(DSColor::Opacity::waitingTask);

    const QRectF card = cardRect(option.rect);
    const PaintedText::Card textsInside(*painter, card);
    const bool selected = index.data(BoardTaskModel::SelectedRole).toBool();
    WidgetPaint::paintCard(*painter, card, kCardRadius, DSColor::white());
    if (selected)
        WidgetPaint::strokeRoundedRect(*painter, card, kCardRadius, DSColor::brand(), 2);

    const qreal left = card.left() + kCardHPadding;
    const qreal inner = card.width() - 2 * kCardHPadding;
    qreal y = card.top() + kCardVPadding;

    // Name line: avatar and title.
    const QRectF avatar(left, y, kAvatarSide, kAvatarSide);
    const QString initial = index.data(BoardTaskModel::AvatarInitialRole).toString();
    // The picture is asked for in device pixels: the circle of 19 is requested as 38 by 38 on a
    // screen of ratio 2. An address that imageURL turns down gives a null image, and paintCircle
    // gets the initial to fall back on.
    if (const QString url = index.data(BoardTaskModel::AvatarURLRole).toString(); !url.isEmpty()) {
        // The account's picture; its initial on the name's gradient while it
        // loads or when it cannot be had.
        const QImage picture = AccountAvatarView::imageURL(url)
            ? m_pictures.image(option.widget, url, (avatar.size() * painter->device()->devicePixelRatioF()).toSize(),
                               PictureCache::Fit::Cover)
            : QImage();
        AccountAvatarView::paintCircle(*painter, avatar, picture, initial, m_measures.initialFont,
                                       AccountAvatarView::Fallback::gradient(), AccountAvatarView::nameSeed(initial));
    } else {
        WidgetPaint::PainterStateGuard avatarGuard(*painter);
        QPainterPath circle;
        circle.addEllipse(avatar);
        // Without a picture address the colour comes from the row number, so it belongs to the
        // place in the list and changes when the task moves.
        painter->fillPath(circle, QBrush(avatarPlaceholderGradient(index.row())));
        painter->setFont(m_measures.initialFont);
        painter->setPen(DSColor::white());
        painter->drawText(avatar, Qt::AlignCenter, initial);
    }
    const QRectF title(avatar.right() + 7, y, inner - kAvatarSide - 7, kAvatarSide);
    painter->setPen(DSColor::ink());
    m_lines.draw(*painter, title, index.data(BoardTaskModel::TitleRole).toString(), m_measures.titleFont);
    y += kAvatarSide + kStack;

    // The bars.
    const QVariantList colors = index.data(BoardTaskModel::PillColorsRole).toList();
    if (!colors.isEmpty()) {
        // Five segments on an inner width of 256 take four gaps of 3, leaving (256 - 12) / 5 =
        // 48.8 for a bar. A single bar needs no gap and fills the line.
        const qreal gap = colors.size() > 1 ? 3 : 0;
        const qreal barWidth = std::max<qreal>((inner - gap * (colors.size() - 1)) / colors.size(), 0.5);
        for (int i = 0; i < colors.size(); ++i) {
            const QRectF bar(left + i * (barWidth + gap), y, barWidth, kBarHeight);
            WidgetPaint::paintCard(*painter, bar, 2, colors.at(i).value<QColor>());
        }
    }
    // Moves on whether or not bars were drawn, as rowHeight counts the strip for every row.
    y += kBarHeight + kStack;

    // Status sentence (at most two lines), batch label (one line) and badge.
    painter->setPen(index.data(BoardTaskModel::StatusColorRole).value<QColor>());
    m_lines.drawWrapped(*painter, QRectF(left, y, statusWidth(inner, index), card.bottom() - y),
                        index.data(BoardTaskModel::StatusLineRole).toString(), m_measures.statusFont, kStatusLines);
    // The badge takes the right end and the label ends a gap before it. These are the widths
    // statusWidth took off, so the parts meet without overlapping: with left 22, inner 256, badge
    // 50 and label 60, the badge covers 228 to 278, the label 162 to 222 and the sentence 22 to
    // 156.
    qreal right = left + inner;
    if (const qreal badge = badgeWidth(index); badge > 0) {
        const QRectF rect(right - badge, y, badge, m_measures.badgeHeight);
        WidgetPaint::paintChip(*painter, rect, badgeText(), m_measures.badgeFont, DSColor::success(), DSColor::white(), 8);
        right -= badge + kGap;
    }
    if (const qreal label = batchWidth(inner, index); label > 0) {
        painter->setPen(DSColor::inkFaint());
        m_lines.draw(*painter, QRectF(right - label, y, label, m_measures.batchHeight),
                     index.data(BoardTaskModel::BatchLabelRole).toString(), m_measures.batchFont);
    }

    if (index.data(BoardTaskModel::RelaunchRole).toBool()) {
        const QRectF capsule = relaunchRect(option.rect);
        WidgetPaint::paintChip(*painter, capsule, relaunchText(), m_measures.relaunchFont, DSColor::brandTint(),
                               DSColor::brandDeep(), 10);
    }
}

// ---- view ----

BoardTaskListView::BoardTaskListView(BoardTaskModel *model, QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_delegate(new BoardTaskDelegate(this))
{
    setObjectName(QStringLiteral("board.tasks"));
    setAccessibleName(QStringLiteral("任务列表"));
    // Done before setModel, which already runs reset and with it the first use of the noted
    // heights.
    m_delegate->noteInto(&m_laidOut);
    setModel(model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // The selection is the selected task's row, for assistive technology.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A stop of the Tab chain, as the kit's buttons are; the ring lies
    // around the current row's card, not the whole list.
    setFocusPolicy(Qt::TabFocus);
    // Tab then leaves the list for the next control instead of stepping through its rows.
    setTabKeyNavigation(false);
    setAutoScroll(false);
    KeyboardFocus::setRingShown(this, false);
    m_ring = KeyboardFocus::newRingOver(viewport(), kCardRadius + kRingWidth);
    // The ring lies over the viewport and does not scroll with the rows, so it has to be placed
    // again on every scroll.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BoardTaskListView::placeRing);
    connect(model, &BoardTaskModel::selectedRowChanged, this, &BoardTaskListView::followSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The list stands on the column's own fill.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    setPalette(clear);
}

void BoardTaskListView::reset()
{
    // The base drops the current row and the selection, which is why followSelection restores them
    // from the model at the end.
    QListView::reset();
    m_filling = m_model->rowCount() > 0;
    // No row is asked for at a width of -1, as sizeHint asks for at least 120, so the first layout
    // sets the real width and measures.
    m_laidOut = BoardTaskDelegate::LaidOut{-1, QList<int>(m_model->rowCount(), -1)};
    // The frame the rows came in is painted without them; they are painted
    // from the turn after it (paintEvent).
    m_fillPending = m_filling;
    followSelection();
}

// Brings the view's selection in line with the model's. Setting the current row runs
// currentChanged and selectionChanged, which move the ring and tell assistive technology.
void BoardTaskListView::followSelection()
{
    const int row = m_model->selectedRow();
    if (row < 0) {
        // This leaves the current row alone, so the keyboard keeps its place and Space can select
        // it again.
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    // Returning here keeps an unchanged row from being set once more after a repeated signal.
    if (index == currentIndex() && selectionModel()->isSelected(index))
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // Without the focus the list stays where it was scrolled to.
    if (hasFocus())
        scrollTo(index);
}

void BoardTaskListView::askSelect(int position)
{
    if (const TaskListItem *task = m_model->taskAt(position))
        Q_EMIT selectRequested(task->taskId);
}

// Both event and keyPressEvent ask this, so Space is claimed from the board just when it would
// select something. With nothing selected the model's row is -1 and any valid current row counts.
bool BoardTaskListView::selectsCurrent() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() && index.row() != m_model->selectedRow();
}

void BoardTaskListView::placeRing()
{
    // The constructor's setModel can already make a row current, before the ring exists.
    if (!m_ring)
        return;
    const QModelIndex index = currentIndex();
    const bool shown = hasFocus() && index.isValid();
    if (shown) {
        const QRect card = BoardTaskDelegate::cardRect(visualRect(index));
        m_ring->setGeometry(card.adjusted(-kRingWidth, -kRingWidth, kRingWidth, kRingWidth));
        m_ring->raise();
    }
    m_ring->setVisible(shown);
}

void BoardTaskListView::tellCurrent()
{
    const QModelIndex index = currentIndex();
    // Without the focus a moving selection must not pull assistive technology's focus to this
    // list.
    if (!hasFocus() || !index.isValid())
        return;
    QAccessibleEvent told(this, QAccessible::Focus);
    told.setChild(index.row());
    AccessibleTell::send(told);
}

// Takes the place of QListView's own handler, which is not called: scrolling to the row is left to
// followSelection and focusInEvent.
void BoardTaskListView::currentChanged(const QModelIndex &, const QModelIndex &)
{
    placeRing();
    tellCurrent();
}

// The base is not called here either. The frame of a selected card is drawn from SelectedRole, and
// the model tells those rows as changed, so no repaint is asked for. In single selection one row
// at most goes and one comes, hence the first index of each; the removal is told before the
// addition.
void BoardTaskListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    for (const auto &[rows, kind] : {std::pair{deselected, QAccessible::SelectionRemove},
                                     std::pair{selected, QAccessible::SelectionAdd}}) {
        if (rows.isEmpty())
            continue;
        QAccessibleEvent told(this, kind);
        told.setChild(rows.indexes().constFirst().row());
        AccessibleTell::send(told);
    }
}

// Runs after layouts, when the current card may have moved or changed height.
void BoardTaskListView::updateGeometries()
{
    QListView::updateGeometries();
    placeRing();
}

void BoardTaskListView::focusInEvent(QFocusEvent *event)
{
    // The keyboard starts on the selected task's row, else on the first
    // (which is told as the row changes).
    const bool had = currentIndex().isValid();
    // NoUpdate makes the first row current without selecting it, since selecting goes through
    // selectRequested.
    if (!had && m_model->rowCount() > 0)
        selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
    placeRing();
    // A row made current just above was told by currentChanged; telling it here too would announce
    // it twice.
    if (had)
        tellCurrent();
}

void BoardTaskListView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    placeRing();
}

bool BoardTaskListView::event(QEvent *event)
{
    // The list takes its own keys before the board's shortcuts: the up and
    // down arrows, and Space, Return and Enter while they select; the left
    // and right arrows and a Space that selects nothing are the board's.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Accepting a ShortcutOverride makes Qt deliver the key as a key press instead of firing a
        // shortcut. The keypad flag is masked out so that the keypad's arrows and Enter count as
        // plain keys.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
                event->accept();
                return true;
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (selectsCurrent()) {
                    event->accept();
                    return true;
                }
                break;
            default:
                break;
            }
        }
    }
    return QListView::event(event);
}

void BoardTaskListView::keyPressEvent(QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        event->ignore();
        return;
    }
    const QModelIndex index = currentIndex();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The row above or below the keyboard's is selected; the keyboard
        // follows the selection.
        const int rows = m_model->rowCount();
        // From the last of five rows Down gives clamp(5, 0, 4) = 4, which is selected already, so
        // nothing is asked. The inner max keeps the bounds in order for an empty list, as
        // std::clamp requires. The current row is not moved here: that happens in followSelection
        // once the selection has changed.
        const int from = index.isValid() ? index.row() : 0;
        const int to = std::clamp(from + (event->key() == Qt::Key_Down ? 1 : -1), 0, std::max(rows - 1, 0));
        if (rows > 0 && to != m_model->selectedRow())
            askSelect(to);
        event->accept();
        return;
    }
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A key held down asks once; its repeats are accepted but do nothing.
        if (selectsCurrent() && !event->isAutoRepeat())
            askSelect(index.row());
        event->accept();
        return;
    default:
        // No search by typing: letters are the board's keys.
        event->ignore();
        return;
    }
}

// Counts from the shortest possible row, so it errs on the high side: a viewport of 600 and a
// shortest row of 77 give 7 + 1 = 8, the last one partly visible.
int BoardTaskListView::rowsInSight() const
{
    return viewport()->height() / std::max(1, m_delegate->shortestRow()) + 1;
}

// Chooses between laying out everything at once and filling in batches. With 8 rows in sight and
// 300 in all, the first pass takes 8, and three later turns take 100, 100 and 92.
void BoardTaskListView::doItemsLayout()
{
    const int rows = m_model->rowCount();
    // The heights noted stand for the rows they were measured for: a row
    // changed since is measured again when it was told (dataChanged), rows
    // that came or went measure the list anew.
    if (m_laidOut.heights.size() != rows)
        m_laidOut = BoardTaskDelegate::LaidOut{-1, QList<int>(rows, -1)};
    // Rows filled anew, more than the view can ever hold at once: those in
    // sight now, the others a batch a turn, under the scroll bar they will
    // need. Otherwise (and when laid out again once measured) all at once.
    const int inSight = rowsInSight();
    // A list scrolled down is laid out in one pass, since its position may lie beyond the rows of
    // a first batch.
    const bool batched = m_filling && rows > inSight && verticalScrollBar()->value() == 0;
    setLayoutMode(batched ? QListView::Batched : QListView::SinglePass);
    if (batched)
        setBatchSize(inSight);
    // Shown before the layout so that the first batch is measured at the final width. A bar
    // appearing later would narrow the viewport, and sizeHint would throw away all heights noted
    // so far.
    showScrollBar(batched ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    // sizeHint writes to the notes only between these two calls.
    m_delegate->setLayingOut(true);
    QListView::doItemsLayout();
    m_delegate->setLayingOut(false);
    // Changed after the base has laid out the first batch, so the larger size applies to the
    // timer's turns.
    if (batched)
        setBatchSize(kLaterBatch);
    batchDone();
}

void BoardTaskListView::timerEvent(QTimerEvent *event)
{
    // The following batches of a batched layout note their heights too.
    m_delegate->setLayingOut(true);
    QListView::timerEvent(event);
    m_delegate->setLayingOut(false);
    batchDone();
}

// Ends the filling once the last row has a height; layouts after that go in one pass. It is asked
// after a full layout and after a batch alike.
void BoardTaskListView::batchDone()
{
    if (!m_filling || !fullyMeasured())
        return;
    m_filling = false;
    showScrollBar(Qt::ScrollBarAsNeeded);
}

void BoardTaskListView::showScrollBar(Qt::ScrollBarPolicy policy)
{
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

int BoardTaskListView::rowsMeasured() const
{
    return int(std::count_if(m_laidOut.heights.cbegin(), m_laidOut.heights.cend(), [](int h) { return h >= 0; }));
}

int BoardTaskListView::measureCount() const
{
    return m_delegate->measureCount();
}

// The last row is enough to look at, because the layout measures from the top down. An empty list
// counts as not measured, but reset does not start a filling for it.
bool BoardTaskListView::fullyMeasured() const
{
    return !m_laidOut.heights.isEmpty() && m_laidOut.heights.constLast() >= 0;
}

void BoardTaskListView::paintEvent(QPaintEvent *event)
{
    // Rows filled anew: this frame shows the list without them, the next
    // turn paints them.
    if (m_fillPending) {
        // Several paints may come before the timer fires, and the flag keeps them to one timer. It
        // is started from the paint, not from reset, so the frame without rows has really been
        // drawn first.
        if (!m_fillPainting) {
            m_fillPainting = true;
            QTimer::singleShot(0, this, [this] {
                m_fillPending = false;
                m_fillPainting = false;
                viewport()->update();
            });
        }
        return;
    }
    QListView::paintEvent(event);
}

// True when the noted height still holds. A row gaining a second status line of 13 goes from 78 to
// 91: the new height is noted and false asks for a layout. A row not measured yet also gives
// false. The width is the noted one, so the record stays at a single width.
bool BoardTaskListView::remeasure(int position)
{
    if (position < 0 || position >= m_laidOut.heights.size() || m_laidOut.heights.at(position) < 0)
        return false;
    const int height = m_delegate->rowHeight(m_model->index(position), m_laidOut.width);
    if (height == m_laidOut.heights.at(position))
        return true;
    m_laidOut.heights[position] = height;
    return false;
}

void BoardTaskListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // Rows change height with their texts: each changed row is measured
    // again (alone), and the list is laid out again, from the heights noted,
    // when one no longer fits the room it was given.
    bool keptHeights = true;
    // remeasure stands before the && on purpose: the other way round, the first changed height
    // would stop the remaining rows from being measured.
    for (int position = topLeft.row(); position <= bottomRight.row(); ++position)
        keptHeights = remeasure(position) && keptHeights;
    // The layout is delayed, so several changes in one turn share it, and it finds the new heights
    // already noted.
    if (!keptHeights)
        scheduleDelayedItemsLayout();
}

// Heights are noted by position, so rows coming or going would leave them attached to the wrong
// tasks. They are dropped before the base acts, here and on removal; doItemsLayout then sees the
// differing size and starts a new record.
void BoardTaskListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    m_laidOut = BoardTaskDelegate::LaidOut{-1, {}};
    QListView::rowsInserted(parent, start, end);
}

void BoardTaskListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    m_laidOut = BoardTaskDelegate::LaidOut{-1, {}};
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

// An invalid rectangle means the row is gone or has no capsule, which is what clickAt tests for.
// The result is in viewport coordinates, as the click is.
QRect BoardTaskListView::relaunchRectAt(int position) const
{
    const QModelIndex index = m_model->index(position);
    if (!index.isValid() || !index.data(BoardTaskModel::RelaunchRole).toBool())
        return {};
    return BoardTaskDelegate::relaunchRect(visualRect(index));
}

void BoardTaskListView::clickAt(const QPoint &point)
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    const QString taskId = index.data(BoardTaskModel::TaskIdRole).toString();
    const QRect relaunch = relaunchRectAt(index.row());
    // The capsule lies inside the card, so it is tested first; otherwise a click on it would
    // select the task. A click in the gap between cards hits neither and does nothing.
    if (relaunch.isValid() && relaunch.contains(point)) {
        Q_EMIT relaunchRequested(taskId);
        return;
    }
    if (BoardTaskDelegate::cardRect(visualRect(index)).contains(point))
        Q_EMIT selectRequested(taskId);
}

// The press is swallowed without calling the base, so QListView does not select or move the
// current row by itself; the release does the work through clickAt.
void BoardTaskListView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void BoardTaskListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        clickAt(event->position().toPoint());
    event->accept();
}

void BoardTaskListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // A new width wraps the status lines differently, so the rows have to be measured and placed
    // again.
    scheduleDelayedItemsLayout();
    placeRing();
}
