#pragma once

#include "client/AsyncQueue.h"
#include "square/SquareService.h"

#include <memory>

// The scripted square: a fixed two-level tag tree and nine sample videos,
// filtered by tags and keyword and cut into pages, and a preview address per
// sample. Every call sleeps the scripted delay on the caller's token, then
// answers in its turn; it keeps no state, so instances are interchangeable.
// Hold it in a shared_ptr (calls keep it alive while they wait).
class MockSquareService final : public SquareService, public std::enable_shared_from_this<MockSquareService>
{
public:
    // delayMs < 0 takes the process's scripted delay.
    explicit MockSquareService(Clock *clock, qint64 delayMs = -1);

    QCoro::Task<QList<TagNode>> fetchTags(CancelToken cancel = CancelToken()) override;
    QCoro::Task<QString> fetchPreviewURL(QString itemId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<SquareVideoPage> fetchPage(qint64 date, qint64 page, qint64 pageSize, qint64 subType, qint64 rootTag,
                                           QList<qint64> subTags, QString keyword, bool withTotal,
                                           CancelToken cancel = CancelToken()) override;

    struct Sample
    {
        qint64 tag = 0;    // the sub tag the video belongs to
        qint64 parent = 0; // that sub tag's root tag
        SquareVideo video;
    };
    static const QList<TagNode> &sampleTags();
    static const QList<Sample> &sampleVideos();

    // The answers, without the delay and the turn.
    static QString previewURL(const QString &itemId); // throws APIError (business 1000)
    static SquareVideoPage page(qint64 page, qint64 pageSize, qint64 rootTag, const QList<qint64> &subTags,
                                const QString &keyword, bool withTotal);

private:
    AsyncQueue m_queue;
};
