/*
 * Supplies the user texts for failed loads and builds the play target for an address, turning away
 * unusable address texts and swapping in the test address when the process arguments ask for it.
 */
#include "board/VideoPlayTarget.h"

#include "client/LaunchArgs.h"
#include "client/MediaNetwork.h"

QString playbackFailureText(std::optional<PlaybackFailure> failure)
{
    if (!failure)
        return QStringLiteral("这条视频加载失败了");
    switch (*failure) {
    case PlaybackFailure::Network:
        return QStringLiteral("网络断了,连不上视频");
    case PlaybackFailure::TimedOut:
        return QStringLiteral("视频载入超时");
    // Shares the last return with a missing failure, so an unclassified error reads the same as
    // one without a kind.
    case PlaybackFailure::Other:
        break;
    }
    return QStringLiteral("这条视频加载失败了");
}

QString playbackFailureHint()
{
    return QStringLiteral("视频加载较慢(文件较大或网络波动),关掉这个窗口再点一次,通常就好。");
}

std::optional<QUrl> blackHoleVideoURLFor(const QStringList &arguments)
{
    if (!arguments.contains(QStringLiteral("-uiTestMockLogin"))
        || !arguments.contains(QStringLiteral("-uiTestBlackHoleVideo")))
        return std::nullopt;
    // A private address: nothing ever answers there.
    return QUrl(QStringLiteral("https://10.255.255.1/x.mp4"));
}

std::optional<QUrl> blackHoleVideoURL()
{
    static const std::optional<QUrl> value = blackHoleVideoURLFor(processArguments());
    return value;
}

std::optional<VideoPlayTarget> makeVideoPlayTarget(const QString &id, const QString &title,
                                                   const QString &subtitle, const QString &urlText)
{
    // The real address is checked before the test address is looked at, so an unusable text gives
    // no target even in a black-hole test run.
    const std::optional<QUrl> real = webURL(urlText);
    if (!real)
        return std::nullopt;
    const std::optional<QUrl> hole = blackHoleVideoURL();
    return VideoPlayTarget{id, title, subtitle, hole ? *hole : *real};
}
