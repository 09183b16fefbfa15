#pragma once

#include "client/CancelToken.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class APIClient;

// One invite code as the back-end lists it. Every key may be absent or null
// (the default below applies); a key present with a value of the wrong kind
// fails the whole answer.
struct InviteItem
{
    QString token;         // "token": the code itself, key of revoke and reveal
    QString label;         // "label": the name the operator gave it
    qint64 status = 1;     // "status": 1 sent, 2 in progress, 3 finished, 4 expired
    QString statusText;    // "status_text": the back-end's own wording
    quint64 tpaId = 0;     // "tpa_id": the platform account the avatar is for
    quint64 avatarId = 0;  // "avatar_id"
    bool bound = false;    // "bound": the person has logged in on the mini-program
    QString expiresAt;     // "expires_at", not parsed
    QString createdAt;     // "created_at", not parsed
    qint64 avatarStatus = -1; // "avatar_status": stage while status is 2
    QString avatarError;   // "avatar_error"
    QString qrcode;        // "qrcode": base64 PNG
    QString inviteUrl;     // "invite_url"

    // The label, else "邀请码 " and the token's first 8 characters.
    QString displayName() const;

    static InviteItem fromJson(const QJsonValue &value);
    bool operator==(const InviteItem &) const = default;
};

// The data of a list or create answer.
struct InviteListPayload
{
    QList<InviteItem> list; // "list", empty when absent
    qint64 count = 0;       // "count", the number of rows when absent

    static InviteListPayload fromJson(const QJsonValue &value);
    bool operator==(const InviteListPayload &) const = default;
};

// The data of a reveal answer.
struct InviteCodePayload
{
    QString token;     // "token"
    QString qrcode;    // "qrcode"
    QString inviteUrl; // "invite_url"

    static InviteCodePayload fromJson(const QJsonValue &value);
    bool operator==(const InviteCodePayload &) const = default;
};

// The invite back-end. Every operation throws APIError.
class InviteService
{
public:
    virtual ~InviteService() = default;

    // The new codes.
    virtual QCoro::Task<QList<InviteItem>> create(qint64 count, quint64 tpaId, QStringList labels,
                                                  CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<InviteListPayload> list(bool onlyActive, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<void> revoke(QString token, CancelToken cancel = CancelToken()) = 0;
    virtual QCoro::Task<InviteCodePayload> reveal(QString token, CancelToken cancel = CancelToken()) = 0;
};

// The invite endpoints. The revoke is a DELETE sent by hand: "Authorization"
// only, never reported, never signing out; an answer without data fails.
class HTTPInviteService final : public InviteService
{
public:
    static inline const QString invitesPath = QStringLiteral("api/v1/video/avatar/invites");
    static inline const QString codePath = QStringLiteral("api/v1/video/avatar/invites/code");

    explicit HTTPInviteService(APIClient &client);

    QCoro::Task<QList<InviteItem>> create(qint64 count, quint64 tpaId, QStringList labels,
                                          CancelToken cancel = CancelToken()) override;
    QCoro::Task<InviteListPayload> list(bool onlyActive, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> revoke(QString token, CancelToken cancel = CancelToken()) override;
    QCoro::Task<InviteCodePayload> reveal(QString token, CancelToken cancel = CancelToken()) override;

private:
    APIClient &m_client;
};


// The one-line progress text of a row and its colour.
QString inviteStatusText(const InviteItem &item);
QColor inviteStatusColor(const InviteItem &item);

// Base64 PNG text of a 132 x 132 QR-like picture worked out from the token
// alone (22 x 22 modules of 6 pixels); empty when it cannot be made.
QString makeSampleInviteQRCode(const QString &token);
// The three rows the scripted service starts with.
QList<InviteItem> makeSampleInviteRows();
