#include "copywriting/RefineStreamReader.h"

#include "client/APIError.h"
#include "client/Clock.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using namespace RefineStreamLimits;

APIError tooLarge()
{
    return APIError::network(QStringLiteral("Refine answer larger than its limit"), QNetworkReply::UnknownContentError);
}

// One refine answer being read. Lives until its reply has finished and its
// bytes are parsed (or the reply is gone); main thread.
class RefineReader final : public QObject
{
public:
    RefineReader(RefineContinuation continuation, QNetworkReply *reply, Clock *clock, qint64 bodyCap)
        : m_continuation(std::move(continuation))
        , m_reply(reply)
        , m_clock(clock)
        , m_bodyCap(bodyCap)
        , m_lastByteAt(clock->elapsedMs())
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (checkStatus())
                checkAnnouncedLength();
        });
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this](qint64 received, qint64) { onBytesReceived(received); });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            m_lastByteAt = m_clock->elapsedMs();
            // Every arrival counts, read yet or not: Qt thins its progress
            // reports and may buffer past the bound it was given.
            if (m_reply && m_consumed + m_reply->bytesAvailable() > m_bodyCap) {
                if (!m_continuation.isFinished())
                    end(std::make_exception_ptr(tooLarge()));
                return;
            }
            readAvailable();
        });
        connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        connect(reply, &QObject::destroyed, this, [this] { onReplyGone(); });
        QPointer<RefineReader> self(this);
        m_continuation.onTermination([self] {
            if (self) {
                self->stopTimers();
                self->stopTransfer();
            }
        });
        m_continuation.onTaken([self] {
            if (self && self->m_waitingForConsumer) {
                self->m_waitingForConsumer = false;
                self->queueRead();
            }
        });
        // The timers hold a guarded pointer; they are cancelled when the
        // stream ends, however it ends (the clock outlives every stream).
        m_deadlineTimer = m_clock->schedule(deadlineMs, [self] {
            if (self) {
                self->m_deadlineTimer.reset();
                self->timeOut(QStringLiteral("Refine answer not finished in time"));
            }
        });
        armIdleTimer();
    }

    ~RefineReader() override
    {
        // Nothing of the reply reaches this reader once it is going.
        if (m_reply) {
            disconnect(m_reply, nullptr, this, nullptr);
            m_reply->deleteLater();
        }
    }

