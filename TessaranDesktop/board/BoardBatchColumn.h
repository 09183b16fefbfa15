#pragma once

#include <QWidget>

class BoardTaskListView;
class BoardTaskModel;
class BoardView;
class ElidedLabel;
class LabelButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

// The board's left column, 268 wide on the sunken surface: the batch title
// (double-click renames the batch) with the picker toggle, or the rename
// field; the unfolded batch picker; the count chips; the task list (or its
// empty notice); the standing hint at the bottom.
class BoardBatchColumn final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 268;

    BoardBatchColumn(BoardView &board, QWidget *parent = nullptr);

    // View state: the rename field's text and the unfolded picker.
    QString renameDraft() const;
    bool pickerOpen() const { return m_pickerOpen; }
    void setPickerOpen(bool open);

    // A double-click on the title: starts renaming the selected batch.
    void startRename();
    void commitRename();
    void cancelRename();

    // Puts the keyboard on the task list, as the keyboard would, where it
    // is shown.
    void focusTaskList();

    // The count chips' texts, in order.
    QStringList chipTexts() const;
    BoardTaskListView *taskList() const { return m_list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildTitleRow(QWidget *parent);
    QWidget *buildRenameRow(QWidget *parent);
    void buildEmptyNotice();
    void refreshHeader();
    void refreshPicker();
    void refreshChips();
    void refreshListArea();

    BoardView &m_board;
    bool m_pickerOpen = false;

    QWidget *m_titleRow = nullptr;
    ElidedLabel *m_title = nullptr;
    LabelButton *m_toggle = nullptr;
    QWidget *m_renameRow = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_picker = nullptr;
    QVBoxLayout *m_pickerLayout = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QStackedWidget *m_listArea = nullptr;
    QWidget *m_empty = nullptr;
    BoardTaskModel *m_model = nullptr;
    BoardTaskListView *m_list = nullptr;
};
