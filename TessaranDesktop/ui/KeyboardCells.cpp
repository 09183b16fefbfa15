#include "ui/KeyboardCells.h"

#include "ui/KeyboardFocus.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// The table's selection, which holds nothing. In single selection the view
// itself only ever clears and selects (a click, a key, the current cell
// moved); adding one cell to the selection is what assistive technology's
// action on a cell asks, and it is reported instead (on a later turn: the
// press may take the table away).
class CellAsked final : public QItemSelectionModel
{
public:
    CellAsked(QAbstractItemModel *model, QObject *parent, std::function<void(const QModelIndex &)> asked)
        : QItemSelectionModel(model, parent)
        , m_asked(std::move(asked))
    {
    }

    void select(const QModelIndex &index, SelectionFlags command) override
    {
        if (command != Select || !index.isValid())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, cell = QPersistentModelIndex(index)] {
                if (cell.isValid())
                    m_asked(cell);
            },
            Qt::QueuedConnection);
    }

    void select(const QItemSelection &, SelectionFlags) override {}

private:
    std::function<void(const QModelIndex &)> m_asked;
};

} // namespace

KeyboardCells::KeyboardCells(QAbstractItemView *view, Pressable pressable, Press press, qreal ringRadius)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
    , m_pressable(std::move(pressable))
    , m_press(std::move(press))
{
    setObjectName(QStringLiteral("KeyboardCells"));
    m_view->setFocusPolicy(Qt::TabFocus);
    // Tab leaves the table (the arrows walk its cells).
    m_view->setTabKeyNavigation(false);
    // The ring lies on the current cell, not around the whole table.
    KeyboardFocus::setRingShown(m_view, false);
    m_ring = KeyboardFocus::newRingOver(m_view->viewport(), ringRadius);
    m_view->installEventFilter(this);
    m_viewport->installEventFilter(this);
    const auto follow = [this] { placeRing(); };
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
    if (QAbstractItemModel *model = m_view->model()) {
        // Assistive technology selects a cell only where the view selects.
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
        m_view->setSelectionModel(new CellAsked(model, m_view, [cells = QPointer<KeyboardCells>(this)](const QModelIndex &cell) {
            if (cells && cells->m_pressable(cell))
                cells->m_press(cell);
        }));
        connect(model, &QAbstractItemModel::modelReset, this, follow);
        connect(model, &QAbstractItemModel::layoutChanged, this, follow);
        connect(model, &QAbstractItemModel::rowsInserted, this, follow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
        connect(model, &QAbstractItemModel::dataChanged, this, follow);
    }
}

QModelIndex KeyboardCells::current() const
{
    return m_view->currentIndex();
}

QModelIndex KeyboardCells::firstPressable() const
{
    const QAbstractItemModel *model = m_view->model();
    if (!model)
        return {};
    for (int row = 0; row < model->rowCount(m_view->rootIndex()); ++row) {
        for (int column = 0; column < model->columnCount(m_view->rootIndex()); ++column) {
            const QModelIndex index = model->index(row, column, m_view->rootIndex());
            if (m_pressable(index))
                return index;
        }
    }
    return {};
}

// The next cell that acts from `from` in the arrow's direction: along the
// row for left and right (on to the next or previous row at its end), along
// the column for up and down (the nearest cell that acts in that row when
// the column has none there).
QModelIndex KeyboardCells::step(const QModelIndex &from, int key) const
{
    const QAbstractItemModel *model = m_view->model();
    if (!model || !from.isValid())
        return firstPressable();
    const int rows = model->rowCount(m_view->rootIndex());
    const int columns = model->columnCount(m_view->rootIndex());
    const auto at = [&](int row, int column) { return model->index(row, column, m_view->rootIndex()); };
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        const int delta = key == Qt::Key_Right ? 1 : -1;
        int row = from.row();
        int column = from.column() + delta;
        while (row >= 0 && row < rows) {
            for (; column >= 0 && column < columns; column += delta) {
                if (m_pressable(at(row, column)))
                    return at(row, column);
            }
            row += delta;
            column = delta > 0 ? 0 : columns - 1;
        }
        return from;
    }
    const int stride = m_rowStride ? std::max(1, m_rowStride()) : 1;
    const int delta = key == Qt::Key_Down ? stride : -stride;
    for (int row = from.row() + delta; row >= 0 && row < rows; row += delta) {
        if (m_pressable(at(row, from.column())))
            return at(row, from.column());
        for (int distance = 1; distance < columns; ++distance) {
            for (const int column : {from.column() - distance, from.column() + distance}) {
                if (column >= 0 && column < columns && m_pressable(at(row, column)))
                    return at(row, column);
            }
        }
    }
    return from;
}

void KeyboardCells::moveTo(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
    // A table as tall as its rows lies in a page that scrolls instead.
    const QRect cell = m_view->visualRect(index);
    for (QWidget *at = m_view->parentWidget(); at; at = at->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(at);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(m_view))
            continue;
        const QPoint centre = m_view->viewport()->mapTo(area->widget(), cell.center());
        area->ensureVisible(centre.x(), centre.y(), cell.width() / 2 + 8, cell.height() / 2 + 8);
    }
    placeRing();
}

void KeyboardCells::placeRing()
{
    if (!m_ring)
        return;
    const QModelIndex index = m_view->currentIndex();
    const QRect cell = index.isValid() && m_pressable(index) ? m_view->visualRect(index) : QRect();
    const bool shown = m_ringShown && m_view->hasFocus() && cell.isValid();
    if (shown) {
        m_ring->setGeometry(cell.adjusted(1, 1, -1, -1));
        m_ring->raise();
    }
    m_ring->setVisible(shown);
}

bool KeyboardCells::eventFilter(QObject *watched, QEvent *event)
{
    // Pointers compared only: the view may be on its way out.
    if (watched == m_viewport) {
        if (event->type() == QEvent::Resize)
            placeRing();
        return false;
    }
    if (watched != m_view)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn: {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        m_ringShown = reason != Qt::MouseFocusReason;
        if (!m_view->currentIndex().isValid() || !m_pressable(m_view->currentIndex()))
            moveTo(firstPressable());
        else
            placeRing();
        break;
    }
    case QEvent::FocusOut:
        // Also sent while the view is being destroyed: the view is not asked.
        m_ringShown = false;
        if (m_ring)
            m_ring->hide();
        break;
    case QEvent::ShortcutOverride:
        // The table takes its keys before a window's shortcut for them.
        if (KeyboardFocus::takesOwnKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            m_ringShown = true;
            moveTo(step(m_view->currentIndex(), key->key()));
            return true;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const QModelIndex index = m_view->currentIndex();
            if (!key->isAutoRepeat() && index.isValid() && m_pressable(index))
                m_press(index);
            return true;
        }
        default:
            return false;
        }
    }
    default:
        break;
    }
    return false;
}
