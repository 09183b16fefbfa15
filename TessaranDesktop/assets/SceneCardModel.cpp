/*
 * Keeps a copy of the store's scenes and account options and serves it as a two-level model, a row
 * per card with child rows for the parts that card shows. The constructor takes the first copy;
 * after that sync compares the store's list with the copy whenever scenes or accounts change, and
 * patches rows, appends rows or resets. Patching goes through replaceCard, which keeps the
 * child-row signals in step with parts(). data builds its texts on demand from the copy through
 * the static helpers, so a view reads the cards the model holds and not the store directly.
 */
#include "assets/SceneCardModel.h"

#include "assets/AssetTexts.h"
#include "assets/AssetsStore.h"
#include "client/IdentifierRole.h"

#include <QStringList>

namespace {

QString partSuffix(SceneCardModel::Part part)
{
    switch (part) {
    case SceneCardModel::Part::Name:
        return QStringLiteral(".name");
    case SceneCardModel::Part::State:
        return QStringLiteral(".state");
    case SceneCardModel::Part::Badge:
        return QStringLiteral(".badge");
    case SceneCardModel::Part::Cover:
        return QStringLiteral(".cover");
    }
    return QString();
}

} // namespace

SceneCardModel::SceneCardModel(AssetsStore *store, QObject *parent)
    : CardPartsModel(parent)
    , m_store(store)
{
    if (store) {
        m_cards = store->scenes();
        m_options = store->accountOptions();
        connect(store, &AssetsStore::scenesChanged, this, &SceneCardModel::sync);
        connect(store, &AssetsStore::accountsChanged, this, &SceneCardModel::sync);
    }
}

