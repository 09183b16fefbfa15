/*
 * Limits how often failed requests are logged, queues them and uploads them in delayed batches.
 * record() admits an event and starts a flush task if none is waiting; flushTask() sleeps on the
 * clock, then flush() takes a batch off the queue, awaits the sender and starts another task if
 * events remain. m_flushing covers the delay but not the upload, so an event recorded during an
 * upload starts a task of its own.
 */
#include "client/ClientErrorReporter.h"

#include "client/APIClient.h"
#include "client/AppVersionInfo.h"
#include "client/Graphemes.h"
#include "client/LaunchArgs.h"

#include <QPointer>
#include <QTimeZone>

QJsonObject ClientErrorReporter::Event::payload(const QString &version) const
{
    QDateTime utc = ts.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return QJsonObject{
        {QStringLiteral("ts"), utc.toString(Qt::ISODate)},
        {QStringLiteral("path"), QString(u'/' + path)},
        {QStringLiteral("code"), code},
        {QStringLiteral("msg"), leftGraphemes(msg, 200)},
        {QStringLiteral("ver"), version},
    };
}

ClientErrorReporter::ClientErrorReporter(Clock *clock, bool scriptedMode, QObject *parent)
    : QObject(parent)
    , m_clock(Clock::required(clock, "ClientErrorReporter"))
    , m_scriptedMode(scriptedMode)
    , m_version(AppVersionInfo::current().marketing)
{
}

ClientErrorReporter::~ClientErrorReporter()
{
    m_lifetime.cancel();
}

ClientErrorReporter &ClientErrorReporter::shared()
{
    static ClientErrorReporter *reporter = [] {
        auto *r = new ClientErrorReporter(&Clock::system(), isMockLoginRun());
        r->setSender([](QJsonArray events) -> QCoro::Task<void> {
            try {
                QJsonObject body;
                body.insert(QLatin1String("events"), events);
                co_await APIClient::shared().postVoid(errlogPath, body);
            } catch (...) {
                // A failed upload loses its batch.
            }
        });
        return r;
    }();
    return *reporter;
}

void ClientErrorReporter::recordNow(QString path, int code, QString msg)
{
    record(std::move(path), code, std::move(msg), m_clock->now());
}

void ClientErrorReporter::record(QString path, int code, QString msg, QDateTime at)
{
    if (m_scriptedMode)
        return;
    const QString shortened = APIClient::trimmedPath(path);
    // A failed upload of the log is itself not recorded, or each failure would queue another
    // upload.
    if (shortened == errlogPath)
        return;
    // An event at 0 ms still counts at 59999 ms and leaves the window at 60000. Refused events are
    // not added to m_recent, so they do not prolong the limit.
    m_recent.removeIf([&at](const QDateTime &t) { return t.msecsTo(at) >= windowMs; });
    if (m_recent.size() >= windowLimit)
        return;
    m_recent.append(at);
    m_pending.append(Event{at, shortened, code, std::move(msg)});
    if (!m_flushing)
        startFlushTask();
}

void ClientErrorReporter::startFlushTask()
{
    m_flushing = true;
    flushTask();
}

QCoro::Task<void> ClientErrorReporter::flushTask()
{
    // The reporter can be destroyed while this coroutine sleeps, so self must be tested before any
    // member is read.
    QPointer<ClientErrorReporter> self(this);
    co_await sleepFor(flushDelayMs, m_lifetime, m_clock);
    if (!self || m_lifetime.isCancelled())
        co_return;
    co_await flush();
}

QCoro::Task<void> ClientErrorReporter::flush()
{
    // Cleared ahead of the early return too; left set, it would keep record() from starting
    // another task.
    m_flushing = false;
    if (m_pending.isEmpty())
        co_return;
    const qsizetype count = std::min<qsizetype>(batchLimit, m_pending.size());
    const QList<Event> batch = m_pending.first(count);
    // Taken off before the upload, so events recorded meanwhile simply append. With no sender set,
    // the batch is dropped.
    m_pending.remove(0, count);
    QJsonArray events;
    for (const Event &event : batch)
        events.append(event.payload(m_version));

    QPointer<ClientErrorReporter> self(this);
    const CancelToken lifetime = m_lifetime;
    if (m_send)
        co_await m_send(events);
    if (!self || lifetime.isCancelled())
        co_return;
    // A record() during the upload may already have started a task; the flag keeps a second one
    // from waiting beside it.
    if (!m_pending.isEmpty() && !m_flushing)
        startFlushTask();
}
