#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// A managed platform account, the record every section passes around.
// Read strictly: a missing required key, a null required value or a value of
// the wrong JSON type (optional fields included) fails the record.
struct TPAccount
{
    quint64 id = 0;                                  // "id"; sent as "tpa_id", "personal_tpa_id" or "my_tpa_id"
    QString nickname;                                // "nickname"
    std::optional<QString> avatar;                   // "avatar", picture URL
    qint64 fansCount = 0;                            // "fans_count"
    qint64 status = 0;                               // "status"; 3: own persona analysed
    qint64 videoCount = 0;                           // "video_count"
    qint64 vipExpiryTime = 0;                        // "vip_expiry_time", ms since 1970 UTC; < 1: none
    bool isVip = false;                              // "is_vip"
    std::optional<QString> childTagName;             // "child_tag_name", the group tag
    std::optional<QString> secUserId;                // "sec_user_id"
    std::optional<qint64> personaMode;               // "persona_mode": 0 own, 1 borrowed, 2 benchmark
    std::optional<quint64> personaSourceTpaId;       // "persona_source_tpa_id"
    std::optional<QString> personaSourceNickname;    // "persona_source_nickname"
    std::optional<QString> lastOutputAt;             // "last_output_at", "MM-dd HH:mm" without the year
    std::optional<QString> lastOutputTitle;          // "last_output_title"
    std::optional<qint64> todayOutputCount;          // "today_output_count"

    static TPAccount fromJson(const QJsonValue &value);

    bool operator==(const TPAccount &) const = default;
};

// One page of the account list. Read strictly.
struct TPAccountPage
{
    std::optional<qint64> total; // "total"
    QList<TPAccount> list;       // "list", required

    static TPAccountPage fromJson(const QJsonValue &value);
};

// Lets a list of accounts go: when this is the last hold on more than a
// thousand accounts, they are freed on a worker thread, since thousands of
// accounts freed at once cost the window a turn.
void releaseAccounts(QList<TPAccount> accounts);

// Whether an account of the roster has a present, non-empty secUserId equal
// to userId (never for an empty userId).
bool rosterHoldsUser(const QList<TPAccount> &roster, const QString &userId);
