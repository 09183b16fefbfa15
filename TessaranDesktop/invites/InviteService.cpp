/*
 * Reads invite answers into plain values, sends the four invite requests through APIClient, and
 * turns an item's status pair into a row's text and colour. The request methods are coroutines
 * that wait on the client and hand back the decoded payload. HTTPInviteService stores only a
 * reference to the client, so the client has to outlive it and its running requests. The sample
 * functions at the end use no network and give the same result on each call.
 */
#include "invites/InviteService.h"

#include "client/APIClient.h"
#include "client/DSColor.h"
#include "client/Envelope.h"
#include "client/Graphemes.h"
#include "client/Json.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace {

// Exact up to 2^63-1; a larger value goes as the nearest double.
QJsonValue unsignedNumber(quint64 value)
{
    // QJsonValue has no unsigned 64-bit form, and a plain cast to qint64 would turn 2^63 into a
    // negative number. The double keeps the sign and size but loses low digits: 2^63 + 1 goes out
    // as 2^63.
    return value <= quint64(std::numeric_limits<qint64>::max()) ? QJsonValue(qint64(value)) : QJsonValue(double(value));
}

QString firstEight(const QString &token)
{
    return leftGraphemes(token, 8);
}

} // namespace

QString InviteItem::displayName() const
{
    // A label wins as it stands. Without one, the token "sampleinvt000…" reads "邀请码 samplein".
    if (!label.isEmpty())
        return label;
    return QStringLiteral("邀请码 ") + firstEight(token);
}

// The fallbacks repeat the member defaults in the struct, so a change to one has to be made in the
// other as well.
InviteItem InviteItem::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    InviteItem item;
    item.token = Json::optionalString(o, u"token").value_or(QString());
    item.label = Json::optionalString(o, u"label").value_or(QString());
    // A row without a status counts as sent, so InviteStore::anyPending treats it as still open
    // and keeps polling.
    item.status = Json::optionalInt(o, u"status").value_or(1);
    item.statusText = Json::optionalString(o, u"status_text").value_or(QString());
    item.tpaId = Json::optionalUInt(o, u"tpa_id").value_or(0);
    item.avatarId = Json::optionalUInt(o, u"avatar_id").value_or(0);
    item.bound = Json::optionalBool(o, u"bound").value_or(false);
    item.expiresAt = Json::optionalString(o, u"expires_at").value_or(QString());
    item.createdAt = Json::optionalString(o, u"created_at").value_or(QString());
    // -1 has to stay apart from 0, which is a real stage. With 0 as the fallback, a scanned code
    // without this key would read "认证已过 · 合规审核中" instead of "已扫码 · 还没登录".
    item.avatarStatus = Json::optionalInt(o, u"avatar_status").value_or(-1);
    item.avatarError = Json::optionalString(o, u"avatar_error").value_or(QString());
    item.qrcode = Json::optionalString(o, u"qrcode").value_or(QString());
    item.inviteUrl = Json::optionalString(o, u"invite_url").value_or(QString());
    return item;
}

InviteListPayload InviteListPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    InviteListPayload payload;
    if (const std::optional<QJsonArray> list = Json::optionalArray(o, u"list"))
        payload.list = Json::strictList<InviteItem>(*list);
    // Has to follow the list, whose size is the fallback: three rows without "count" give 3. A
    // count that is present wins even when it differs from the number of rows.
    payload.count = Json::optionalInt(o, u"count").value_or(payload.list.size());
    return payload;
}

// Absent keys become empty strings, which InviteStore::reveal accepts: an empty token counts as a
// match and an empty qrcode as no picture.
InviteCodePayload InviteCodePayload::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    InviteCodePayload payload;
    payload.token = Json::optionalString(o, u"token").value_or(QString());
    payload.qrcode = Json::optionalString(o, u"qrcode").value_or(QString());
    payload.inviteUrl = Json::optionalString(o, u"invite_url").value_or(QString());
    return payload;
}

HTTPInviteService::HTTPInviteService(APIClient &client)
    : m_client(client)
{
}

