#pragma once

#include "videolaunch/VideoLaunchStore.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// The pure rules of the launch footer. Counts are plain digits, credit
// amounts grouped with ",".

// What the footer counts, in one pass over the rows and without copying
// any (it is refreshed on every change of the rows): the rows that can go
// (Row::isSubmittable) and their pre-charge, the rows whose reference is
// preparing, missing or failed, and those a submit stopped for lack of
// credits.
struct LaunchFooterCounts
{
    int submittable = 0;
    qint64 total = 0;
    int preparing = 0;
    int missing = 0;
    int failed = 0;
    int insufficient = 0;

    bool operator==(const LaunchFooterCounts &) const = default;
};

LaunchFooterCounts footerCounts(const QList<VideoLaunchStore::Row> &rows);

// "N 条可提交 · P 条素材准备中 · M 条缺参考待补", then " · F 条素材处理失败"
// when F is above 0.
QString footerCountsText(int included, int preparing, int missing, int failed);

// "≈ <total> 词元".
QString footerTotalText(qint64 total);

// The balance line (asked for only when balance is not negative):
// "正在核对实时余额…" while checking, else "余额 B · 足够" or "余额 B · 还差 D".
QString balanceLineText(qint64 balance, qint64 total, bool checkingBalance);

// The recharge button shows when a known balance is below a total of at
// least 1, or a submit already stopped rows for lack of credits.
bool footerShowsRecharge(qint64 balance, qint64 total, int insufficientCount);

// The submit button's text.
QString submitButtonText(bool submitting, bool checkingBalance);
