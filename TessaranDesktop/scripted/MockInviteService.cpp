/*
 * Holds the invitations in one list that starts with the sample rows, and answers from it. Each
 * call takes a turn of the queue before it touches the list and keeps it to the end, so calls see
 * one another's finished changes. Requests that cannot be met are thrown as business errors with
 * code 400. The cancel tokens are not consulted, so a call once made runs through.
 */
#include "scripted/MockInviteService.h"

#include "client/APIError.h"
#include "client/Graphemes.h"

namespace {

APIError refusal(const QString &message)
{
    return APIError::business(400, message);
}

} // namespace

MockInviteService::MockInviteService()
    : m_rows(makeSampleInviteRows())
{
}

QString MockInviteService::createdToken(qint64 seq)
{
    // Padded to 25 digits, which with the seven-letter prefix makes 32 characters: sequence 1
    // gives 24 zeros and a 1.
    return QStringLiteral("mockinv") + QStringLiteral("%1").arg(seq, 25, 10, QLatin1Char('0'));
}

// The pointer leads into m_rows and is good only until the list changes. The callers use it within
// their turn and do not suspend in between.
InviteItem *MockInviteService::find(const QString &token)
{
    for (InviteItem &row : m_rows) {
        if (row.token == token)
            return &row;
    }
    return nullptr;
}

QCoro::Task<QList<InviteItem>> MockInviteService::create(qint64 count, quint64 tpaId, QStringList labels, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    // Refused before the loop, so no row is made and the sequence does not move. A count below 1
    // is not refused but read as 1.
    if (count > 20)
        throw refusal(QStringLiteral("一次最多发 20 张邀请码"));
    const qint64 n = count < 1 ? 1 : count;
    QList<InviteItem> created;
    for (qint64 i = 0; i < n; ++i) {
        ++m_seq;
        InviteItem row;
        row.token = createdToken(m_seq);
        // Labels are matched by position: rows beyond the last label get an empty one, and surplus
        // labels are ignored.
        row.label = i < labels.size() ? labels.at(i) : QString();
        row.status = 1;
        row.statusText = QStringLiteral("待扫码");
        row.tpaId = tpaId;
        row.avatarId = 0;
        row.bound = false;
        row.expiresAt = QStringLiteral("2026-07-29 12:00:00");
        row.createdAt = QStringLiteral("2026-07-28 12:00:00");
        row.avatarStatus = -1;
        row.qrcode = makeSampleInviteQRCode(row.token);
        row.inviteUrl = linkBase + QString::number(m_seq);
        // The stored list runs newest first, the answer in order of creation: after a call for
        // three, m_rows begins with 3, 2, 1 and created holds 1, 2, 3.
        m_rows.prepend(row);
        created.append(row);
    }
    co_return created;
}

QCoro::Task<InviteListPayload> MockInviteService::list(bool onlyActive, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    InviteListPayload payload;
    // Taken by value, so clearing the code and the link below leaves the stored row as it is.
    for (InviteItem row : m_rows) {
        if (onlyActive && row.status != 1 && row.status != 2)
            continue;
        row.qrcode.clear();
        row.inviteUrl.clear();
        payload.list.append(row);
    }
    payload.count = payload.list.size();
    co_return payload;
}

QCoro::Task<void> MockInviteService::revoke(QString token, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    InviteItem *row = find(token);
    if (!row)
        throw refusal(QStringLiteral("邀请码不存在或不属于你"));
    // The row is marked, not removed: list still shows it when onlyActive is false, and reveal can
    // tell an expired token from an unknown one.
    row->status = 4;
    row->statusText = QStringLiteral("已失效");
    row->qrcode.clear();
    row->inviteUrl.clear();
}

QCoro::Task<InviteCodePayload> MockInviteService::reveal(QString token, CancelToken)
{
    const auto self = shared_from_this();
    const auto turn = co_await m_queue.enter();
    const InviteItem *row = find(token);
    if (!row)
        throw refusal(QStringLiteral("邀请码不存在或不属于你"));
    if (row->status == 4)
        throw refusal(QStringLiteral("这张码已失效,点「重发」换一张新码"));
    if (row->status == 3)
        throw refusal(QStringLiteral("这张码已经建好数字人了,不用再发给别人"));
    InviteCodePayload payload;
    payload.token = row->token;
    // Built again from the token, so it does not depend on the row still carrying a code.
    payload.qrcode = makeSampleInviteQRCode(row->token);
    payload.inviteUrl = linkBase + leftGraphemes(row->token, 8);
    co_return payload;
}
