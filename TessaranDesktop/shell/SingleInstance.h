#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user: a second launch hands a "reopen" message to
// the running one over a local socket and ends. Main thread only.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // A socket in the user's runtime folder (a separate one for test runs);
    // a per-user name in the temporary folder when there is no runtime folder.
    static QString defaultName();

    explicit SingleInstance(QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance took the reopen message.
    bool notifyRunningInstance(int timeoutMs = 500);
    // Serves later launches; a stale socket left by a crashed run is replaced.
    bool listen();

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};
