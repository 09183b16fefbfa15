#pragma once

#include <QHash>
#include <QSet>
#include <QString>

class DownloadState;

// A download that runs or waits its turn: downloading or queued.
bool isActiveDownload(const DownloadState &state);
// The task ids whose download is active.
QSet<QString> activeDownloadIds(const QHash<QString, DownloadState> &states);
