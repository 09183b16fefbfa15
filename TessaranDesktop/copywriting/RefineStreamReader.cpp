#include "copywriting/RefineStreamReader.h"

#include "client/APIError.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

namespace {

// One refine answer being read. Lives until its reply has finished (or is
// gone); main thread.
class RefineReader final : public QObject
{
public:
    RefineReader(RefineContinuation continuation, QNetworkReply *reply)
        : m_continuation(std::move(continuation))
        , m_reply(reply)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { checkStatus(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { readAvailable(); });
        connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        connect(reply, &QObject::destroyed, this, [this] { onReplyGone(); });
        QPointer<RefineReader> self(this);
        m_continuation.onTermination([self] {
            if (self)
                self->stopTransfer();
        });
    }

    ~RefineReader() override
    {
        if (m_reply)
            m_reply->deleteLater();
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

    void readAvailable()
    {
        if (!m_reply || !checkStatus())
            return;
        while (m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(64 * 1024);
            if (chunk.isEmpty())
                break;
            m_received += chunk.size();
            if (m_received > RefineStreamLimits::maxBodyBytes) {
                end(std::make_exception_ptr(APIError::network(
                    QStringLiteral("Refine answer larger than its limit"), QNetworkReply::UnknownContentError)));
                return;
            }
            if (!consume(chunk))
                return;
        }
    }

    // False when the stream has ended.
    bool consume(const QByteArray &chunk)
    {
        qsizetype from = 0;
        while (from < chunk.size()) {
            const qsizetype lf = chunk.indexOf('\n', from);
            const qsizetype end = lf < 0 ? chunk.size() : lf;
            if (m_line.size() + (end - from) > RefineStreamLimits::maxLineBytes) {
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
        if (!m_reply) {
            deleteLater();
            return;
        }
        if (!m_continuation.isFinished()) {
            const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!m_statusChecked && status.isValid() && status.toInt() != 200) {
                end(std::make_exception_ptr(APIError::http(status.toInt())));
            } else if (m_reply->error() != QNetworkReply::NoError) {
                const auto code = m_reply->error();
                // Aborted only by this reader when the stream had ended
                // already; an OperationCanceledError here is the time-out.
                end(std::make_exception_ptr(APIError::network(m_reply->errorString(), code,
                                                              code == QNetworkReply::OperationCanceledError)));
            } else {
                readAvailable();
                if (!m_continuation.isFinished())
                    finishBody();
            }
        }
        deleteLater();
    }

    void finishBody()
    {
        bool ok = false;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && m_received < announced) {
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
    }

    RefineContinuation m_continuation;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_line;
    QStringList m_pending;
    qint64 m_received = 0;
    bool m_statusChecked = false;
};

} // namespace

void startRefineStream(RefineContinuation continuation, APIClient &client, const APIClient::RawRequest &request)
{
    QNetworkReply *reply = client.startRaw(request);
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
    new RefineReader(std::move(continuation), reply);
}
