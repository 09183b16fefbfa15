/*
 * Flattens month groups into one list in which each month's header row is followed by its records.
 * setGroups() stores an entry per row with indexes into m_groups, and data() follows them back, so
 * groups and entries must be replaced together. The free functions turn a group or record into the
 * text and colour that data() hands out.
 */
#include "credits/BillListModel.h"

#include "client/DSColor.h"
#include "client/DateFormat.h"
#include "client/IdentifierRole.h"
#include "credits/BalanceCenter.h"

QString billMonthHeaderText(const MonthGroup &group)
{
    return group.monthKey + QStringLiteral(" · 充 ") + formatTokenAmount(group.rechargeTotal) + QStringLiteral(" · 耗 ")
           + formatTokenAmount(group.consumeTotal);
}

QString billSignedTokensText(const BillItem &item)
{
    // Type 2 with tokenAmount 1500 gives "-1,500", or "+1,500" for a credit-back order type. Type
    // 1 adds the gift: 1000 and 200 give "+1,200". Other types carry no added sign. The sign is
    // put before the formatted figure, so amounts are expected to be non-negative.
    if (item.type == 2)
        return (isCreditBackOrderType(item.orderType) ? QStringLiteral("+") : QStringLiteral("-"))
               + formatTokenAmount(item.tokenAmount);
    if (item.type == 1)
        return QStringLiteral("+") + formatTokenAmount(item.tokenAmount + item.giftAmount);
    return formatTokenAmount(item.tokenAmount);
}

QColor billRowColor(const BillItem &item)
{
    // Follows the same cases as billSignedTokensText(): the success colour goes with a plus, ink
    // with a minus. A change to one needs the other.
    if (item.type == 2)
        return isCreditBackOrderType(item.orderType) ? DSColor::successDeep() : DSColor::ink();
    if (item.type == 1)
        return DSColor::successDeep();
    return DSColor::inkTertiary();
}

BillListModel::BillListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

BillListModel::~BillListModel() = default;

void BillListModel::setGroups(QList<MonthGroup> groups)
{
    // Views drop their indexes at a reset, so both lists are rebuilt between begin and end.
    beginResetModel();
    m_groups = std::move(groups);
    m_entries.clear();
    qsizetype total = m_groups.size();
    for (const MonthGroup &g : std::as_const(m_groups))
        total += g.items.size();
    m_entries.reserve(total);
    // Records are numbered through all months, headers by group. Months with 2 and 1 records give
    // header 0, records 0 and 1, header 1, record 2. An item of -1 marks a header.
    int number = 0;
    for (int g = 0; g < m_groups.size(); ++g) {
        m_entries.append(Entry{g, -1, g});
        for (int i = 0; i < m_groups.at(g).items.size(); ++i)
            m_entries.append(Entry{g, i, number++});
    }
    endResetModel();
}

int BillListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list and has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant BillListModel::data(const QModelIndex &index, int role) const
{
    // Past this test the row is within m_entries, so the at() calls below stay in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Entry &e = m_entries.at(index.row());
    const MonthGroup &group = m_groups.at(e.group);
    if (e.item < 0) {
        switch (role) {
        case IdentifierRole:
            return QString(QStringLiteral("bill.month.") + QString::number(e.number));
        case Qt::DisplayRole:
        case ItemTextRole:
        case Qt::AccessibleDescriptionRole:
            return billMonthHeaderText(group);
        case RowKindRole:
            return int(RowKind::month);
        case RowNumberRole:
            return e.number;
        default:
            return QVariant();
        }
    }
    const BillItem &item = group.items.at(e.item);
    switch (role) {
    case IdentifierRole:
        return QString(QStringLiteral("bill.row.") + QString::number(e.number));
    case RowKindRole:
        return int(RowKind::record);
    case RowNumberRole:
        return e.number;
    case TimeTextRole:
        return makeDateFormatter(QStringLiteral("MM-dd HH:mm")).format(item.createdAt);
    case Qt::DisplayRole:
    case ItemTextRole:
        return billItemText(item);
    case AccountTextRole:
        // Filled only for a non-zero tpaId without a nickname: 42 gives "账号 42". Otherwise the
        // string is empty.
        if (item.tpaId != 0 && item.nickname.isEmpty())
            return QString(QStringLiteral("账号 ") + QString::number(item.tpaId));
        return QString();
    case OrderNoRole:
        return item.orderNo;
    case TokensTextRole:
        return billSignedTokensText(item);
    case BadgeValueRole:
    case Qt::AccessibleDescriptionRole:
        return QString(billCategoryLabel(item) + u' ' + billSignedTokensText(item) + QStringLiteral(" 词元"));
    case RowColorRole:
        return billRowColor(item);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> BillListModel::roleNames() const
{
    // Starting from the base names keeps the standard roles, such as display, available by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdentifierRole, "identifier");
    names.insert(RowKindRole, "rowKind");
    names.insert(TimeTextRole, "timeText");
    names.insert(ItemTextRole, "itemText");
    names.insert(AccountTextRole, "accountText");
    names.insert(OrderNoRole, "orderNo");
    names.insert(TokensTextRole, "tokensText");
    names.insert(BadgeValueRole, "badgeValue");
    names.insert(RowColorRole, "rowColor");
    names.insert(RowNumberRole, "rowNumber");
    return names;
}
