#include "client/MediaNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

namespace {

// The answer to a request for a reserved name: host not found, reported on
// a later turn of the event loop as a real reply would be.
class UnresolvableReply final : public QNetworkReply
{
public:
    UnresolvableReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(HostNotFoundError, QStringLiteral("Host %1 not found").arg(request.url().host()));
        QMetaObject::invokeMethod(this, &UnresolvableReply::report, Qt::QueuedConnection);
    }

    void abort() override
    {
        if (isFinished())
            return;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        report();
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

private:
    void report()
    {
        if (isFinished())
            return;
        setFinished(true);
        Q_EMIT errorOccurred(error());
        Q_EMIT finished();
    }
};

class MediaNetworkManager final : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override
    {
        if (isReservedHostName(request.url().host()))
            return new UnresolvableReply(operation, request, this);
        return QNetworkAccessManager::createRequest(operation, request, data);
    }
};

} // namespace

bool isReservedHostName(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(u'.'))
        name.chop(1);
    for (const QLatin1String top : {QLatin1String("example"), QLatin1String("invalid"), QLatin1String("test")}) {
        if (name == top || (name.endsWith(top) && name.at(name.size() - top.size() - 1) == u'.'))
            return true;
    }
    return false;
}

QNetworkAccessManager *newMediaNetworkManager(QObject *parent)
{
    auto *manager = new MediaNetworkManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    manager->setTransferTimeout(kMediaTimeoutMs);
    return manager;
}

QNetworkAccessManager &mediaNetworkManager()
{
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = newMediaNetworkManager(QCoreApplication::instance());
    return *manager;
}

QNetworkRequest mediaRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMediaMaxRedirects);
    request.setTransferTimeout(kMediaTimeoutMs);
    return request;
}

std::optional<QUrl> webURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}
