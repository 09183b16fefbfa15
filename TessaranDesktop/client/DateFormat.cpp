#include "client/DateFormat.h"

#include <QCalendar>
#include <QLocale>

namespace {

QCalendar gregorian()
{
    return QCalendar(QCalendar::System::Gregorian);
}

} // namespace

DateFormatter::DateFormatter(QString pattern)
    : m_pattern(std::move(pattern))
{
}

std::optional<QDateTime> DateFormatter::parse(const QString &text) const
{
    if (text.isEmpty())
        return std::nullopt;
    // Qt's parser accepts fields shorter than their pattern ("2025-3-1" for
    // "yyyy-MM-dd") and moves times out of a daylight-saving gap; only a text
    // that the result writes back to exactly is a match.
    const QDateTime moment = QLocale::c().toDateTime(text, m_pattern, gregorian());
    if (!moment.isValid() || QLocale::c().toString(moment, m_pattern, gregorian()) != text)
        return std::nullopt;
    return moment;
}

QString DateFormatter::format(const QDateTime &moment) const
{
    if (!moment.isValid())
        return QString();
    return QLocale::c().toString(moment.toLocalTime(), m_pattern, gregorian());
}

DateFormatter makeDateFormatter(QString pattern)
{
    return DateFormatter(std::move(pattern));
}

std::optional<QDateTime> parseServerDate(const QString &text)
{
    static const DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return formatter.parse(text);
}
