#pragma once

#include "videolaunch/VideoLaunchStore.h"

#include <QString>
#include <QtGlobal>

// The pure rules of the launch tab's table: column widths, a row's status
// text, whether its include check is enabled, and its estimate lines.

// Widths of the table's columns in logical pixels; the copy column takes
// what is left, at least copyMin.
struct LaunchColumnWidths
{
    qreal check = 22;
    qreal account = 190;
    qreal avatar = 175;
    qreal ref = 235;
    qreal est = 112;
    qreal copyMin = 200;

    bool operator==(const LaunchColumnWidths &) const = default;
};

// The full widths at 984 or more; below, every flexible column gives up the
// same fraction of its give (full minus narrowest width), reaching the
// narrowest widths (140, 135, 180, 92, copy 120) at 739 and below.
LaunchColumnWidths fitColumnWidths(qreal available);

// The status a row's include check reports: "已提交", "词元不足,还差 N",
// "提交失败 · <message>", "结果核对中 · …", "结果核对不了 · …", "可勾选",
// "缺参考", ...
QString rowStatusText(const VideoLaunchStore::Row &row);

// The include check is enabled: no submit running, the row idle and
// eligible (ready reference, at least 5 seconds, a digital human).
bool rowIncludeEnabled(const VideoLaunchStore::Row &row, bool submitting);

// The two lines of the estimate cell.
struct LaunchEstimateLines
{
    enum class Kind { estimate, tooShort, submitting, done, insufficient, failed, checking, unverified };

    Kind kind = Kind::estimate;
    QString first;  // empty for submitting (a spinner is drawn)
    QString second;

    bool operator==(const LaunchEstimateLines &) const = default;
};

LaunchEstimateLines rowEstimateLines(const VideoLaunchStore::Row &row);
