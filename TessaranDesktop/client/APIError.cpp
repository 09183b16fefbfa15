/*
 * Builds typed errors for failed operations and judges caught exceptions by what they say about
 * the request's fate. Each factory sets the kind and the fields that kind uses, leaving the rest
 * at their defaults. The free functions recover an APIError from an exception and decide by its
 * kind, and for network errors also by Qt's code and the timeout flag. Transport text is stripped
 * as it enters network(), so description() and what() work from the stripped form.
 */
#include "client/APIError.h"

#include <QRegularExpression>

APIError APIError::http(int status)
{
    APIError e;
    e.m_kind = Kind::Http;
    e.m_status = status;
    return e;
}

APIError APIError::business(qint64 code, const QString &msg)
{
    APIError e;
    e.m_kind = Kind::Business;
    e.m_code = code;
    e.m_msg = msg;
    return e;
}

APIError APIError::network(const QString &description, QNetworkReply::NetworkError networkError, bool timedOut)
{
    APIError e;
    e.m_kind = Kind::Network;
    e.m_msg = stripURLQueries(description);
    e.m_networkError = networkError;
    e.m_timedOut = timedOut;
    return e;
}

APIError APIError::decode()
{
    APIError e;
    e.m_kind = Kind::Decode;
    return e;
}

APIError APIError::cancelled()
{
    APIError e;
    e.m_kind = Kind::Cancelled;
    return e;
}

bool isCancellation(const std::exception &error)
{
    // The pointer form of dynamic_cast gives null for another exception type, so a foreign error
    // counts as not cancelled.
    const auto *api = dynamic_cast<const APIError *>(&error);
    return api && api->isCancelled();
}

bool isCancellation(const std::exception_ptr &error)
{
    // std::rethrow_exception needs a held exception, so null is answered before the try.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        return e.isCancelled();
    } catch (...) {
    }
    return false;
}

RequestFailure classifyFailure(const std::exception_ptr &error)
{
    // error must not be null here; isAnswerLost() tests that before it calls.
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        if (e.isBusiness())
            return RequestFailure::Refused;
        // A timeout skips the switch whatever Qt's code says, because the request may have gone
        // out before the deadline.
        if (e.isNetwork() && !e.timedOut()) {
            switch (e.networkError()) {
            case QNetworkReply::ConnectionRefusedError:
            case QNetworkReply::HostNotFoundError:
            case QNetworkReply::SslHandshakeFailedError:
            case QNetworkReply::ProxyConnectionRefusedError:
            case QNetworkReply::ProxyNotFoundError:
            case QNetworkReply::ProtocolInvalidOperationError: // no address to send to
                return RequestFailure::NeverSent;
            default:
                break;
            }
        }
    } catch (...) {
    }
    // Doubt ends here as Lost: http(500) matches neither test above, and a network code not listed
    // breaks out of the switch.
    return RequestFailure::Lost;
}

bool isAnswerLost(const std::exception_ptr &error)
{
    return error && classifyFailure(error) == RequestFailure::Lost;
}

bool APIError::operator==(const APIError &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Http:
        return m_status == other.m_status;
    case Kind::Business:
        return m_code == other.m_code && m_msg == other.m_msg;
    case Kind::Network:
        // The Qt code and timeout flag are not compared, so two equal errors can still classify
        // differently.
        return m_msg == other.m_msg;
    case Kind::Decode:
    case Kind::Cancelled:
        return true;
    }
    return false;
}

const char *APIError::what() const noexcept
{
    // The text is kept in a member because the returned pointer must outlive the call; it holds
    // until the next what() on this object or its destruction.
    switch (m_kind) {
    case Kind::Http:
        m_what = "APIError.http(" + QByteArray::number(m_status) + ')';
        break;
    case Kind::Business:
        m_what = "APIError.business(" + QByteArray::number(m_code) + ", " + m_msg.toUtf8() + ')';
        break;
    case Kind::Network:
        m_what = "APIError.network(" + m_msg.toUtf8() + ')';
        break;
    case Kind::Decode:
        m_what = "APIError.decode";
        break;
    case Kind::Cancelled:
        m_what = "APIError.cancelled";
        break;
    }
    return m_what.constData();
}

QString stripURLQueries(const QString &text)
{
    // A query may hold spaces and quotes (Qt shows URLs decoded), so nothing
    // inside it marks its end: from the first "?" or "#" after a scheme on,
    // the text is dropped up to Qt's " - server replied:" suffix, if any.
    static const QRegularExpression scheme(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://)"));
    static const QString replied = QStringLiteral(" - server replied:");
    QString out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const QRegularExpressionMatch m = scheme.match(text, pos);
        if (!m.hasMatch()) {
            out += QStringView(text).mid(pos);
            break;
        }
        qsizetype end = m.capturedEnd();
        // Whitespace ends a URL that has no query, and the text after it is left for the next
        // pass.
        while (end < text.size() && !text.at(end).isSpace() && text.at(end) != u'?' && text.at(end) != u'#')
            ++end;
        out += QStringView(text).mid(pos, end - pos);
        if (end < text.size() && (text.at(end) == u'?' || text.at(end) == u'#')) {
            const qsizetype suffix = text.indexOf(replied, end);
            if (suffix < 0)
                return out;
            // Resuming at the suffix rather than after it keeps it in the output: "p?k=1 - server
            // replied: Gone" becomes "p - server replied: Gone".
            pos = suffix;
            continue;
        }
        pos = end;
    }
    return out;
}
