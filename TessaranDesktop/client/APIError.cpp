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
        return m_msg == other.m_msg;
    case Kind::Decode:
        return true;
    }
    return false;
}

const char *APIError::what() const noexcept
{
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
    }
    return m_what.constData();
}

QString stripURLQueries(const QString &text)
{
    // A URL runs from its scheme to the next white space or quote; whatever
    // follows its first "?" or "#" is dropped.
    static const QRegularExpression urlWithQuery(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)"));
    QString out = text;
    out.replace(urlWithQuery, QStringLiteral("\\1"));
    return out;
}
