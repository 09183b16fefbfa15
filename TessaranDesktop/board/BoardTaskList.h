#pragma once

#include "ui/PictureCache.h"
#include "videoservice/TaskRecords.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include "client/TextLineCache.h"

#include <functional>

class VideoBoardStore;

// The board's task list: one row per task of the store's list, in its order.
// Each row publishes its identifier ("board.task.<position>") under
// IdentifierRole and its texts and colours under the roles below, so the
// identifiers follow the positions, not the tasks.
class BoardTaskModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoardTaskModel)

public:
    enum Role {
        TaskIdRole = Qt::UserRole + 1,
        TitleRole,          // the row's title (its accessibility label)
        StatusValueRole,    // the status word, " · 已选" when selected
        StatusLineRole,     // the sentence under the bars
        StatusColorRole,    // QColor of that sentence
        SelectedRole,
        DimmedRole,
        ComposableRole,     // the "可合成" badge
        BatchLabelRole,     // QString; empty: no batch label
        PillColorsRole,     // QVariantList of QColor, one per bar
        RelaunchRole,       // bool: the row has the relaunch button
        AvatarInitialRole,  // the placeholder's character
        AvatarURLRole,      // QString: the account picture address, trimmed; empty: none
    };

    explicit BoardTaskModel(VideoBoardStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The task shown at a position, or none.
    const TaskListItem *taskAt(int position) const;

private:
    void sync();

    QPointer<VideoBoardStore> m_store;
    QList<TaskListItem> m_tasks;
};

// Paints a task row: a white card (outlined in the brand colour when
// selected, faint when dimmed) with the avatar and title, the bars, the
// status line with its batch label and badge, and the relaunch capsule of a
// failed task.
class BoardTaskDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a row's card and its relaunch capsule are drawn, within the row.
    static QRect cardRect(const QRect &row);
    static QRect relaunchRect(const QRect &row);

private:
    // The status sentence's lines at a width: at most two, the last elided.
    QStringList statusLines(qreal width, const QModelIndex &index) const;

    mutable TextLineCache m_lines;

    // The account pictures, from the period's cache.
    mutable PicturesOfView m_pictures;
};

// The scrolling list of task rows. A click on a card asks to select its task,
// a click on the relaunch capsule asks to relaunch it.
class BoardTaskListView final : public QListView
{
    Q_OBJECT

public:
    explicit BoardTaskListView(BoardTaskModel *model, QWidget *parent = nullptr);

    BoardTaskModel *taskModel() const { return m_model; }
    // The relaunch capsule of the row at a position, in viewport coordinates
    // (empty when it has none).
    QRect relaunchRectAt(int position) const;
    // What a click at a viewport point does (also used by tests).
    void clickAt(const QPoint &point);

Q_SIGNALS:
    void selectRequested(const QString &taskId);
    void relaunchRequested(const QString &taskId);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    BoardTaskModel *m_model;
};
