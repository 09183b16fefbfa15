#pragma once

#include "credits/BillStore.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>

// The bill sheet's table as one flat list: for each month, newest first, a
// header row ("bill.month.<k>") followed by its records ("bill.row.<n>", n
// running across months). Texts are formed when a row is asked for.
class BillListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BillListModel)

public:
    enum class RowKind { month, record };

    enum Role {
        RowKindRole = Qt::UserRole + 1, // int(RowKind)
        TimeTextRole,        // "MM-dd HH:mm"
        ItemTextRole,        // billItemText; the month header's text for a month row
        AccountTextRole,     // "账号 <tpaId>" when there is an account id and no nickname, else empty
        OrderNoRole,
        TokensTextRole,      // billSignedTokensText
        BadgeValueRole,      // "<category> <signed> 词元"
        RowColorRole,        // QColor of the item and tokens cells
        RowNumberRole,       // running row number, or the month's position
    };

    explicit BillListModel(QObject *parent = nullptr);
    ~BillListModel() override;

    void setGroups(QList<MonthGroup> groups);
    const QList<MonthGroup> &groups() const { return m_groups; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Entry
    {
        int group;
        int item; // -1 for the month header
        int number;
    };

    QList<MonthGroup> m_groups;
    QList<Entry> m_entries;
};

// "2025-03 · 充 12,000 · 耗 3,456".
QString billMonthHeaderText(const MonthGroup &group);
// "+"/"-" and the grouped credits of a record, as the sheet shows them.
QString billSignedTokensText(const BillItem &item);
// The colour of a record's item and tokens cells.
QColor billRowColor(const BillItem &item);
