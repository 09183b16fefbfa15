#pragma once

#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"
#include "videoservice/HTTPVideoService.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

// A roster of accounts served by a loopback server on a thread of its own (so
// that serving is not counted as the client's main-thread work): nicknames in
// Chinese and Latin letters, each account's tag picked from `tags` by its id.
// A list read answers the page it asks for (page, page_size) of the roster
// or, with a keyword, of the accounts whose nickname contains it, as the
// server's search does; every subscription-status read is answered
// after `statusDelayMs`; the preference batch read answers a reference video
// and no digital human for every account asked, the avatar list is empty.
// `service` and `video` are the client's HTTP services over it.
struct AccountsRoster
{
    static QJsonObject accountJson(int id, const QStringList &tags)
    {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("nickname"), nickname(id)},
                           {QStringLiteral("fans_count"), id},
                           {QStringLiteral("status"), 3},
                           {QStringLiteral("video_count"), 4},
                           {QStringLiteral("vip_expiry_time"), 1735660800000LL},
                           {QStringLiteral("is_vip"), true},
                           {QStringLiteral("child_tag_name"), tags.at(id % tags.size())}};
    }

    static QString nickname(int id)
    {
        static const QStringList names{QStringLiteral("林晓的美食日记"), QStringLiteral("Chen's Kitchen"),
                                       QStringLiteral("周宁聊副业"), QStringLiteral("老街面馆"),
                                       QStringLiteral("Digital Review")};
        return names.at(id % names.size()) + QString::number(id);
    }

    AccountsRoster(int count, const QStringList &tags, int statusDelayMs = 0)
    {
        serverThread.start();
        serverContext.moveToThread(&serverThread);
        QList<QJsonObject> accounts;
        for (int i = 1; i <= count; ++i)
            accounts.append(accountJson(i, tags));
        QMetaObject::invokeMethod(
            &serverContext,
            [this, accounts, statusDelayMs] {
                server = std::make_unique<TestServer>();
                server->setHandler([accounts, statusDelayMs](const TestServer::RecordedRequest &request) {
                    if (request.path.endsWith(QLatin1String("/subscriptionStatus")))
                        return TestServer::envelope(QJsonObject{{QStringLiteral("status"), 1}}).withDelay(statusDelayMs);
                    if (request.path.endsWith(QLatin1String("/avatar/list")))
                        return TestServer::envelope(QJsonObject{{QStringLiteral("avatars"), QJsonArray{}}});
                    if (request.path.endsWith(QLatin1String("/genPrefs/list"))) {
                        QJsonArray items;
                        for (const QJsonValue id : request.jsonBody().toObject().value(QStringLiteral("tpa_ids")).toArray()) {
                            items.append(QJsonObject{{QStringLiteral("tpa_id"), id},
                                                     {QStringLiteral("avatar_id"), 0},
                                                     {QStringLiteral("face_asset_id"), 0},
                                                     {QStringLiteral("voice_asset_id"), 0},
                                                     {QStringLiteral("ref_mode"), QStringLiteral("video")},
                                                     {QStringLiteral("ref_asset_id"), 3},
                                                     {QStringLiteral("scene_id"), 0},
                                                     {QStringLiteral("scene_type"), QString()},
                                                     {QStringLiteral("effective_avatar_id"), 0}});
                        }
                        return TestServer::envelope(QJsonObject{{QStringLiteral("list"), items}});
                    }
                    const QUrlQuery query(QString::fromLatin1(request.rawQuery));
                    const QString keyword = query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded);
                    // The page asked for, as the server pages its answers.
                    const qsizetype pageSize = std::max(1, query.queryItemValue(QStringLiteral("page_size")).toInt());
                    const qsizetype skip = (std::max(1, query.queryItemValue(QStringLiteral("page")).toInt()) - 1) * pageSize;
                    QJsonArray list;
                    qsizetype matched = 0;
                    for (const QJsonObject &account : accounts) {
                        if (!keyword.isEmpty()
                            && !account.value(QStringLiteral("nickname")).toString().contains(keyword, Qt::CaseInsensitive))
                            continue;
                        if (matched++ >= skip && list.size() < pageSize)
                            list.append(account);
                    }
                    return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("total"), matched}});
                });
            },
            Qt::BlockingQueuedConnection);
        client = std::make_unique<APIClient>(server->baseUrl(), &network, &reporter, &Clock::system());
        service = std::make_shared<HTTPAccountsService>(*client);
        video = std::make_shared<HTTPVideoService>(*client);
    }

    ~AccountsRoster()
    {
        video.reset();
        service.reset();
        client.reset();
        QMetaObject::invokeMethod(&serverContext, [this] { server.reset(); }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    }

    AccountsRoster(const AccountsRoster &) = delete;
    AccountsRoster &operator=(const AccountsRoster &) = delete;

    QThread serverThread;
    QObject serverContext;
    std::unique_ptr<TestServer> server;
    QNetworkAccessManager network;
    ClientErrorReporter reporter{&Clock::system(), false};
    std::unique_ptr<APIClient> client;
    std::shared_ptr<HTTPAccountsService> service;
    std::shared_ptr<HTTPVideoService> video;
};
