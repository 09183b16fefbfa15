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
#include <optional>

class VideoBoardStore;

// The board's task list: one row per task of the store's list, in its order.
// Each row publishes its identifier ("board.task.<position>") under
// IdentifierRole and its texts and colours under the roles below, so the
// identifiers follow the positions, not the tasks.
//
// What a row shows depends on its task, on whether it is the selected one
// (with the selected task's live status) and on whether batch labels show.
// The model keeps its own copy of each and tells only the rows a change of
// the store touches: a list read again with the same tasks in the same order
// changes the rows that differ (none: nothing is told), a selection or live
// status the rows of the selected tasks; tasks that came, went or moved reset
// the list.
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
    // The position of the selected task, -1 when none is shown.
    int selectedRow() const { return positionOf(m_selectedTaskId); }

Q_SIGNALS:
    // Another task is selected, or none (not sent for a list filled anew).
    void selectedRowChanged();

private:
    void syncTasks();
    void syncSelection();
    void syncBatchLabels();
    int positionOf(const std::optional<QString> &taskId) const;
    void rowChanged(int position);

    QPointer<VideoBoardStore> m_store;
    // The rows as a list of the model's own, not shared with the store's:
    // a list shared with the store's would make the store copy all its rows
    // on the first row it changes in place.
    static QList<TaskListItem> ownCopy(const QList<TaskListItem> &tasks);

    QList<TaskListItem> m_tasks;
    // The number of the store's last change of its tasks this model took.
    quint64 m_tasksChangeSeen = 0;
    std::optional<QString> m_selectedTaskId;
    std::optional<TaskStatus> m_detail;
    bool m_batchLabels = false;
};

// Paints a task row: a white card (outlined in the brand colour when
// selected, faint when dimmed) with the avatar and title, the bars, the
// status line with its batch label and badge, and the relaunch capsule of a
// failed task.
//
// A row's height reads only its own texts, and is measured when the list is
// filled or laid out at another width, or when the row changed; otherwise it
// is read from what its view noted. The fonts, what they measure and the
// shaped lines are made once per program (a board made again paints the
// texts the last one shaped).
class BoardTaskDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The heights of the rows as a view laid them out, by row, and the width
    // they were measured at (-1: a row not measured).
    struct LaidOut
    {
        int width = -1;
        QList<int> heights;
    };

    explicit BoardTaskDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A row's height at a width (that of a row at least 120 wide).
    int rowHeight(const QModelIndex &index, int width) const;
    // The least height a row can have, whatever its texts.
    int shortestRow() const;
    // How many times a row's texts were measured for its height.
    int measureCount() const { return m_measureCount; }
    // Where a view notes its rows' heights (none: every height is measured).
    // A row noted there at the width asked is not measured again; one not
    // noted is measured, and noted while the view lays its rows out.
    void noteInto(LaidOut *record) { m_record = record; }
    void setLayingOut(bool layingOut) { m_layingOut = layingOut; }

    // Where a row's card and its relaunch capsule are drawn, within the row.
    static QRect cardRect(const QRect &row);
    static QRect relaunchRect(const QRect &row);

private:
    // The width of the "可合成" badge (none: 0), of the batch label on a
    // card of inner width `inner`, and what they leave to the status sentence.
    qreal badgeWidth(const QModelIndex &index) const;
    qreal batchWidth(qreal inner, const QModelIndex &index) const;
    qreal statusWidth(qreal inner, const QModelIndex &index) const;
    // The status sentence's lines at a width: at most two, the last elided.
    QStringList statusLines(qreal width, const QModelIndex &index) const;

    // The fonts and what they measure, made once per program.
    struct Measures
    {
        QFont titleFont;
        QFont statusFont;
        QFont batchFont;
        QFont badgeFont;
        QFont relaunchFont;
        QFont initialFont;
        qreal badgeWidth = 0;
        qreal badgeHeight = 0;
        qreal batchHeight = 0;
        qreal statusHeight = 0; // one line of the status sentence
    };
    static const Measures &measures();

    const Measures &m_measures;
    LaidOut *m_record = nullptr;
    bool m_layingOut = false;
    mutable int m_measureCount = 0;

    // The shaped lines of every board of the program (main thread only).
    TextLineCache &m_lines;

    // The account pictures, from the period's cache.
    mutable PicturesOfView m_pictures;
};

// The scrolling list of task rows. A click on a card asks to select its task,
// a click on the relaunch capsule asks to relaunch it.
//
// From the keyboard the list is one stop of the Tab chain (a click does not
// focus it): the up and down arrows ask to select the task above or below,
// Space, Return and Enter the task of the row the keyboard is on when it is
// not the selected one (otherwise Space is the board's); the left and right
// arrows stay the board's. The keyboard is on the selected task's row (the
// first row while none is selected), the kit's focus ring around its card.
// Assistive technology reads the rows by their titles and states, the
// selected one selected, and is told of the row the keyboard is on as the
// list takes the focus and as the selection moves under it, and of the
// selection wherever the focus is.
//
// A list filled anew (its rows came, went or moved) is painted without its
// rows in the frame they came in, and with them from the turn after that
// frame: the rows in sight are measured first, and when more rows come than
// the view can ever show at once (its scroll bar is then certain) the others
// are measured a batch a turn after them. Until the last is measured the
// scroll bar shows (as it will once they are), over the rows measured so far.
class BoardTaskListView final : public QListView
{
    Q_OBJECT

public:
    explicit BoardTaskListView(BoardTaskModel *model, QWidget *parent = nullptr);

    // Lays every row out, noting the heights it gave them: at once, or the
    // rows in sight first and the others over the following turns (above).
    void doItemsLayout() override;
    void reset() override;

    // The rows whose heights are noted: since the list was last filled,
    // or laid out at another width.
    int rowsMeasured() const;
    // Whether every row has been measured since then.
    bool fullyMeasured() const;
    // How many times the view had a row's texts measured for its height.
    int measureCount() const;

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
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // What the row the keyboard is on and the selection change is told here
    // (the rows draw their selection from the model, and Qt's telling lays
    // the whole list out).
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void updateGeometries() override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    // A changed row is measured again, alone: one that no longer has the
    // height it was laid out at lays the list out again from the heights
    // noted (no other row is measured); one that keeps it is only repainted.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    // Rows that come or go (the model resets instead): measured anew.
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    // Measures a changed row again and notes its height; whether it kept
    // the one it was laid out at (a row never measured: false).
    bool remeasure(int position);
    // The rows a batch lays out: those the viewport can hold at the least
    // height a row has, and one.
    int rowsInSight() const;
    // After a batch: once every row is measured, the scroll bar back to
    // showing as needed.
    void batchDone();
    void showScrollBar(Qt::ScrollBarPolicy policy);
    // The keyboard goes to the selected task's row (kept where it is while
    // none is selected).
    void followSelection();
    // Asks to select the task of a row.
    void askSelect(int position);
    // The ring around the current row's card while the list has the focus.
    void placeRing();
    // Tells assistive technology the row the keyboard is on, while the list
    // has the focus.
    void tellCurrent();
    // Whether Space, Return or Enter would select the current row.
    bool selectsCurrent() const;

    BoardTaskModel *m_model;
    BoardTaskDelegate *m_delegate;
    BoardTaskDelegate::LaidOut m_laidOut;
    // Rows filled anew, not painted yet; their painting is due.
    bool m_fillPending = false;
    bool m_fillPainting = false;
    // Rows that have not all been measured since they were filled.
    bool m_filling = false;
    QPointer<QWidget> m_ring;
};
