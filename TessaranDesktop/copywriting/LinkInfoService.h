#pragma once

#include "client/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class APIClient;
class QJsonValue;

// The facts of one short video looked up by its pasted link. Missing or
// null keys give "" or none; a value of the wrong JSON kind fails.
struct LinkVideoInfo
{
    QString awemeId;                 // "aweme_id"
    QString title;                   // "title"
    QString coverUrl;                // "cover_url"
    QString author;                  // "author"
    QString avatarUrl;               // "avatar_url"
    std::optional<qint64> playCount; // "play_count"
    std::optional<qint64> diggCount; // "digg_count"

    static LinkVideoInfo fromJson(const QJsonValue &value);
    // No author, title or cover and no counts.
    bool isEmptyFacts() const;
    bool operator==(const LinkVideoInfo &) const = default;
};

// Looks up what a pasted link points to. May throw APIError.
class LinkInfoService
{
public:
    virtual ~LinkInfoService() = default;
    virtual QCoro::Task<LinkVideoInfo> fetchVideoInfo(QString link, CancelToken cancel = CancelToken()) = 0;
};

// POST "api/v1/douyin/videoInfoByLink" {"link": the line} through the client.
class HTTPLinkInfoService final : public LinkInfoService
{
public:
    explicit HTTPLinkInfoService(APIClient &client);
    QCoro::Task<LinkVideoInfo> fetchVideoInfo(QString link, CancelToken cancel = CancelToken()) override;

private:
    APIClient &m_client;
};


// Whether a pasted line counts as a short-video link of the platform: after
// trimming and lower-casing, 1 to 1024 characters, not a user profile page
// ("douyin.com/user/"), and holding the short-link host "v.douyin.com", the
// share-page host "iesdouyin.com" or "douyin.com/video/".
bool isVideoLink(const QString &line);
