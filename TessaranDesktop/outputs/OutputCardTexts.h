#pragma once

#include "board/VideoPlayTarget.h"
#include "outputs/DownloadState.h"
#include "outputs/OutputItem.h"

#include <QString>
#include <QUrl>

#include <optional>

// The texts and the play target of one finished-video card. Pure functions.
namespace OutputCardTexts {

// The whole percentage shown for a fraction: 0 for 0 or less (and for a
// fraction that is not a finite number), else the fraction capped at 1
// times 100, halves rounded away from zero.
int downloadPercent(double fraction);

// "下载中 42%", "已暂停 0%", "已下载", "下载失败", "排队等下载", "未下载".
QString downloadStateText(const DownloadState &state);

// "mm:ss" of a length in seconds (negative counts as 0; minutes not capped).
QString durationText(qint64 seconds);

// The finish text ("已合成" when empty) and the settled cost: " · 实扣待结算"
// below 1, else " · 实扣 12,345 词元".
QString metaText(const OutputItem &item);

// What the preview plays: none unless the video address is an http or https
// address; blackHole replaces the address when set.
std::optional<VideoPlayTarget> playTarget(const OutputItem &item, const std::optional<QUrl> &blackHole);
// The same with this process's black-hole address.
std::optional<VideoPlayTarget> playTarget(const OutputItem &item);

// A header count: "—" while the first load runs, else the number.
QString countText(int count, bool loading, bool loadedOnce);

// The account name ("未知账号" when missing) and the avatar circle's letter
// (the first character of the name, of "号" when missing; none for an empty
// name).
QString accountNameText(const std::optional<QString> &name);
QString avatarLetter(const std::optional<QString> &name);

// The title, "未命名成片" when empty.
QString titleText(const QString &title);

} // namespace OutputCardTexts
