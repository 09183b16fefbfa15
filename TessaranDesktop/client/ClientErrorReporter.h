#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>

// Collects requests that failed on the client's side of the wire (transport
// failures, HTTP statuses other than 200, unreadable answers) and uploads them
// to the back-end's error log: at most 10 events in any 60 s, in batches of at
// most 50, each batch 5 s after the event that started it.
class ClientErrorReporter final : public QObject
{
    Q_OBJECT

public:
    struct Event
    {
        QDateTime ts;
        QString path; // without the leading "/"
        int code = 0;
        QString msg;

        bool operator==(const Event &other) const = default;
        QJsonObject payload(const QString &version) const;
    };

    // Hands one batch of event maps to the back-end; never fails.
    using Sender = std::function<QCoro::Task<void>(QJsonArray events)>;

    static constexpr int windowLimit = 10;
    static constexpr qint64 windowMs = 60000;
    static constexpr int batchLimit = 50;
    static constexpr qint64 flushDelayMs = 5000;
    static inline const QString errlogPath = QStringLiteral("api/v1/client/errlog");

    ClientErrorReporter(Clock *clock, bool scriptedMode, QObject *parent = nullptr);
    ~ClientErrorReporter() override;
    Q_DISABLE_COPY_MOVE(ClientErrorReporter)

    // The process-wide reporter; uploads through APIClient::shared(), ignores
    // everything in the scripted mode.
    static ClientErrorReporter &shared();

    void setSender(Sender sender) { m_send = std::move(sender); }
    void setVersion(QString version) { m_version = std::move(version); }

    void record(QString path, int code, QString msg, QDateTime at);
    // Records with the clock's current time.
    void recordNow(QString path, int code, QString msg);

    const QList<Event> &pending() const { return m_pending; }
    bool isFlushing() const { return m_flushing; }

private:
    void startFlushTask();
    QCoro::Task<void> flushTask();
    QCoro::Task<void> flush();

    Clock *m_clock;
    bool m_scriptedMode;
    QList<Event> m_pending;
    QList<QDateTime> m_recent;
    bool m_flushing = false;
    Sender m_send;
    QString m_version;
    CancelToken m_lifetime;
};
