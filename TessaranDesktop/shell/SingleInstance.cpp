/*
 * Lets a later launch hand over to the running one through a Unix socket in a folder private to
 * the user. defaultName() picks the path, and the constructor only stores it. Call
 * notifyRunningInstance() first and listen() only when it returns false, because listen() removes
 * whatever file holds the path when its first attempt fails. After that, connections arrive
 * through the event loop and end in reopenRequested().
 */
#include "shell/SingleInstance.h"

#include "client/LaunchArgs.h"
#include "client/PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");

// Whether the file at path is a socket of this user. A missing file is not.
bool isOwnSocket(const QString &path)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the path is refused even when it points
    // to a socket of this user.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

QString SingleInstance::socketFileName()
{
    return isUITestRun() ? QStringLiteral("cc.vusk.TessaranDesktop.uitest.instance")
                         : QStringLiteral("cc.vusk.TessaranDesktop.instance");
}

QStringList SingleInstance::socketFolderCandidates()
{
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        folders.append(QDir::cleanPath(runtime));
    folders.append(privateTempFolderPath());
    const QString shortFolder = privateTempFolderPath(QStringLiteral("/tmp"));
    if (!folders.contains(shortFolder))
        folders.append(shortFolder);
    return folders;
}

QString SingleInstance::socketPathIn(const QStringList &folders, const QString &fileName)
{
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + fileName;
        // The limit counts encoded bytes, not characters: the normal file name takes 32 and the
        // slash one, which leaves 74 for the folder. Checking this first means a folder too long
        // to use is not created.
        if (QFile::encodeName(path).size() > maxSocketPathBytes)
            continue;
        if (ensurePrivateFolder(folder))
            return path;
    }
    return QString();
}

QString SingleInstance::defaultName()
{
    return socketPathIn(socketFolderCandidates(), socketFileName());
}

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notifyRunningInstance(int timeoutMs)
{
    // Only a socket of this user may answer; a missing one means no
    // running instance.
    if (m_name.isEmpty() || !isOwnSocket(m_name))
        return false;
    // A local connect answers at once: there is a listener or there is not.
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // The timeout covers the connect and the write separately, so the default 500 ms can add up to
    // about a second.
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
    // A repeated call reports how the first attempt went and does not bind again.
    if (m_server)
        return m_server->isListening();
    if (m_name.isEmpty()) {
        qWarning().noquote() << "[SingleInstance] no private folder for the instance socket: later launches start "
                                "a second window";
        return false;
    }
    m_server = new QLocalServer(this);
    // The access option takes effect only when set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody of this user answered on it before: a socket left behind by
        // a crash, or a file that is not ours.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            qWarning().noquote() << "[SingleInstance] cannot listen for later launches:" << m_server->errorString();
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        // One turn may find several connections waiting, so the queue is drained. The server owns
        // each socket; deleting it on disconnect keeps finished ones from piling up until the
        // server goes.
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
