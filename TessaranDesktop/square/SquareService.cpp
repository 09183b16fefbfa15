/*
 * Builds the square's three requests and hands back their decoded answers. Tags and previews go
 * through the client's typed get, while a page is assembled as a raw request whose query comes
 * from pageQuery. No result is stored, so paging and ordering are left to the caller. The client
 * is held by reference and must outlive the service and its running calls.
 */
#include "square/SquareService.h"

#include "client/APIClient.h"
#include "client/Graphemes.h"

QString squareKeyword(const QString &text)
{
    // Trimming comes before the cut, so outer blanks do not use up the limit: three spaces
    // followed by 32 characters keep all 32.
    return leftGraphemes(text.trimmed(), kSquareKeywordMax);
}

HTTPSquareService::HTTPSquareService(APIClient &client)
    : m_client(client)
{
}

QCoro::Task<QList<TagNode>> HTTPSquareService::fetchTags(CancelToken cancel)
{
    QList<TagNode> tags =
        co_await m_client.get<QList<TagNode>>(QStringLiteral("api/v1/douyin/getBillboardTagList"), {}, cancel);
    co_return tags;
}

QCoro::Task<QString> HTTPSquareService::fetchPreviewURL(QString itemId, CancelToken cancel)
{
    QueryItems query{{QStringLiteral("aweme_id"), itemId}, {QStringLiteral("source"), QStringLiteral("square")}};
    const SquarePreviewRes res =
        co_await m_client.get<SquarePreviewRes>(QStringLiteral("api/v1/video/reference/preview"), query, cancel);
    co_return res.playURL;
}

QueryItems HTTPSquareService::pageQuery(qint64 date, qint64 page, qint64 pageSize, qint64 subType, qint64 rootTag,
                                        const QList<qint64> &subTags, const QString &keyword, bool withTotal)
{
    QueryItems query{
        {QStringLiteral("date"), QString::number(date)},
        {QStringLiteral("page"), QString::number(page)},
        {QStringLiteral("page_size"), QString::number(pageSize)},
        {QStringLiteral("sub_type"), QString::number(subType)},
        {QStringLiteral("root_tag"), QString::number(rootTag)},
        {QStringLiteral("skip_detail"), QStringLiteral("0")},
    };
    // Each sub tag gets an item of its own under the same key, so tags 5 and 9 go out as sub_tag=5
    // and sub_tag=9, in the caller's order.
    for (const qint64 tag : subTags)
        query.append({QStringLiteral("sub_tag"), QString::number(tag)});
    const QString word = squareKeyword(keyword);
    // A keyword of nothing but white space is empty after trimming and is left out, which makes
    // the request a plain listing.
    if (!word.isEmpty())
        query.append({QStringLiteral("keyword"), word});
    // The flag is sent as 1 or omitted, not sent as 0.
    if (withTotal)
        query.append({QStringLiteral("with_total"), QStringLiteral("1")});
    return query;
}

QCoro::Task<SquareVideoPage> HTTPSquareService::fetchPage(qint64 date, qint64 page, qint64 pageSize, qint64 subType,
                                                          qint64 rootTag, QList<qint64> subTags, QString keyword,
                                                          bool withTotal, CancelToken cancel)
{
    APIClient::RawRequest request;
    request.path = QStringLiteral("api/v1/douyin/getVideoListByTag");
    request.query = pageQuery(date, page, pageSize, subType, rootTag, subTags, keyword, withTotal);
    SquareVideoPage answer = co_await m_client.sendRaw<SquareVideoPage>(std::move(request), cancel);
    co_return answer;
}