QCoro::Task<QList<InviteItem>> HTTPInviteService::create(qint64 count, quint64 tpaId, QStringList labels,
                                                         CancelToken cancel)
{
    QJsonObject body;
    body.insert(QStringLiteral("count"), count);
    // The id is unsigned in the program, so it goes through unsignedNumber, while count is signed
    // already and is inserted directly.
    body.insert(QStringLiteral("tpa_id"), unsignedNumber(tpaId));
    body.insert(QStringLiteral("labels"), QJsonArray::fromStringList(labels));
    const InviteListPayload payload = co_await m_client.post<InviteListPayload>(invitesPath, std::move(body), cancel);
    // Only the rows are handed back; the caller compares their number with what it asked for.
    auto rows = payload.list;
    co_return rows;
}

QCoro::Task<InviteListPayload> HTTPInviteService::list(bool onlyActive, CancelToken cancel)
{
    QueryItems query;
    // The key is left out when all codes are wanted, not sent as "0".
    if (onlyActive)
        query.append({QStringLiteral("only_active"), QStringLiteral("1")});
    const InviteListPayload payload = co_await m_client.get<InviteListPayload>(invitesPath, std::move(query), cancel);
    co_return payload;
}

QCoro::Task<void> HTTPInviteService::revoke(QString token, CancelToken cancel)
{
    APIClient::RawRequest request;
    request.method = QByteArrayLiteral("DELETE");
    request.path = invitesPath;
    // The token travels in the query; the request gets no body here.
    request.query = {{QStringLiteral("token"), token}};
    co_await m_client.sendRaw<EmptyPayload>(std::move(request), std::move(cancel));
}

QCoro::Task<InviteCodePayload> HTTPInviteService::reveal(QString token, CancelToken cancel)
{
    // The answer may carry a token of its own. It is passed on unchecked, and InviteStore::reveal
    // compares it with the row's.
    QueryItems query{{QStringLiteral("token"), token}};
    const InviteCodePayload payload = co_await m_client.get<InviteCodePayload>(codePath, std::move(query), cancel);
    co_return payload;
}


QString inviteStatusText(const InviteItem &item)
{
    // Worked out first because both default branches use it: an unknown status and an unknown
    // avatar stage show the back-end's wording, or "进行中" when there is none.
    const QString fallback = item.statusText.isEmpty() ? QStringLiteral("进行中") : item.statusText;
    switch (item.status) {
    case 1:
        return QStringLiteral("码已发出 · 还没扫");
    case 2:
        // The avatar stage matters only here. Status 2 with stage -1 is split further by bound,
        // and stage 5 adds the back-end's error text when there is one.
        switch (item.avatarStatus) {
        case -1:
            return item.bound ? QStringLiteral("已登录 · 还没开始录") : QStringLiteral("已扫码 · 还没登录");
        case 0:
            return QStringLiteral("认证已过 · 合规审核中");
        case 1:
            return QStringLiteral("真人认证中");
        case 2:
            return QStringLiteral("认证已过 · 选脸中");
        case 3:
            return QStringLiteral("素材已齐 · 审核中");
        case 4:
            return QStringLiteral("已完成 · 数字人已就绪");
        case 5:
            return item.avatarError.isEmpty() ? QStringLiteral("失败 · 让他重新扫一次")
                                              : QStringLiteral("失败:") + item.avatarError;
        default:
            return fallback;
        }
    case 3:
        return QStringLiteral("已完成 · 数字人已就绪");
    case 4:
        return QStringLiteral("已失效 · 发一张新码给他");
    default:
        return fallback;
    }
}

QColor inviteStatusColor(const InviteItem &item)
{
    switch (item.status) {
    case 3:
        return DSColor::successDeep();
    case 4:
        return DSColor::danger();
    case 2:
        // Within status 2 only the failed stage 5 changes the colour; the text of that stage is
        // the failure line.
        return item.avatarStatus == 5 ? DSColor::danger() : DSColor::warning();
    default:
        return DSColor::inkMuted();
    }
}