private:
    // False when the stream has ended (here or by the consumer).
    bool checkStatus()
    {
        if (m_continuation.isFinished())
            return false;
        if (m_statusChecked)
            return true;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return true; // headers not there yet, or not an HTTP answer
        m_statusChecked = true;
        if (status.toInt() != 200) {
            end(std::make_exception_ptr(APIError::http(status.toInt())));
            return false;
        }
        return true;
    }

    void checkAnnouncedLength()
    {
        bool ok = false;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > m_bodyCap)
            end(std::make_exception_ptr(tooLarge()));
    }

    // Bytes the reply has received, read by this reader or not (Qt thins
    // these reports; readyRead marks the arrival of bytes as well).
    void onBytesReceived(qint64 received)
    {
        m_lastByteAt = m_clock->elapsedMs();
        if (received > m_bodyCap && !m_continuation.isFinished())
            end(std::make_exception_ptr(tooLarge()));
    }

    void armIdleTimer()
    {
        const qint64 due = std::max<qint64>(0, m_lastByteAt + idleMs - m_clock->elapsedMs());
        QPointer<RefineReader> self(this);
        m_idleTimer = m_clock->schedule(due, [self] {
            if (!self)
                return;
            self->m_idleTimer.reset();
            if (self->m_continuation.isFinished())
                return;
            if (self->m_clock->elapsedMs() - self->m_lastByteAt >= idleMs)
                self->timeOut(QStringLiteral("Refine answer idle for too long"));
            else
                self->armIdleTimer();
        });
    }

    void stopTimers()
    {
        for (std::optional<Clock::TimerId> *timer : {&m_deadlineTimer, &m_idleTimer}) {
            if (*timer)
                m_clock->cancel(*std::exchange(*timer, std::nullopt));
        }
    }

    void timeOut(const QString &what)
    {
        if (m_continuation.isFinished())
            return;
        end(std::make_exception_ptr(APIError::network(what, QNetworkReply::OperationCanceledError, true)));
    }

    void queueRead()
    {
        if (m_readQueued)
            return;
        m_readQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_readQueued = false;
                readAvailable();
            },
            Qt::QueuedConnection);
    }

    // Parses at most sliceBytes, then lets the event loop turn; pauses while
    // the consumer has many frames to take. Once the reply has finished and
    // every byte is parsed, ends the stream.
    void readAvailable()
    {
        if (!m_reply || !checkStatus())
            return;
        qsizetype budget = sliceBytes;
        while (budget > 0 && m_reply->bytesAvailable() > 0) {
            if (m_continuation.bufferedCount() >= maxBufferedFrames) {
                m_waitingForConsumer = true;
                return;
            }
            const QByteArray chunk = m_reply->read(budget);
            if (chunk.isEmpty())
                break;
            budget -= chunk.size();
            m_consumed += chunk.size();
            if (m_consumed > m_bodyCap) {
                end(std::make_exception_ptr(tooLarge()));
                return;
            }
            if (!consume(chunk))
                return;
        }
        if (!m_reply)
            return;
        if (m_reply->bytesAvailable() > 0) {
            queueRead();
        } else if (m_replyFinished) {
            finishBody();
            deleteLater();
        }
    }

    // False when the stream has ended.
    bool consume(const QByteArray &chunk)
    {
        qsizetype from = 0;
        while (from < chunk.size()) {
            const qsizetype lf = chunk.indexOf('\n', from);
            const qsizetype end = lf < 0 ? chunk.size() : lf;
            if (m_line.size() + (end - from) > maxLineBytes) {
                this->end(std::make_exception_ptr(APIError::decode()));
                return false;
            }
            m_line.append(chunk.constData() + from, end - from);
            if (lf < 0)
                break;
            feedLine();
            if (m_continuation.isFinished())
                return false;
            from = lf + 1;
        }
        return true;
    }

    void feedLine()
    {
        const QString line = QString::fromUtf8(m_line);
        m_line.resize(0); // keeps the storage for the next line
        if (const auto payload = feedSSELine(line, m_pending))
            m_continuation.yield(decodeRefineEvent(*payload));
    }

    void onFinished()
    {
        if (!m_reply || m_continuation.isFinished()) {
            deleteLater();
            return;
        }
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!m_statusChecked && status.isValid() && status.toInt() != 200) {
            end(std::make_exception_ptr(APIError::http(status.toInt())));
        } else if (m_reply->error() != QNetworkReply::NoError) {
            const auto code = m_reply->error();
            // Aborted only by this reader when the stream had ended
            // already; an OperationCanceledError here is the time-out.
            end(std::make_exception_ptr(
                APIError::network(m_reply->errorString(), code, code == QNetworkReply::OperationCanceledError)));
        } else {
            // The rest of the body is parsed slice by slice; the last slice
            // ends the stream.
            m_replyFinished = true;
            readAvailable();
            return;
        }
        deleteLater();
    }

    void finishBody()
    {
        if (m_continuation.isFinished())
            return;
        bool ok = false;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && m_consumed < announced) {
            end(std::make_exception_ptr(APIError::network(
                QStringLiteral("Connection closed before the whole answer arrived"), QNetworkReply::RemoteHostClosedError)));
            return;
        }
        if (!m_line.isEmpty())
            feedLine();
        // Data values of an event that no empty line closed are dropped.
        m_continuation.finish();
    }

    void onReplyGone()
    {
        m_reply = nullptr;
        if (!m_continuation.isFinished())
            end(std::make_exception_ptr(
                APIError::network(QStringLiteral("Refine transfer ended"), QNetworkReply::OperationCanceledError)));
        deleteLater();
    }

    void end(std::exception_ptr error)
    {
        m_continuation.finish(std::move(error)); // runs stopTransfer
    }

    // The stream has ended: nothing more is read.
    void stopTransfer()
    {
        if (m_reply && !m_reply->isFinished())
            m_reply->abort();
        else if (m_replyFinished)
            deleteLater(); // finished while parsing: nothing more comes
    }

    RefineContinuation m_continuation;
    QPointer<QNetworkReply> m_reply;
    Clock *m_clock;
    qint64 m_bodyCap;
    std::optional<Clock::TimerId> m_deadlineTimer;
    std::optional<Clock::TimerId> m_idleTimer;
    QByteArray m_line;
    QStringList m_pending;
    qint64 m_lastByteAt = 0;
    qint64 m_consumed = 0;
    bool m_statusChecked = false;
    bool m_replyFinished = false;
    bool m_readQueued = false;
    bool m_waitingForConsumer = false;
};

} // namespace

void startRefineStream(RefineContinuation continuation, APIClient &client, const APIClient::RawRequest &request,
                       Clock *clock, qint64 bodyCap)
{
    QNetworkReply *reply = client.startStream(request);
    if (!reply) {
        continuation.finish(std::make_exception_ptr(
            APIError::network(QStringLiteral("API address unavailable"), QNetworkReply::ProtocolInvalidOperationError)));
        return;
    }
    if (continuation.isFinished()) {
        reply->abort();
        reply->deleteLater();
        return;
    }
    // Qt stops reading the socket while this much waits in the reply.
    APIClient::boundReadBuffer(reply, readBufferBytes);
    new RefineReader(std::move(continuation), reply, Clock::required(clock, "RefineReader"), bodyCap);
}
