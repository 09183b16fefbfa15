/*
 * Serves the store's launch rows to the table from a private copy, so that views see a change only
 * when the model announces it. Three store signals drive it: rowsChanged compares the lists and
 * emits a reset or a narrow dataChanged, while the submitting and highlight signals update one
 * cached value each. The cached values are written before the signal goes out, because views read
 * them back through data() at once. A Hold postpones only the row comparison; submitting and
 * highlight still pass through.
 */
#include "video/LaunchRowsModel.h"

#include "client/DSColor.h"
#include "client/IdentifierRole.h"
#include "video/LaunchRowRules.h"

#include <QBrush>
#include <QColor>

namespace {
// The same copies in the same order.
bool sameCopies(const QList<VideoLaunchStore::Row> &a, const QList<VideoLaunchStore::Row> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).copyId != b.at(i).copyId)
            return false;
    }
    return true;
}
} // namespace

LaunchRowsModel::Hold::Hold(LaunchRowsModel &model)
    : m_model(&model)
{
    ++model.m_holds;
}

LaunchRowsModel::Hold::~Hold()
{
    if (!m_model)
        return;
    // Holds nest, so only the last one to end flushes, and only if rowsChanged arrived meanwhile.
    // Ten ticks made under one hold thus cost a single comparison and at most one signal.
    if (--m_model->m_holds == 0 && m_model->m_syncPending)
        m_model->syncRows();
}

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
    connect(m_store, &VideoLaunchStore::submittingChanged, this, &LaunchRowsModel::syncSubmitting);
    connect(m_store, &VideoLaunchStore::highlightCopyIdChanged, this, &LaunchRowsModel::syncHighlight);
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
    // The pointer returned below points into m_rows, so use it at once and do not keep it: the
    // next syncRows may replace or detach the list.
    if (position < 0 || position >= m_rows.size())
        return nullptr;
    return &m_rows.at(position);
}

QColor LaunchRowsModel::rowFill(const VideoLaunchStore::Row &row)
{
    // A failed or missing reference wins over the tick. An invalid colour means there is nothing
    // to fill, which both data() and the delegate test for.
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
    switch (role) {
    case IdentifierRole: {
        const QString prefix = QStringLiteral("video.row.") + QString::number(index.row());
        if (column == IncludeColumn)
            return QString(prefix + QStringLiteral(".include"));
        if (column == AvatarColumn)
            return QString(prefix + QStringLiteral(".avatar"));
        if (column == RefColumn)
            return QString(prefix + QStringLiteral(".ref"));
        return QVariant();
    }
    case StatusTextRole:
        return column == IncludeColumn ? QVariant(rowStatusText(row)) : QVariant();
    case Qt::AccessibleTextRole:
        return column == IncludeColumn ? QVariant(row.accountName) : QVariant();
    case Qt::AccessibleDescriptionRole:
        return column == IncludeColumn ? QVariant(rowStatusText(row)) : QVariant();
    case IncludeEnabledRole:
        // This role and the three after it ignore the column. LaunchTable relies on that when it
        // reads HighlightRole from column 0 for a whole row.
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
    // The include cell loses its enabled flag whenever the rule fails, so the flag agrees with
    // IncludeEnabledRole. No cell is selectable or editable.
    if (index.column() == IncludeColumn)
        return rowIncludeEnabled(m_rows.at(index.row()), m_submitting) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

void LaunchRowsModel::syncRows()
{
    if (!m_store)
        return;
    if (m_holds > 0) {
        m_syncPending = true;
        return;
    }
    m_syncPending = false;
    const QList<VideoLaunchStore::Row> &rows = m_store->rows();
    // Qt lists share their buffer until one side writes. The same buffer and size therefore mean
    // that nothing changed since the copy was taken, and the row-by-row comparison can be skipped.
    if (rows.constData() == m_rows.constData() && rows.size() == m_rows.size())
        return;
    if (!sameCopies(rows, m_rows)) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // Only the rows whose values changed are copied (the model's list stays
    // its own, so the store's next write does not copy every row) and told.
    int first = -1;
    int last = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    // One range covers the first to the last changed row: changes in rows 2 and 5 announce 2 to 5,
    // with the unchanged 3 and 4 included. It goes out after the loop so that views read only
    // finished rows.
    if (first >= 0)
        Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

void LaunchRowsModel::syncSubmitting()
{
    if (!m_store || m_store->submitting() == m_submitting)
        return;
    m_submitting = m_store->submitting();
    // Every row's include check follows.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

void LaunchRowsModel::syncHighlight()
{
    if (!m_store || m_store->highlightCopyId() == m_highlight)
        return;
    const std::optional<quint64> left = m_highlight;
    m_highlight = m_store->highlightCopyId();
    // The old highlight's row has to repaint too, or its outline would stay on screen. If the copy
    // is no longer in the list, positionOf gives -1 and rowChanged ignores it.
    if (left)
        rowChanged(positionOf(*left));
    if (m_highlight)
        rowChanged(positionOf(*m_highlight));
}

int LaunchRowsModel::positionOf(quint64 copyId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).copyId == copyId)
            return int(i);
    }
    return -1;
}

void LaunchRowsModel::rowChanged(int position)
{
    if (position >= 0 && position < m_rows.size())
        Q_EMIT dataChanged(index(position, 0), index(position, ColumnCount - 1));
}
