/*
 * Turns the square's JSON answers into plain value records. Required and optional keys are read
 * through different Json helpers, so a record's strictness is decided key by key here. Lists are
 * built by handing each element back to its record's own reader, which is how the tag tree nests
 * and how a page gets its videos. No state is kept between calls.
 */
#include "square/SquareRecords.h"

#include "client/Json.h"

TagNode TagNode::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    TagNode node;
    node.label = Json::requireString(o, u"label");
    node.value = Json::requireInt(o, u"value");
    node.count = Json::optionalInt(o, u"count").value_or(0);
    // The reader calls itself through strictList, so the depth of the tree follows the data. A
    // leaf without "children" keeps the empty list.
    if (const auto children = Json::optionalArray(o, u"children"))
        node.children = Json::strictList<TagNode>(*children);
    return node;
}

SquareVideo SquareVideo::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    SquareVideo v;
    v.itemId = Json::requireString(o, u"item_id");
    v.itemTitle = Json::requireString(o, u"item_title");
    v.itemCoverUrl = Json::requireString(o, u"item_cover_url");
    v.itemDuration = Json::requireInt(o, u"item_duration");
    v.nickName = Json::requireString(o, u"nick_name");
    v.avatarUrl = Json::requireString(o, u"avatar_url");
    v.fansCnt = Json::requireInt(o, u"fans_cnt");
    v.itemUrl = Json::requireString(o, u"item_url");
    v.publishTime = Json::requireInt(o, u"publish_time");
    v.mediaType = Json::requireInt(o, u"media_type");
    v.playCnt = Json::requireInt(o, u"play_cnt");
    v.likeCnt = Json::requireInt(o, u"like_cnt");
    v.playCount = Json::requireInt(o, u"play_count");
    v.diggCount = Json::requireInt(o, u"digg_count");
    v.commentCount = Json::requireInt(o, u"comment_count");
    v.shareCount = Json::requireInt(o, u"share_count");
    v.collectCount = Json::requireInt(o, u"collect_count");
    return v;
}

SquareVideoPage SquareVideoPage::fromJson(const QJsonValue &value)
{
    SquareVideoPage page;
    // A bare array returns early and leaves total, totalKind and scanExhausted unset, so paging
    // has to go by page length alone.
    if (value.isArray()) {
        page.rows = Json::strictList<SquareVideo>(value.toArray());
        return page;
    }
    const QJsonObject o = Json::asObject(value);
    if (const auto list = Json::optionalArray(o, u"list"))
        page.rows = Json::strictList<SquareVideo>(*list);
    // These three stay optional instead of falling back to 0 or false: SquareStore treats
    // scanExhausted == false as "keep scanning", which an absent key must not mean.
    page.total = Json::optionalInt(o, u"total");
    page.totalKind = Json::optionalString(o, u"total_kind");
    page.scanExhausted = Json::optionalBool(o, u"scan_exhausted");
    return page;
}

SquarePreviewRes SquarePreviewRes::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    return SquarePreviewRes{Json::requireString(o, u"play_url")};
}
