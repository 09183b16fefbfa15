#pragma once

#include "assets/AssetsRecords.h"

#include <QString>
#include <QStringList>

// The tone of the upload status line.
enum class UploadStatusTone { neutral, running, done, failed };

// What the materials sheet reads of the assets store's one upload flow: the
// line its footer shows, and the three photos of a three-photo upload.
struct UploadStatusLine
{
    QString text;
    UploadStatusTone tone = UploadStatusTone::neutral;

    bool operator==(const UploadStatusLine &) const = default;
};

// The status text and tone of an upload flow, whatever its kind.
UploadStatusLine uploadStatusLine(const UploadFlow &flow);
// The flow's files when it is a three-photo upload, else none.
QStringList pickedTriviewFiles(const UploadFlow &flow);
// Whether the flow holds three picked photos ready to upload.
bool canUploadTriview(const UploadFlow &flow);
