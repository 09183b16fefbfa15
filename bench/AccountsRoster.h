#pragma once

#include "accounts/AccountsStore.h"
#include "accounts/HTTPAccountsService.h"
#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "support/TestServer.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

// A roster of accounts served by a loopback server and loaded into an
// accounts store: nicknames in Chinese and Latin letters, each account's
// tag picked from `tags` by its id.
struct AccountsRoster
{
    static QJsonObject accountJson(int id, const QStringList &tags)
    {
        static const QStringList names{QStringLiteral("林晓的美食日记"), QStringLiteral("Chen's Kitchen"),
                                       QStringLiteral("周宁聊副业"), QStringLiteral("老街面馆"),
                                       QStringLiteral("Digital Review")};
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("nickname"), QString(names.at(id % names.size()) + QString::number(id))},
                           {QStringLiteral("fans_count"), id},
                           {QStringLiteral("status"), 3},
                           {QStringLiteral("video_count"), 4},
                           {QStringLiteral("vip_expiry_time"), 1735660800000LL},
                           {QStringLiteral("is_vip"), true},
                           {QStringLiteral("child_tag_name"), tags.at(id % tags.size())}};
    }

    AccountsRoster(int count, const QStringList &tags)
    {
        QJsonArray list;
        for (int i = 1; i <= count; ++i)
            list.append(accountJson(i, tags));
        server.setHandler([list](const TestServer::RecordedRequest &request) {
            if (request.path.endsWith(QLatin1String("/subscriptionStatus")))
                return TestServer::envelope(QJsonObject{{QStringLiteral("status"), 1}});
            return TestServer::envelope(QJsonObject{{QStringLiteral("list"), list}});
        });
        await(store.load());
    }

    TestServer server;
    QNetworkAccessManager network;
    ClientErrorReporter reporter;
    APIClient client{server.baseUrl(), &network, &reporter};
    AccountsStore store{std::make_shared<HTTPAccountsService>(client), &Clock::system(), QStringList()};
};
