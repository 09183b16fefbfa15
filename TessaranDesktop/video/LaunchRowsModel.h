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
//
// It keeps its own copy of the rows and tells its views only what changed:
// a new set of copies (a reload that added, removed or reordered rows) is
// one reset; otherwise the rows whose values changed are one dataChanged
// from the first of them to the last (a single row's change touches that
// row only); a submit starting or ending is one dataChanged over every row;
// the highlight moving touches the row it leaves and the one it reaches.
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

    // While a hold lives the rows shown stay as they are; the store's
    // changes made meanwhile reach the views as one change when the last
    // hold ends (a view changing many rows at once, as select-all does).
    class Hold final
    {
    public:
        explicit Hold(LaunchRowsModel &model);
        ~Hold();
        Q_DISABLE_COPY_MOVE(Hold)

    private:
        QPointer<LaunchRowsModel> m_model;
    };

    // The background of a row: cream for a failed or missing reference,
    // the brand wash when ticked, none otherwise.
    static QColor rowFill(const VideoLaunchStore::Row &row);

private:
    void syncRows();
    void syncSubmitting();
    void syncHighlight();
    // The position of the copy's row, or -1.
    int positionOf(quint64 copyId) const;
    void rowChanged(int position);

    QPointer<VideoLaunchStore> m_store;
    QList<VideoLaunchStore::Row> m_rows;
    bool m_submitting = false;
    std::optional<quint64> m_highlight;
    int m_holds = 0;
    bool m_syncPending = false;
};
