#include "video/LaunchRowsModel.h"

#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "video/LaunchRowRules.h"

#include <QBrush>
#include <QColor>

namespace {
QList<quint64> copyIds(const QList<VideoLaunchStore::Row> &rows)
{
    QList<quint64> ids;
    ids.reserve(rows.size());
    for (const auto &row : rows)
        ids.append(row.copyId);
    return ids;
}
} // namespace

LaunchRowsModel::LaunchRowsModel(VideoLaunchStore *store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
    if (!m_store)
        return;
    m_rows = m_store->rows();
    m_submitting = m_store->submitting();
    m_highlight = m_store->highlightCopyId();
    connect(m_store, &VideoLaunchStore::rowsChanged, this, &LaunchRowsModel::syncRows);
    connect(m_store, &VideoLaunchStore::submittingChanged, this, &LaunchRowsModel::syncFlags);
    connect(m_store, &VideoLaunchStore::highlightCopyIdChanged, this, &LaunchRowsModel::syncFlags);
}

int LaunchRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LaunchRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const VideoLaunchStore::Row *LaunchRowsModel::rowAt(int position) const
{
    if (position < 0 || position >= m_rows.size())
        return nullptr;
    return &m_rows.at(position);
}

QColor LaunchRowsModel::rowFill(const VideoLaunchStore::Row &row)
{
    if (row.refState.isFailed() || row.refState.isMissing())
        return DSColor::cautionWash();
    if (row.included)
        return DSColor::brandWash();
    return QColor();
}

QVariant LaunchRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const VideoLaunchStore::Row &row = m_rows.at(index.row());
    const int column = index.column();
    const QString prefix = QStringLiteral("video.row.") + QString::number(index.row());
    switch (role) {
    case IdentifierRole:
        if (column == IncludeColumn)
            return QString(prefix + QStringLiteral(".include"));
        if (column == AvatarColumn)
            return QString(prefix + QStringLiteral(".avatar"));
        if (column == RefColumn)
            return QString(prefix + QStringLiteral(".ref"));
        return QVariant();
    case StatusTextRole:
        return column == IncludeColumn ? QVariant(rowStatusText(row)) : QVariant();
    case Qt::AccessibleTextRole:
        return column == IncludeColumn ? QVariant(row.accountName) : QVariant();
    case Qt::AccessibleDescriptionRole:
        return column == IncludeColumn ? QVariant(rowStatusText(row)) : QVariant();
    case IncludeEnabledRole:
        return rowIncludeEnabled(row, m_submitting);
    case IncludedRole:
        return row.included;
    case HighlightRole:
        return m_highlight && *m_highlight == row.copyId;
    case CopyIdRole:
        return row.copyId;
    case Qt::BackgroundRole: {
        const QColor fill = rowFill(row);
        return fill.isValid() ? QVariant(QBrush(fill)) : QVariant();
    }
    case Qt::DisplayRole:
        switch (column) {
        case AccountColumn:
            return row.accountName;
        case CopyColumn:
            return row.title.isEmpty() ? row.text : row.title;
        case AvatarColumn:
            return row.avatarLabel;
        case RefColumn:
            return row.refState.text();
        case EstimateColumn:
            return rowEstimateLines(row).first;
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

Qt::ItemFlags LaunchRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    if (index.column() == IncludeColumn)
        return rowIncludeEnabled(m_rows.at(index.row()), m_submitting) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

void LaunchRowsModel::syncRows()
{
    if (!m_store)
        return;
    QList<VideoLaunchStore::Row> rows = m_store->rows();
    if (copyIds(rows) != copyIds(m_rows)) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

void LaunchRowsModel::syncFlags()
{
    if (!m_store)
        return;
    const bool submitting = m_store->submitting();
    const std::optional<quint64> highlight = m_store->highlightCopyId();
    if (submitting == m_submitting && highlight == m_highlight)
        return;
    m_submitting = submitting;
    m_highlight = highlight;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}
