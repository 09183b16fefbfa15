#pragma once

#include <QString>

#include <optional>

// The cover of a finished video is a frame the object-storage service cuts
// out of the video on request.
namespace CoverSnapshot {

// The bucket host (lower case) whose videos have snapshots.
QString bucketHost();

// The snapshot address of a video on the bucket: the video's http or https
// address (host equal to the bucket host or ending in "." + it, any letter
// case) with the query item
// "x-oss-process=video/snapshot,t_1000,f_jpg,w_<2 x width>,m_fast" appended
// last, the existing query kept byte for byte. None for a width below 1 or
// any other address.
std::optional<QString> ossSnapshotURL(const QString &videoURL, int width, const QString &bucket = bucketHost());

} // namespace CoverSnapshot
