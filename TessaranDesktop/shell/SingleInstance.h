#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One running program per user: a second launch hands a "reopen" message to
// the running one over a local socket and ends. Main thread only.
//
// The socket lives in a private folder of this user (0700, owned by the
// user, checked), never in a folder others can write to: another user could
// otherwise plant a socket there that answers the first launch and makes it
// end at once.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // A Unix socket's path holds at most this many bytes.
    static constexpr int maxSocketPathBytes = 107;

    // The socket's file name (a separate one for test runs).
    static QString socketFileName();
    // The folders tried for the socket, in order: the user's runtime folder
    // (XDG_RUNTIME_DIR), a per-user folder in the temporary folder, and a
    // per-user folder directly in /tmp, whose path is always short.
    static QStringList socketFolderCandidates();
    // The socket path in the first candidate that is private (made when
    // missing) and short enough to hold the socket; empty when none is.
    static QString socketPathIn(const QStringList &folders, const QString &fileName);
    // socketPathIn(socketFolderCandidates(), socketFileName()).
    static QString defaultName();

    // An empty name turns the single-instance check off (nothing is sent,
    // nothing listens).
    explicit SingleInstance(QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance of this user took the reopen message. A
    // socket file that is not this user's is never answered to.
    bool notifyRunningInstance(int timeoutMs = 500);
    // Serves later launches; a stale socket left by a crashed run (or one
    // that is not this user's) is replaced.
    bool listen();

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};
