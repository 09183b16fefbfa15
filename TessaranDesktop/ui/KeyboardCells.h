#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractItemView;
class QWidget;

// The keyboard path through a table whose cells a click acts on (a row's
// check box, its persona, its manage button): the table is one stop of the
// Tab chain; in it the arrow keys move among the cells that act (the others
// are passed over), Space and Return press the current one, as a click on it
// would; the kit's focus ring lies on the current cell while the table has
// the keyboard focus, and the table and the page it lies in scroll to it.
// A click does not take the focus. The table holds no selection: assistive
// technology's action on a cell (Toggle, which would select it) presses the
// cell as a click does. (It asks the table for single selection, which the
// owner leaves as it is.)
class KeyboardCells final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyboardCells)

public:
    using Pressable = std::function<bool(const QModelIndex &)>;
    using Press = std::function<void(const QModelIndex &)>;

    // pressable: whether a click on the cell acts; press: what a click on it
    // does. Lives as long as the view.
    KeyboardCells(QAbstractItemView *view, Pressable pressable, Press press, qreal ringRadius = 6);

    // For a grid laid over a list (a card per row of one column): up and
    // down move by this many rows, the grid's columns.
    void setRowStride(std::function<int()> stride) { m_rowStride = std::move(stride); }

    QModelIndex current() const;
    // The ring over the current cell, shown while the table has the focus.
    QWidget *ring() const { return m_ring; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QModelIndex firstPressable() const;
    QModelIndex step(const QModelIndex &from, int key) const;
    void moveTo(const QModelIndex &index);
    void placeRing();

    QAbstractItemView *m_view;
    QWidget *m_viewport;
    Pressable m_pressable;
    Press m_press;
    std::function<int()> m_rowStride;
    QPointer<QWidget> m_ring;
    bool m_ringShown = false;
};
