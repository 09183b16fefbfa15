/*
 * Answers feed requests from a fixed tag tree and a fixed list of nine videos. A page request
 * filters the list by tag and then by keyword, records the totals if asked and cuts out the page;
 * a preview request looks its id up in the same list. The asynchronous calls add the delay and the
 * turn around these lookups. Tag numbers tie the tree and the list together and have to agree in
 * both.
 */
#include "scripted/MockSquareService.h"

#include "client/APIError.h"
#include "scripted/MockAccountsSamples.h"
#include "scripted/MockVideoService.h"

namespace {

TagNode tag(const QString &label, qint64 value, qint64 count, QList<TagNode> children = {})
{
    return TagNode{label, value, count, std::move(children)};
}

MockSquareService::Sample sample(qint64 tagValue, qint64 parent, const QString &id, const QString &title,
                                 qint64 duration, const QString &creator, qint64 fans, bool playable, qint64 plays,
                                 qint64 likes)
{
    SquareVideo v;
    v.itemId = id;
    v.itemTitle = title;
    v.itemDuration = duration;
    v.nickName = creator;
    v.fansCnt = fans;
    // A video that is not playable keeps an empty URL here. previewURL() checks the id alone, so
    // such a video still gets a preview address.
    v.itemUrl = playable ? MockVideoService::sampleMediaURL(QStringLiteral("/square/") + id + QStringLiteral(".mp4"))
                         : QString();
    v.publishTime = 0;
    v.mediaType = 4;
    v.playCnt = plays;
    v.likeCnt = likes;
    v.playCount = plays;
    v.diggCount = likes;
    return MockSquareService::Sample{tagValue, parent, v};
}

} // namespace

MockSquareService::MockSquareService(Clock *clock, qint64 delayMs)
    : m_queue(delayMs, Clock::required(clock, "MockSquareService"))
{
}

const QList<TagNode> &MockSquareService::sampleTags()
{
    // The counts are written by hand and match sampleVideos(): three rows with tag 11 and two with
    // 12 make 5 under tag 10. A video added there needs its counts raised here.
    static const QList<TagNode> tags{
        tag(QStringLiteral("美食"), 10, 5, {tag(QStringLiteral("探店"), 11, 3), tag(QStringLiteral("教程"), 12, 2)}),
        tag(QStringLiteral("职场"), 20, 4, {tag(QStringLiteral("副业"), 21, 2), tag(QStringLiteral("干货"), 22, 2)}),
    };
    return tags;
}

const QList<MockSquareService::Sample> &MockSquareService::sampleVideos()
{
    static const QList<Sample> samples = [] {
        using MockAccountsSamples::accountNickname;
        QString storeVisit = accountNickname(1);
        storeVisit.remove(QStringLiteral("的"));
        return QList<Sample>{
            sample(11, 10, QStringLiteral("sqv-11-1"), QStringLiteral("人均25自助小火锅实测"), 46440, storeVisit, 33940,
                   true, 1966609, 96887),
            sample(11, 10, QStringLiteral("sqv-11-2"), QStringLiteral("毛肚自由的一天"), 38200, accountNickname(2),
                   12050, true, 823400, 41200),
            sample(11, 10, QStringLiteral("sqv-11-3"), QStringLiteral("挑刺失败现场"), 52100,
                   QStringLiteral("挑剔美食家"), 88100, true, 2310000, 150300),
            sample(12, 10, QStringLiteral("sqv-12-1"), QStringLiteral("新手三天上手的家常菜"), 61000,
                   QStringLiteral("新手厨娘的日常"), 5600, true, 210400, 9800),
            sample(12, 10, QStringLiteral("sqv-12-2"), QStringLiteral("十分钟搞定周末简餐"), 44500,
                   QStringLiteral("周末厨房"), 7200, true, 305100, 15600),
            sample(21, 20, QStringLiteral("sqv-21-1"), QStringLiteral("下班三小时搞副业的真实收入"), 72300,
                   accountNickname(3), 45000, true, 1120000, 62400),
            sample(21, 20, QStringLiteral("sqv-21-2"), QStringLiteral("0成本起号第一周复盘"), 39800,
                   QStringLiteral("副业搞钱小陈"), 9100, true, 456000, 21300),
            sample(22, 20, QStringLiteral("sqv-22-1"), QStringLiteral("面试官最爱问的五个问题"), 58600,
                   QStringLiteral("职场老司机"), 61200, true, 1780000, 88900),
            sample(22, 20, QStringLiteral("sqv-22-2"), QStringLiteral("入职第一周踩过的坑"), 33400,
                   QStringLiteral("打工人笔记"), 4800, false, 178000, 6700),
        };
    }();
    return samples;
}

