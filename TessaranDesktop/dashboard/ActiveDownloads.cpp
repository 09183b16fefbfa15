/*
 * Decides which downloads count as active and collects their ids by testing each entry of the
 * state map in turn.
 */
#include "dashboard/ActiveDownloads.h"

#include "outputs/DownloadState.h"

bool isActiveDownload(const DownloadState &state)
{
    return state.isDownloading() || state.isQueued();
}

QSet<QString> activeDownloadIds(const QHash<QString, DownloadState> &states)
{
    QSet<QString> ids;
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (isActiveDownload(it.value()))
            ids.insert(it.key());
    }
    return ids;
}
