#pragma once

// The launch table's cell a test names by its identifier.

#include "client/IdentifierRole.h"
#include "video/LaunchRowsModel.h"
#include "video/VideoLaunchView.h"

#include <QModelIndex>

// The cell of the launch view's rows whose identifier is id, else invalid.
inline QModelIndex launchCell(VideoLaunchView &view, const QString &id)
{
    const LaunchRowsModel *model = view.rowsModel();
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            if (index.data(IdentifierRole).toString() == id)
                return index;
        }
    }
    return {};
}
