#pragma once

#include "assets/AssetsRecords.h"

#include <QString>

#include <optional>

struct BenchVideoItem;
struct RefItem;
struct SceneItem;

// Texts of the material pickers' items.

// The trimmed title, else "参考视频 " and the id.
QString refItemTitle(const RefItem &item);
// The trimmed description, else "视频 " and the aweme id.
QString benchVideoTitle(const BenchVideoItem &video);
// "1.2万赞 · 678评": likes and comments when present, joined by " · ".
QString benchVideoStats(const BenchVideoItem &video);
// The scene's name when not empty, else "场景 " and the id.
QString sceneItemTitle(const SceneItem &item);
// The note beside the scene add tile: a failed scene flow's message, a busy
// flow's hint ("正在上传…" when empty), the limit text at 50 scenes, else
// the format text.
QString sceneAddNote(const std::optional<UploadFlow> &flow, bool atLimit);
