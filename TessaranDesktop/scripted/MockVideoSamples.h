#pragma once

#include "scripted/MockVideoService.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Sample content of the scripted video back-end (MockVideoService, which
// hands these out under its own name too): the nine board tasks, the five
// avatars, the user scenes, the batch and the fixed tables behind the
// reference history, the preset scenes and the benchmark videos. Times are
// worked out from now.
namespace MockVideoSamples {

QList<MockVideoService::MockTaskState> makeSampleBoardTasks(const QDateTime &now);
QList<MockVideoService::MockSegState> makeSampleSegments(const QString &taskId, const QList<qint64> &durations);
QString makeSegmentPrompt(const QString &preamble, const QString &shot, const QString &link, const QString &emotion,
                          const QString &action, const QString &line);
QString makeTaskTitle(const QString &text);
const QStringList &sampleSegmentLines();
const QString &sceneMaterialPreamble();
const QString &referenceVideoPreamble();
QList<BatchItem> makeSampleBatches(const QDateTime &now);
QList<MockVideoService::MockAvatarState> makeSampleAvatars(const QDateTime &now);
MockVideoService::MockAvatarState makeSampleAvatar(quint64 id, const QString &name, bool isDefault, int daysAgo,
                                                   const QDateTime &now);
QList<SceneItem> makeSampleScenes();
const QList<RefItem> &sampleReferenceHistory();
const QList<SceneItem> &presetScenes();
const QHash<quint64, QList<BenchVideoItem>> &sampleBenchVideos();
// An https address on the sample media host.
QString sampleMediaURL(const QString &path);

} // namespace MockVideoSamples
