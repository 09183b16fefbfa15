#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// A platform user found by keyword: a candidate managed account or benchmark.
// Read strictly.
struct SearchedUser
{
    QString userId;                   // "user_id"; sent as "platform_user_id"
    QString uniqueId;                 // "unique_id", the public handle
    QString nickName;                 // "nick_name"
    std::optional<QString> avatarUrl; // "avatar_url"
    qint64 fansCnt = 0;               // "fans_cnt"
    qint64 publishCnt = 0;            // "publish_cnt"

    static SearchedUser fromJson(const QJsonValue &value);

    bool operator==(const SearchedUser &) const = default;
};

// The search answer. Read strictly.
struct SearchPage
{
    QList<SearchedUser> list; // "list", required

    static SearchPage fromJson(const QJsonValue &value);
};

// The answer of adding a platform account. Read strictly.
struct AddedAccount
{
    quint64 platformAccountId = 0; // "platform_account_id", required

    static AddedAccount fromJson(const QJsonValue &value);
};
