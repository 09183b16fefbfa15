#pragma once

#include <QWidget>

class BillListModel;
class QListView;

// The bill sheet's table: the column header over the list of month headers
// and records of a BillListModel (not owned).
class BillTablePage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BillTablePage)

public:
    explicit BillTablePage(BillListModel *model, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }

private:
    QListView *m_list = nullptr;
};
