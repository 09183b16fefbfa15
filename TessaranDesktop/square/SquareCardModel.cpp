/*
 * Turns the store's cards into rows of a card model and supplies the texts shown for a card and
 * its title, pick and play parts. The constructor copies the cards present, then three store
 * signals keep the model current: cardsChanged runs sync(), which either inserts the appended rows
 * or resets, while basketChanged and playbackChanged only announce new data. Card fields are
 * answered from the copied blocks, but picked and loading states are read from the store at each
 * data() call, so nothing here has to keep them in step.
 */
#include "square/SquareCardModel.h"

#include "client/IdentifierRole.h"
#include "client/Texts.h"
#include "square/SquareStore.h"

namespace SquareCardText {

// The unit is judged by size alone: 3599 is taken as seconds and gives "59:59", while 95000 is
// taken as milliseconds, becomes 95 and gives "01:35". Division drops the remainder.
std::optional<QString> duration(qint64 duration)
{
    qint64 d = duration;
    if (d > 3599)
        d /= 1000;
    // Only inputs of zero or less end here, since a divided value is at least 3.
    if (d < 1)
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(d / 60, 2, 10, QLatin1Char('0')).arg(d % 60, 2, 10, QLatin1Char('0'));
}

QString title(const QString &title)
{
    return title.isEmpty() ? QStringLiteral("未命名视频") : title;
}

QString author(const QString &author)
{
    return author.isEmpty() ? QStringLiteral("未知作者") : author;
}

QString fans(qint64 fansCnt)
{
    return compactCountText(fansCnt) + QStringLiteral("粉");
}

QString pickLabel(bool picked)
{
    return picked ? QStringLiteral("已选待复刻") : QStringLiteral("复刻");
}

} // namespace SquareCardText

SquareCardModel::SquareCardModel(SquareStore *store, QObject *parent)
    : CardPartsModel(parent)
    , m_store(store)
{
    // Filled without insert signals, as no view can be attached during construction.
    appendCards(store->cards().cbegin(), store->cards().cend());
    connect(store, &SquareStore::cardsChanged, this, &SquareCardModel::sync);
    connect(store, &SquareStore::basketChanged, this, &SquareCardModel::cardsDataChanged);
    connect(store, &SquareStore::playbackChanged, this, &SquareCardModel::cardsDataChanged);
}

QList<SquareCard> SquareCardModel::cards() const
{
    QList<SquareCard> all;
    all.reserve(m_count);
    for (const QList<SquareCard> &block : m_blocks)
        all.append(block);
    return all;
}

// Row 300 lands in block 1 at offset 44, which is how card() finds it. Every block but the last
// must stay full for that arithmetic to hold.
void SquareCardModel::appendCards(QList<SquareCard>::const_iterator from, QList<SquareCard>::const_iterator to)
{
    // The cards are copied one by one: a share of the store's list would
    // make the store's next append copy every card, in the turn that shows
    // the page.
    for (; from != to; ++from) {
        if (m_blocks.isEmpty() || m_blocks.last().size() == kBlock) {
            m_blocks.append(QList<SquareCard>());
            // Reserving the whole block up front keeps later appends from reallocating it, so
            // references to its cards survive a page being added.
            m_blocks.last().reserve(kBlock);
        }
        m_blocks.last().append(*from);
        ++m_count;
    }
}

void SquareCardModel::sync()
{
    const QList<SquareCard> &now = m_store->cards();
    const qsizetype old = m_count;
    if (now.isEmpty() && old == 0)
        return;
    // A page appended: the old list is the start of the new one (the store
    // only appends cards it has not shown yet, so the ends tell).
    const bool appended = old > 0 && now.size() > old && now.first().itemId == card(0).itemId
        && now.at(old - 1).itemId == card(int(old - 1)).itemId;
    if (appended) {
        // With 40 old cards and 60 now, rows 40 to 59 are announced. m_count, which cardCount()
        // reports, must grow only between the begin and end calls.
        beginInsertRows(QModelIndex(), int(old), int(now.size() - 1));
        // Only the page is copied, into the blocks' room: the cards shown
        // stay where they are.
        appendCards(now.cbegin() + old, now.cend());
        endInsertRows();
        // Ranks and identifiers of the old rows are unchanged.
        return;
    }
    // Reached when the list shrank, was emptied, kept its length or differs at either compared
    // end.
    beginResetModel();
    m_blocks.clear();
    m_count = 0;
    appendCards(now.cbegin(), now.cend());
    // Raised before endResetModel() so that slots run by the reset signal already read the new
    // count.
    ++m_resets;
    endResetModel();
}

void SquareCardModel::cardsDataChanged()
{
    // An empty model has no first or last row to name in the signal.
    if (m_count == 0)
        return;
    Q_EMIT dataChanged(index(0, 0), index(int(m_count - 1), 0));
}

Qt::ItemFlags SquareCardModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A fetch for one card disables the play part of every card.
    if (!isCard(index) && index.row() == PlayPart && m_store->previewingItemId())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

QVariant SquareCardModel::data(const QModelIndex &index, int role) const
{
    const int row = cardOf(index);
    if (row < 0 || row >= m_count)
        return {};
    const bool top = isCard(index);
    const SquareCard &card = this->card(row);
    const QString prefix = QStringLiteral("square.card.") + QString::number(row);
    const bool picked = m_store->isPicked(card.itemId);
    // With no fetch running the optional is empty and equals no id, so this is false.
    const bool loading = m_store->previewingItemId() == card.itemId;

    if (top) {
        switch (role) {
        case IdentifierRole:
            return prefix;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return SquareCardText::title(card.title);
        case PickedRole:
            return picked;
        case RankRole:
            return QString::number(row + 1);
        case DurationRole:
            if (const auto text = SquareCardText::duration(card.duration))
                return *text;
            return {};
        case AuthorRole:
            return SquareCardText::author(card.author);
        case FansRole:
            return SquareCardText::fans(card.fansCnt);
        case PlayEnabledRole:
            // While card 3 is being fetched, card 5 reports false here and false for
            // PlayLoadingRole as well.
            return !m_store->previewingItemId().has_value();
        case PlayLoadingRole:
            return loading;
        default:
            return {};
        }
    }
    switch (index.row()) {
    case TitlePart:
        if (role == IdentifierRole)
            return QString(prefix + QStringLiteral(".title"));
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return SquareCardText::title(card.title);
        return {};
    case PickPart:
        if (role == IdentifierRole)
            return QString(prefix + QStringLiteral(".pick"));
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return SquareCardText::pickLabel(picked);
        if (role == Qt::AccessibleDescriptionRole)
            return picked ? QStringLiteral("已选") : QStringLiteral("待复刻");
        return {};
    case PlayPart:
        // The same for all cards, so the parent row is needed to tell which card a play button
        // belongs to.
        if (role == IdentifierRole)
            return QStringLiteral("square.card.play");
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("播放");
        if (role == Qt::AccessibleDescriptionRole)
            return loading ? QStringLiteral("取地址中") : QStringLiteral("可播放");
        if (role == Qt::ToolTipRole)
            return QStringLiteral("在 APP 内播放");
        if (role == PlayEnabledRole)
            return !m_store->previewingItemId().has_value();
        return {};
    default:
        return {};
    }
}