std::optional<int> SceneCardModel::rowOf(quint64 id) const
{
    for (int i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

bool SceneCardModel::isStandardizing(const SceneCard &card)
{
    return card.standardizeStatus == 1;
}

// The order fixes the child-row numbers: name 0, state 1, then badge and cover as they apply. A
// cover is row 2 on a card without a badge and row 3 on one with it, so a part is looked up by
// position in this list and not by a fixed number.
QList<SceneCardModel::Part> SceneCardModel::parts(const SceneCard &card)
{
    QList<Part> parts{Part::Name, Part::State};
    if (!card.defaultForTpaIds.isEmpty())
        parts.append(Part::Badge);
    if (isStandardizing(card))
        parts.append(Part::Cover);
    return parts;
}

QString SceneCardModel::accountLabel(const QList<AssetAccountOption> &options, quint64 tpaId)
{
    for (const AssetAccountOption &option : options) {
        if (option.id == tpaId)
            return option.name.isEmpty() ? QStringLiteral("未命名账号") : option.name;
    }
    return QStringLiteral("账号") + QString::number(tpaId);
}

// Defaults [8, 3, 5] with account 8 named "A" give "A默认 +2": the first id supplies the label and
// the other two are only counted.
QString SceneCardModel::badgeText(const SceneCard &card, const QList<AssetAccountOption> &options)
{
    if (card.defaultForTpaIds.isEmpty())
        return QString();
    const QString label = accountLabel(options, card.defaultForTpaIds.constFirst());
    if (card.defaultForTpaIds.size() == 1)
        return label + QStringLiteral("默认");
    return label + QStringLiteral("默认 +") + QString::number(card.defaultForTpaIds.size() - 1);
}

QString SceneCardModel::stateSummary(const SceneCard &card)
{
    QStringList parts;
    if (!card.defaultForTpaIds.isEmpty())
        parts << QString::number(card.defaultForTpaIds.size()) + QStringLiteral(" 个账号默认");
    parts << (isStandardizing(card) ? QStringLiteral("标准化中") : QStringLiteral("已标准化"));
    return parts.join(QStringLiteral(" · "));
}

QString SceneCardModel::shownName(const SceneCard &card)
{
    return card.name.isEmpty() ? QStringLiteral("未命名场景") : card.name;
}

// With ids [5, 7] held, a new list [5, 7, 9] patches rows 0 and 1 where they differ and inserts
// row 2, while [7] or [7, 5] resets. Once the store is gone the last copy stays.
void SceneCardModel::sync()
{
    if (!m_store)
        return;
    const QList<SceneCard> &now = m_store->scenes();
    const QList<AssetAccountOption> options = m_store->accountOptions();
    const qsizetype old = m_cards.size();
    // The same scenes in the same order, maybe more after them.
    bool samePrefix = now.size() >= old;
    for (qsizetype i = 0; samePrefix && i < old; ++i)
        samePrefix = now.at(i).id == m_cards.at(i).id;
    if (!samePrefix) {
        beginResetModel();
        m_cards = now;
        m_options = options;
        endResetModel();
        return;
    }
    const bool optionsChanged = options != m_options;
    for (int i = 0; i < int(old); ++i) {
        const SceneCard &card = now.at(i);
        // A badge names an account: its text follows the account list.
        const bool badgeTextChanged =
            optionsChanged && badgeText(card, options) != badgeText(m_cards.at(i), m_options);
        if (card == m_cards.at(i) && !badgeTextChanged)
            continue;
        replaceCard(i, card);
    }
    m_options = options;
    if (now.size() > old) {
        beginInsertRows(QModelIndex(), int(old), int(now.size() - 1));
        // The loop above has already brought the old rows up to date, so taking the whole list
        // here adds just the announced tail.
        m_cards = now;
        endInsertRows();
    }
}

// Child rows are added and removed at the end, whichever part came or went. A card going from
// name, state, cover to name, state, badge, cover inserts row 3, and the dataChanged for the kept
// rows tells views that row 2 now holds the badge.
void SceneCardModel::replaceCard(int row, const SceneCard &card)
{
    const QModelIndex top = index(row, 0);
    const int before = int(parts(m_cards.at(row)).size());
    const int after = int(parts(card).size());
    if (after < before) {
        beginRemoveRows(top, after, before - 1);
        // partCount is computed from m_cards, so the card must change between begin and end: views
        // count the old parts before and the new ones after.
        m_cards[row] = card;
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows(top, before, after - 1);
        m_cards[row] = card;
        endInsertRows();
    } else {
        m_cards[row] = card;
    }
    Q_EMIT dataChanged(top, top);
    // An equal count can still mean other parts, as when a badge goes while a cover comes, so the
    // kept rows are announced too.
    const int kept = std::min(before, after);
    if (kept > 0)
        Q_EMIT dataChanged(index(0, 0, top), index(kept - 1, 0, top));
}

Qt::ItemFlags SceneCardModel::flags(const QModelIndex &index) const
{
    // Enabled but not selectable: views built on this model get no selection.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant SceneCardModel::data(const QModelIndex &index, int role) const
{
    const int row = cardOf(index);
    if (row < 0 || row >= m_cards.size())
        return {};
    const bool top = isCard(index);
    const SceneCard &card = m_cards.at(row);
    const QString prefix = QStringLiteral("scene.card.") + QString::number(row);
    if (top) {
        switch (role) {
        case IdentifierRole:
            return prefix;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return shownName(card);
        case Qt::AccessibleDescriptionRole:
            return stateSummary(card);
        case SceneIdRole:
            return QVariant::fromValue(card.id);
        case StandardizingRole:
            return isStandardizing(card);
        default:
            return {};
        }
    }
    const QList<Part> cardParts = parts(card);
    // An index can outlive its part, for example the cover's row once standardizing has ended.
    if (index.row() >= cardParts.size())
        return {};
    const Part part = cardParts.at(index.row());
    if (role == IdentifierRole)
        return QString(prefix + partSuffix(part));
    switch (part) {
    case Part::Name:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return shownName(card);
        // The stored name without the placeholder: an unnamed scene reads as empty here and as
        // "未命名场景" in the display role.
        if (role == Qt::AccessibleDescriptionRole)
            return card.name;
        return {};
    case Part::State:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return standardizeStatusText(card.standardizeStatus);
        if (role == Qt::AccessibleDescriptionRole)
            return stateSummary(card);
        return {};
    case Part::Badge:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return badgeText(card, m_options);
        return {};
    case Part::Cover:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("标准化处理中");
        return {};
    }
    return {};
}
