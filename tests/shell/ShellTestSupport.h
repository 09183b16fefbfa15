#pragma once

#include "client/APIClient.h"
#include "client/ClientErrorReporter.h"
#include "client/KeychainTokenStore.h"
#include "support/FakeClock.h"
#include "support/TestServer.h"

#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QStringList>

#include <optional>

// An API client on a loopback server whose token is the process's token
// store. The reporter has a clock of its own that never moves, so its flush
// timers stay out of the way of the clock a test drives.
struct ApiHarness
{
    TestServer server;
    QNetworkAccessManager network;
    FakeClock reporterClock;
    ClientErrorReporter reporter{&reporterClock, false};
    APIClient client{server.baseUrl(), &network, &reporter, &Clock::system()};

    ApiHarness()
    {
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        client.tokenProvider = [] { return KeychainTokenStore::load(); };
        client.tokenInvalidator = [] { KeychainTokenStore::clear(); };
    }
    // Every request still under way comes back before the network manager
    // goes, so no coroutine is left waiting on a reply that dies with it.
    ~ApiHarness()
    {
        server.releaseHeld();
        (void)QTest::qWaitFor([this] { return network.findChildren<QNetworkReply *>().isEmpty(); }, tessaranTryTimeoutMs);
    }
    Q_DISABLE_COPY_MOVE(ApiHarness)
};

// A memory-only token store installed as the process's store for the test's
// lifetime.
struct MemoryTokenStore
{
    KeychainTokenStore store{nullptr};

    explicit MemoryTokenStore(std::optional<QString> token = std::nullopt)
    {
        store.startLoading();
        if (token)
            store.saveToken(*token);
        KeychainTokenStore::setInstance(&store);
    }
    ~MemoryTokenStore() { KeychainTokenStore::setInstance(nullptr); }
    Q_DISABLE_COPY_MOVE(MemoryTokenStore)
};

inline QJsonObject sessionJson(const QString &qrcode, const QString &state = QStringLiteral("st-1"),
                               const QString &secret = QStringLiteral("se-1"))
{
    return QJsonObject{{QStringLiteral("qrcode"), qrcode}, {QStringLiteral("state"), state},
                       {QStringLiteral("secret"), secret}};
}

inline QJsonObject pollJson(const QString &status, std::optional<QString> token = std::nullopt)
{
    QJsonObject o{{QStringLiteral("status"), status}};
    if (token)
        o.insert(QStringLiteral("token"), *token);
    return o;
}

// Collects the log lines written while it exists.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    Q_DISABLE_COPY_MOVE(LogCapture)

    QStringList lines() const
    {
        QMutexLocker locker(&m_lock);
        return m_lines;
    }
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                out.append(line);
        }
        return out;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *capture = s_current) {
            QMutexLocker locker(&capture->m_lock);
            capture->m_lines.append(message);
        }
    }

    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_lock;
    QStringList m_lines;
};
