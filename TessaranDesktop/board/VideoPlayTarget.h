#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What the video preview sheet plays. Openers present the sheet for an
// optional target: a target with another id presents a new sheet.
struct VideoPlayTarget
{
    QString id;
    QString title;
    QString subtitle;   // empty: no second header line
    QUrl url;

    bool operator==(const VideoPlayTarget &) const = default;
};

// How a load ended, as the preview sheet tells the user.
enum class PlaybackFailure {
    Network,   // the media backend reports a network error
    Other,     // any other media error (format, resource, access)
    TimedOut,  // nothing playable within the load time-out
};

// The user text of a failed preview; none: "这条视频加载失败了".
QString playbackFailureText(std::optional<PlaybackFailure> failure);

// The fixed hint under every failure text.
QString playbackFailureHint();

// The unreachable test address every opener puts in place of a video URL when
// the arguments hold both "-uiTestMockLogin" and "-uiTestBlackHoleVideo".
std::optional<QUrl> blackHoleVideoURLFor(const QStringList &arguments);
// The same for this process, computed once.
std::optional<QUrl> blackHoleVideoURL();

// The target for a video address text from the server: none unless the text
// is an http or https address with a host; the black-hole URL replaces the
// address when it is set.
std::optional<VideoPlayTarget> makeVideoPlayTarget(const QString &id, const QString &title,
                                                   const QString &subtitle, const QString &urlText);
