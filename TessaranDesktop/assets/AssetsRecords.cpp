/*
 * Names the enum values of the assets library and decides which video tasks a status filter
 * admits. The name functions give fixed texts that match the enumerators, and the list functions
 * give the values in the order written here. No state is kept, so the results depend on the
 * arguments alone.
 */
#include "assets/AssetsRecords.h"

QList<AssetsTab> allAssetsTabs()
{
    return {AssetsTab::avatar, AssetsTab::copy, AssetsTab::video, AssetsTab::scene};
}

QString assetsTabName(AssetsTab tab)
{
    switch (tab) {
    case AssetsTab::avatar:
        return QStringLiteral("avatar");
    case AssetsTab::copy:
        return QStringLiteral("copy");
    case AssetsTab::video:
        return QStringLiteral("video");
    case AssetsTab::scene:
        return QStringLiteral("scene");
    }
    // Reached only with a value outside the enum. The switch has no default, so compilers can warn
    // when a new tab lacks a case.
    return {};
}

QList<VideoStatusFilter> allVideoStatusFilters()
{
    // Kept by hand: a new filter has to be added here as well as to the two switches below.
    return {VideoStatusFilter::all,           VideoStatusFilter::running, VideoStatusFilter::composable,
            VideoStatusFilter::settlePending, VideoStatusFilter::done,    VideoStatusFilter::failed};
}

QString videoStatusFilterName(VideoStatusFilter filter)
{
    switch (filter) {
    case VideoStatusFilter::all:
        return QStringLiteral("all");
    case VideoStatusFilter::running:
        return QStringLiteral("running");
    case VideoStatusFilter::composable:
        return QStringLiteral("composable");
    case VideoStatusFilter::settlePending:
        return QStringLiteral("settlePending");
    case VideoStatusFilter::done:
        return QStringLiteral("done");
    case VideoStatusFilter::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The filters other than all do not overlap, and a status text that none of them names is admitted
// by all alone.
bool videoStatusFilterAdmits(VideoStatusFilter filter, const QString &status)
{
    switch (filter) {
    case VideoStatusFilter::all:
        return true;
    case VideoStatusFilter::running:
        return status == QLatin1String("pending") || status == QLatin1String("analyzing")
            || status == QLatin1String("generating") || status == QLatin1String("composing");
    case VideoStatusFilter::composable:
        return status == QLatin1String("awaiting_composite");
    case VideoStatusFilter::settlePending:
        return status == QLatin1String("settle_pending");
    case VideoStatusFilter::done:
        return status == QLatin1String("settled") || status == QLatin1String("succeeded");
    case VideoStatusFilter::failed:
        // Cancelled tasks have no filter of their own and appear with the failed ones.
        return status == QLatin1String("failed") || status == QLatin1String("cancelled");
    }
    return false;
}

QString uploadKindName(UploadKind kind)
{
    switch (kind) {
    case UploadKind::triview:
        return QStringLiteral("triview");
    case UploadKind::voice:
        return QStringLiteral("voice");
    case UploadKind::scene:
        return QStringLiteral("scene");
    }
    return {};
}
