#pragma once

#include "videolaunch/VideoLaunchStore.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

// The launch tab's table: one row per launch row of the store, in its order,
// six columns. Cells that are controls carry their identifier under
// IdentifierRole ("video.row.<position>.include", ".avatar", ".ref"), by
// position, so the identifiers move with the rows after a reload. The
// include cell reports the row's status text under StatusTextRole.
class LaunchRowsModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaunchRowsModel)

public:
    enum Column { IncludeColumn, AccountColumn, CopyColumn, AvatarColumn, RefColumn, EstimateColumn, ColumnCount };

    enum Role {
        StatusTextRole = Qt::UserRole + 1, // include cell: rowStatusText
        IncludeEnabledRole,                // include cell: the include rule holds
        IncludedRole,                      // the row is ticked
        HighlightRole,                     // the row is the store's highlightCopyId
        CopyIdRole,                        // every cell: the row's copy id
    };

    explicit LaunchRowsModel(VideoLaunchStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The row shown at a position (a copy of the store's), or none.
    const VideoLaunchStore::Row *rowAt(int position) const;
    bool submitting() const { return m_submitting; }

    // The background of a row: cream for a failed or missing reference,
    // the brand wash when ticked, none otherwise.
    static QColor rowFill(const VideoLaunchStore::Row &row);

private:
    void syncRows();
    void syncFlags();

    QPointer<VideoLaunchStore> m_store;
    QList<VideoLaunchStore::Row> m_rows;
    bool m_submitting = false;
    std::optional<quint64> m_highlight;
};
