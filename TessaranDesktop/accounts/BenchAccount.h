#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// A benchmark account attached to a managed account; its style is analysed
// into a persona. Read strictly.
struct BenchAccount
{
    quint64 id = 0;                     // "id"; sent as "bench_tpa_id"
    QString nickname;                   // "nickname"
    std::optional<QString> avatar;      // "avatar"
    std::optional<qint64> fansCount;    // "fans_count"
    std::optional<qint64> benchStatus;  // "bench_status": 2 analysed, 3 failed, else running
    std::optional<QString> childTagName; // "child_tag_name"
    std::optional<QString> secUserId;   // "sec_user_id"
    std::optional<bool> benchRefunded;  // "bench_refunded"

    static BenchAccount fromJson(const QJsonValue &value);

    bool operator==(const BenchAccount &) const = default;
};

// The benchmark list of one managed account. Read strictly.
struct BenchPage
{
    QList<BenchAccount> list;     // "list", required
    std::optional<bool> benchFree; // "bench_free": adding a benchmark is free now

    static BenchPage fromJson(const QJsonValue &value);

    bool operator==(const BenchPage &) const = default;
};
