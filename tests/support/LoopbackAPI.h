#pragma once

#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "support/FakeClock.h"
#include "support/TestServer.h"

#include <QNetworkAccessManager>
#include <QString>

#include <optional>
#include <utility>

// The loopback HTTP stack of a service test: a TestServer, a fake clock, a
// network manager, an error reporter (not scripted) and an APIClient over the
// server's base URL whose token provider hands out `token`. Built in that
// order and torn down in reverse (over TLS when asked, see TestServer):
//     api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
//     service = std::make_unique<HTTPPayService>(api->client);
struct LoopbackAPI
{
    explicit LoopbackAPI(std::optional<QString> initialToken = std::nullopt,
                         TestServer::Transport transport = TestServer::Transport::Plain)
        : server(transport)
        , token(std::move(initialToken))
    {
        client.tokenProvider = [this] { return token; };
    }

    LoopbackAPI(const LoopbackAPI &) = delete;
    LoopbackAPI &operator=(const LoopbackAPI &) = delete;

    // The one request sent to path. Warns and returns an empty record when
    // there is none or more than one.
    TestServer::RecordedRequest only(const QString &path) const
    {
        const auto requests = server.requestsTo(path);
        if (requests.size() != 1)
            qWarning("expected one request to %s, got %d", qPrintable(path), int(requests.size()));
        return requests.value(0);
    }

    TestServer server;
    // The client's deadlines are on this clock: it outlives the manager's
    // replies, which a manager going aborts.
    FakeClock clock;
    QNetworkAccessManager nam;
    ClientErrorReporter reporter{&clock, false};
    APIClient client{server.baseUrl(), &nam, &reporter, &clock};
    std::optional<QString> token;
};
