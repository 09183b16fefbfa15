#include "client/DateFormat.h"

#include "client/LocalTime.h"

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
    // The zone's name ("t") comes only from Qt's own conversion; every other
    // field is written from the moment at its cached local offset.
    if (m_pattern.contains(QLatin1Char('t')))
        return QLocale::c().toString(moment.toLocalTime(), m_pattern, gregorian());
    return QLocale::c().toString(LocalTime::toLocal(moment), m_pattern, gregorian());
}

DateFormatter makeDateFormatter(QString pattern)
{
    return DateFormatter(std::move(pattern));
}

namespace {

// Two ASCII digits at text[at]; -1 when either is not one.
int twoDigits(const QString &text, qsizetype at)
{
    const char16_t a = text.at(at).unicode();
    const char16_t b = text.at(at + 1).unicode();
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9')
        return -1;
    return (a - u'0') * 10 + (b - u'0');
}

} // namespace

// The one reader of server times for every store. The result is the moment
// the local time denotes, in UTC: compared and sorted without a zone look-up
// (LocalTime gives its local date and time). None when the text is not
// exactly that form, names no valid date or time, or a time the local zone
// skips.
std::optional<QDateTime> parseServerDate(const QString &text)
{
    // Read by hand: stores read one or two per listed item, and the locale
    // parser costs tens of microseconds each.
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    const int century = twoDigits(text, 0);
    const int year = twoDigits(text, 2);
    const int month = twoDigits(text, 5);
    const int day = twoDigits(text, 8);
    const int hour = twoDigits(text, 11);
    const int minute = twoDigits(text, 14);
    const int second = twoDigits(text, 17);
    if (century < 0 || year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    return LocalTime::fromLocal(QDate(century * 100 + year, month, day), QTime(hour, minute, second));
}
