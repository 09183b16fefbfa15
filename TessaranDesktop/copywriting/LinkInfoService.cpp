/*
 * Turns a pasted link into the facts of one video: the HTTP service posts the line as a small JSON
 * body, and the client hands the answer back as a LinkVideoInfo. isVideoLink is a plain text test
 * that sends no request.
 */
#include "copywriting/LinkInfoService.h"

#include "client/APIClient.h"
#include "client/Graphemes.h"
#include "client/Json.h"

LinkVideoInfo LinkVideoInfo::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    LinkVideoInfo info;
    info.awemeId = Json::optionalString(o, u"aweme_id").value_or(QString());
    info.title = Json::optionalString(o, u"title").value_or(QString());
    info.coverUrl = Json::optionalString(o, u"cover_url").value_or(QString());
    info.author = Json::optionalString(o, u"author").value_or(QString());
    info.avatarUrl = Json::optionalString(o, u"avatar_url").value_or(QString());
    info.playCount = Json::optionalInt(o, u"play_count");
    info.diggCount = Json::optionalInt(o, u"digg_count");
    return info;
}

bool LinkVideoInfo::isEmptyFacts() const
{
    // awemeId and avatarUrl don't count, so an answer with only those is still empty. A play count
    // of 0 is a fact, because the test is whether the optional holds a value.
    return author.isEmpty() && title.isEmpty() && coverUrl.isEmpty() && !playCount && !diggCount;
}

HTTPLinkInfoService::HTTPLinkInfoService(APIClient &client)
    : m_client(client)
{
}

QCoro::Task<LinkVideoInfo> HTTPLinkInfoService::fetchVideoInfo(QString link, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("link"), link}};
    LinkVideoInfo info = co_await m_client.post<LinkVideoInfo>(QStringLiteral("api/v1/douyin/videoInfoByLink"), body, cancel);
    co_return info;
}


bool isVideoLink(const QString &line)
{
    const QString text = line.trimmed().toLower();
    if (text.isEmpty() || graphemeCount(text) > 1024)
        return false;
    // Comes before the host tests, so a line holding both a profile address and a "v.douyin.com"
    // link is refused.
    if (text.contains(QLatin1String("douyin.com/user/")))
        return false;
    return text.contains(QLatin1String("v.douyin.com")) || text.contains(QLatin1String("iesdouyin.com"))
        || text.contains(QLatin1String("douyin.com/video/"));
}
