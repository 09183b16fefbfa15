/*
 * Turns each copywriting operation into one request and its answer into plain records. Most
 * methods are coroutines of one shape: build a JSON body or query, await the client's typed call,
 * hand back the part the caller needs. Both history reads share listBody and one path, and differ
 * in their filters and in what they return. refine stands apart: it starts a raw request, ties it
 * to a stream and returns without waiting for the answer.
 */
#include "copywriting/HTTPCopywritingService.h"

#include "client/APIClient.h"
#include "client/Clock.h"
#include "copywriting/RefineStreamReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kStartPath = QStringLiteral("api/v1/topic/genVideoContent");
const QString kInspirePath = QStringLiteral("api/v1/inspireLib/addInspireLib");
const QString kByHashPath = QStringLiteral("api/v1/oral/getOralTextByHash");
const QString kConfirmPath = QStringLiteral("api/v1/oral/confirmOralText");
const QString kSaveEditPath = QStringLiteral("api/v1/oral/createOralText");
const QString kListPath = QStringLiteral("api/v1/oral/getOralTextList");
const QString kRefinePath = QStringLiteral("api/v1/topic/refineOralText");

// QJsonValue holds integers as signed 64-bit and has no quint64 constructor, hence the cast. Ids
// up to 9223372036854775807 keep their value; the next one would go out negative.
QJsonValue idValue(quint64 id)
{
    return QJsonValue(qint64(id));
}

} // namespace

HTTPCopywritingService::HTTPCopywritingService(APIClient &client, Clock *clock)
    : m_client(client)
    , m_clock(Clock::required(clock, "HTTPCopywritingService"))
{
}

QJsonObject HTTPCopywritingService::startBody(const GenRequest &request)
{
    return QJsonObject{{QStringLiteral("gen_type"), request.genType},
                       {QStringLiteral("tpa_id"), idValue(request.tpaId)},
                       {QStringLiteral("value"), idValue(request.value)},
                       {QStringLiteral("my_idea"), request.myIdea},
                       {QStringLiteral("share_link"), request.shareLink},
                       {QStringLiteral("item_id"), request.itemId},
                       {QStringLiteral("free"), request.free}};
}

QJsonObject HTTPCopywritingService::listBody(quint64 tpaId, int index, int size, const QList<qint64> &types,
                                             int hasVideo, const QString &title)
{
    // Each key is sent even when its filter is off. list(0, 1, 20) goes out with types as an empty
    // array, has_video 0 and an empty title, the same body listFiltered builds without filters.
    QJsonArray typeArray;
    for (const qint64 type : types)
        typeArray.append(type);
    return QJsonObject{{QStringLiteral("index"), index},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("tpa_id"), idValue(tpaId)},
                       {QStringLiteral("types"), typeArray},
                       {QStringLiteral("has_video"), hasVideo},
                       {QStringLiteral("title"), title}};
}

QCoro::Task<QString> HTTPCopywritingService::start(GenRequest request, CancelToken cancel)
{
    // The arguments are taken by value and the body is a local, so both live in the coroutine's
    // frame while the call is awaited.
    const QJsonObject body = startBody(request);
    const GenStartRes res = co_await m_client.post<GenStartRes>(kStartPath, body, cancel);
    co_return res.hash;
}

QCoro::Task<quint64> HTTPCopywritingService::addInspire(QString lines, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("lines"), lines}};
    const InspireAddedRes res = co_await m_client.post<InspireAddedRes>(kInspirePath, body, cancel);
    // An answer without an id, or with id 0, is reported as undecodable, so the caller never
    // receives 0.
    if (!res.id || *res.id == 0)
        throw APIError::decode();
    co_return *res.id;
}

QCoro::Task<OralHashPage> HTTPCopywritingService::byHash(QString hash, CancelToken cancel)
{
    const QueryItems query{{QStringLiteral("hash"), hash}};
    OralHashPage page = co_await m_client.get<OralHashPage>(kByHashPath, query, cancel);
    co_return page;
}

QCoro::Task<void> HTTPCopywritingService::confirm(quint64 oralTextId, bool confirmed, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("oral_text_id"), idValue(oralTextId)},
                           {QStringLiteral("confirmed"), confirmed}};
    co_await m_client.postVoid(kConfirmPath, body, cancel);
}

QCoro::Task<void> HTTPCopywritingService::saveEdit(quint64 id, QString title, QString text, CancelToken cancel)
{
    // The path is named for creating, yet the body carries the id of the copy being edited.
    const QJsonObject body{
        {QStringLiteral("id"), idValue(id)}, {QStringLiteral("title"), title}, {QStringLiteral("text"), text}};
    co_await m_client.postVoid(kSaveEditPath, body, cancel);
}

QCoro::Task<QList<HistoryRow>> HTTPCopywritingService::list(quint64 tpaId, int index, int size, CancelToken cancel)
{
    const QJsonObject body = listBody(tpaId, index, size, {}, 0, QString());
    OralTextListPage page = co_await m_client.post<OralTextListPage>(kListPath, body, cancel);
    // Only the rows are returned; the total in page.count is passed on by listFiltered alone.
    co_return std::move(page.list);
}

QCoro::Task<FilteredHistory> HTTPCopywritingService::listFiltered(quint64 tpaId, int index, int size,
                                                                  QList<qint64> types, int hasVideo, QString title,
                                                                  CancelToken cancel)
{
    const QJsonObject body = listBody(tpaId, index, size, types, hasVideo, title);
    OralTextListPage page = co_await m_client.post<OralTextListPage>(kListPath, body, cancel);
    co_return FilteredHistory{std::move(page.list), page.count};
}

RefineStream HTTPCopywritingService::refine(quint64 oralTextId, QString feedback, int round, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("oral_text_id"), idValue(oralTextId)},
                           {QStringLiteral("feedback"), feedback},
                           {QStringLiteral("round"), round}};
    APIClient::RawRequest request;
    request.method = QByteArrayLiteral("POST");
    request.path = kRefinePath;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.contentType = QByteArrayLiteral("application/json");
    request.timeoutSeconds = 60;
    auto [stream, continuation] = RefineStream::make(cancel);
    // This method is no coroutine: the reader is started with the sending end before the caller
    // has the stream in hand.
    startRefineStream(continuation, m_client, request, m_clock);
    // A structured binding is not moved by a plain return, so std::move is needed to hand the
    // stream over without a copy.
    return std::move(stream);
}