QString MockSquareService::previewURL(const QString &itemId)
{
    for (const Sample &s : sampleVideos()) {
        if (s.video.itemId == itemId)
            return MockVideoService::sampleMediaURL(QStringLiteral("/square-preview/") + itemId + QStringLiteral(".mp4"));
    }
    // Reached when no sample has the id; through fetchPreviewURL() the error comes after the delay
    // and in the call's turn.
    throw APIError::business(1000, QStringLiteral("该视频不在爆款广场中"));
}

SquareVideoPage MockSquareService::page(qint64 page, qint64 pageSize, qint64 rootTag, const QList<qint64> &subTags,
                                        const QString &keyword, bool withTotal)
{
    const QString word = squareKeyword(keyword);
    QList<SquareVideo> rows;
    for (const Sample &s : sampleVideos()) {
        // Sub-tags outrank the root: sub-tag 11 with root 20 gives the three rows of 11. Without
        // sub-tags the root selects by parent, so 20 gives four rows, and root 0 lets all nine
        // through.
        if (!subTags.isEmpty() ? !subTags.contains(s.tag) : (rootTag != 0 && s.parent != rootTag))
            continue;
        if (!word.isEmpty() && !s.video.itemTitle.contains(word, Qt::CaseInsensitive)
            && !s.video.nickName.contains(word, Qt::CaseInsensitive))
            continue;
        rows.append(s.video);
    }
    SquareVideoPage answer;
    if (withTotal) {
        // Taken before the cut below, so it counts all matches and not the rows of one page.
        answer.total = rows.size();
        answer.totalKind = word.isEmpty() ? QStringLiteral("exact") : QStringLiteral("scanned");
        answer.scanExhausted = true;
    }
    // A page or size below 1 skips the cut and returns all matches.
    if (page >= 1 && pageSize >= 1) {
        // Within 64 bits: a start past the rows (or an overflowing one) holds none.
        const qint64 count = rows.size();
        // The division is tested first, so the product is not formed for a huge page number and
        // can't overflow. With 9 rows and size 4, page 3 starts at 8 and has one row, while page 4
        // gives 3 > 2 and is beyond. The second test catches an empty result, where -1 / 4 rounds
        // to 0 and page 1 would pass the first.
        const bool beyond = page - 1 > (count - 1) / pageSize || (page - 1) * pageSize >= count;
        if (beyond) {
            rows.clear();
        } else {
            const qint64 start = (page - 1) * pageSize;
            rows = rows.mid(start, std::min(pageSize, count - start));
        }
    }
    answer.rows = rows;
    return answer;
}

QCoro::Task<QList<TagNode>> MockSquareService::fetchTags(CancelToken cancel)
{
    const auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    auto tags = sampleTags();
    co_return tags;
}

QCoro::Task<QString> MockSquareService::fetchPreviewURL(QString itemId, CancelToken cancel)
{
    const auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    co_return previewURL(itemId);
}

QCoro::Task<SquareVideoPage> MockSquareService::fetchPage(qint64, qint64 page, qint64 pageSize, qint64, qint64 rootTag,
                                                          QList<qint64> subTags, QString keyword, bool withTotal,
                                                          CancelToken cancel)
{
    const auto self = shared_from_this();
    co_await m_queue.delay(cancel);
    const auto turn = co_await m_queue.enter(cancel);
    // The explicit this-> is needed because the parameter page hides the method of that name. The
    // two unnamed parameters have no effect on the answer.
    co_return this->page(page, pageSize, rootTag, subTags, keyword, withTotal);
}
