/*
 * Makes up sample video facts from a link alone, so equal links get equal facts. The fetch
 * suspends once, and a token cancelled by then ends it with a cancellation error instead.
 */
#include "scripted/MockLinkInfoService.h"

#include "client/APIError.h"
#include "client/Graphemes.h"

namespace {

const QString kMediaHost = QStringLiteral("https://sample-media.tessaran.example/");

} // namespace

QString MockLinkInfoService::sampleCreator()
{
    return QStringLiteral("火锅侦探阿毛");
}

LinkVideoInfo MockLinkInfoService::sampleInfo(const QString &link)
{
    const qsizetype count = graphemeCount(link);
    // Cuts by graphemes so that an emoji or combined character is not split: for "abcdef" the
    // count is 6, the left 4 are skipped and "ef" remains.
    const QString tail = count <= 2 ? link : link.mid(leftGraphemes(link, count - 2).size());
    LinkVideoInfo info;
    info.awemeId = QStringLiteral("mock-") + tail;
    info.title = QStringLiteral("夜市探店·毛肚自由 ") + tail;
    info.coverUrl = kMediaHost + QStringLiteral("cover/") + tail + QStringLiteral(".jpg");
    info.author = sampleCreator();
    info.avatarUrl = kMediaHost + QStringLiteral("avatar/") + tail + QStringLiteral(".jpg");
    info.playCount = 3280000;
    info.diggCount = 212000;
    return info;
}

QCoro::Task<LinkVideoInfo> MockLinkInfoService::fetchVideoInfo(QString link, CancelToken cancel)
{
    co_await yieldToEventLoop();
    if (cancel.isCancelled())
        throw APIError::cancelled();
    co_return sampleInfo(link);
}
