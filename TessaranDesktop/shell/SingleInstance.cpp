#include "shell/SingleInstance.h"

#include "client/LaunchArgs.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {
const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");
}

QString SingleInstance::defaultName()
{
    const QString base = isUITestRun() ? QStringLiteral("cc.vusk.TessaranDesktop.uitest")
                                       : QStringLiteral("cc.vusk.TessaranDesktop");
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + base + QStringLiteral(".instance");
    return base + QLatin1Char('-') + QString::number(getuid());
}

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notifyRunningInstance(int timeoutMs)
{
    // A local connect answers at once: there is a listener or there is not.
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(reopenMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered on it before: a socket left behind by a crash.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            qWarning().noquote() << "[SingleInstance] cannot listen for later launches:" << m_server->errorString();
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
                const QByteArray data = socket->readAll();
                if (data.contains(reopenMessage.trimmed()))
                    Q_EMIT reopenRequested();
            });
        }
    });
    return true;
}
