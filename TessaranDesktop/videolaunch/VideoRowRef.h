#pragma once

#include "videolaunch/VideoLaunchStore.h"

#include <QString>
#include <QtGlobal>

// The handle of one launch row that the launch tab hands to a material
// picker: a snapshot; the picker finds the live row again by id (the copy id).
struct VideoRowRef
{
    quint64 id = 0; // the row's copy id
    quint64 tpaId = 0;
    QString accountName;
    quint64 avatarId = 0;
    QString refMode;

    static VideoRowRef of(const VideoLaunchStore::Row &row)
    {
        return VideoRowRef{row.copyId, row.tpaId, row.accountName, row.prefs.avatarId, row.prefs.refMode};
    }

    bool operator==(const VideoRowRef &) const = default;
};

// The side the reference picker opens on.
enum class ReferenceFocus { video, scene };
