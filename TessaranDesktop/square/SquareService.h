#pragma once

#include "client/CancelToken.h"
#include "square/SquareRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

class APIClient;

// The trending square's back-end. Every operation throws APIError.
class SquareService
{
public:
    virtual ~SquareService() = default;

    // The root tags with their sub tags, in the back-end's order.
    virtual QCoro::Task<QList<TagNode>> fetchTags(CancelToken cancel = CancelToken()) = 0;
    // A playable address for a video (as answered, possibly empty).
    virtual QCoro::Task<QString> fetchPreviewURL(QString itemId, CancelToken cancel = CancelToken()) = 0;
    // One page of the billboard: date is the window in hours, subType the
    // billboard kind code, rootTag 0 for all root tags.
    virtual QCoro::Task<SquareVideoPage> fetchPage(qint64 date, qint64 page, qint64 pageSize, qint64 subType,
                                                   qint64 rootTag, QList<qint64> subTags, QString keyword,
                                                   bool withTotal, CancelToken cancel = CancelToken()) = 0;
};

// Tags and previews are plain client GETs; the page request is sent by hand
// ("Authorization" only, no report, no unauthorized rule).
class HTTPSquareService final : public SquareService
{
public:
    explicit HTTPSquareService(APIClient &client);

    QCoro::Task<QList<TagNode>> fetchTags(CancelToken cancel = CancelToken()) override;
    QCoro::Task<QString> fetchPreviewURL(QString itemId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<SquareVideoPage> fetchPage(qint64 date, qint64 page, qint64 pageSize, qint64 subType, qint64 rootTag,
                                           QList<qint64> subTags, QString keyword, bool withTotal,
                                           CancelToken cancel = CancelToken()) override;

    // The page request's query items, in the order they are sent.
    static QList<std::pair<QString, QString>> pageQuery(qint64 date, qint64 page, qint64 pageSize, qint64 subType,
                                                        qint64 rootTag, const QList<qint64> &subTags,
                                                        const QString &keyword, bool withTotal);

private:
    APIClient &m_client;
};

// A search keyword as sent and matched: trimmed of white space and line
// breaks, then cut to its first 32 characters (grapheme clusters).
QString squareKeyword(const QString &text);
constexpr qsizetype kSquareKeywordMax = 32;