QString makeSampleInviteQRCode(const QString &token)
{
    constexpr int side = 132;
    constexpr int modules = 22;
    // 132 / 22 = 6 with no remainder, so the modules fill the picture exactly. Another side or
    // module count has to divide evenly too, or a strip stays white.
    constexpr int moduleSide = side / modules;
    QImage image(side, side, QImage::Format_RGBA8888);
    if (image.isNull() || !image.bits())
        return QString();
    // The loops below write dark modules only, so the light ones rely on this fill.
    image.fill(DSColor::white());

    quint64 h = 0x14650fb0739d0383ULL;
    for (const char byte : token.toUtf8()) {
        // The byte is made unsigned before it is widened. Where char is signed, 0xE5 would
        // otherwise spread ones over the upper bits and give another picture on that platform. The
        // multiplication wraps modulo 2^64, which is well defined for unsigned values.
        h ^= quint64(quint8(byte));
        h *= 0x100000001b3ULL;
    }
    for (int r = 0; r < modules; ++r) {
        for (int c = 0; c < modules; ++c) {
            // Advanced once for each module, light or dark, so the pattern depends on the token
            // and on this row-by-row order.
            h = h * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
            if (((h >> 33) & 1U) == 0)
                continue;
            // Module r = 1, c = 2 covers y 6 to 11 and x 12 to 17.
            for (int y = r * moduleSide; y < (r + 1) * moduleSide; ++y) {
                uchar *line = image.scanLine(y);
                for (int x = c * moduleSide; x < (c + 1) * moduleSide; ++x) {
                    // Format_RGBA8888 stores red, green, blue and alpha as four bytes in that
                    // order on any machine, hence the factor 4; alpha 255 keeps the module opaque.
                    line[x * 4 + 0] = 0;
                    line[x * 4 + 1] = 0;
                    line[x * 4 + 2] = 0;
                    line[x * 4 + 3] = 255;
                }
            }
        }
    }

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly))
        return QString();
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return QString();
    // Base64 is plain ASCII, so Latin-1 loses nothing. InviteStore decodes the text the same way
    // as a picture from the back-end.
    return QString::fromLatin1(png.toBase64());
}

QList<InviteItem> makeSampleInviteRows()
{
    struct Sample
    {
        const char *label;
        qint64 status;
        const char *statusText;
        quint64 tpaId;
        quint64 avatarId;
        bool bound;
        const char *expiresAt;
        const char *createdAt;
        qint64 avatarStatus;
    };
    // All three rows have status 1 or 2, so they count as pending. The first one shows "认证已过 ·
    // 选脸中", the others "码已发出 · 还没扫".
    static const Sample samples[] = {
        {"小雨", 2, "进行中", 2, 9001, true, "2026-07-29 10:00:00", "2026-07-28 10:00:00", 2},
        {"阿杰", 1, "待扫码", 3, 0, false, "2026-07-29 10:05:00", "2026-07-28 10:05:00", -1},
        {"小鹿", 1, "待扫码", 1, 0, false, "2026-07-29 10:06:00", "2026-07-28 10:06:00", -1},
    };
    QList<InviteItem> rows;
    int number = 0;
    for (const Sample &sample : samples) {
        ++number;
        InviteItem item;
        // Ten letters and a number padded to 22 digits make 32 characters. The tokens differ only
        // at the end, so their first eight characters are alike.
        item.token = QStringLiteral("sampleinvt") + QStringLiteral("%1").arg(number, 22, 10, QLatin1Char('0'));
        item.label = QString::fromUtf8(sample.label);
        item.status = sample.status;
        item.statusText = QString::fromUtf8(sample.statusText);
        item.tpaId = sample.tpaId;
        item.avatarId = sample.avatarId;
        item.bound = sample.bound;
        item.expiresAt = QString::fromLatin1(sample.expiresAt);
        item.createdAt = QString::fromLatin1(sample.createdAt);
        item.avatarStatus = sample.avatarStatus;
        rows.append(item);
    }
    return rows;
}
