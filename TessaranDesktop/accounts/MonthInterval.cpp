#include "accounts/MonthInterval.h"

bool DateInterval::contains(const QDateTime &moment) const
{
    return moment >= start && moment < end;
}

DateInterval monthInterval(const QDateTime &date)
{
    const QDate day = date.toLocalTime().date();
    const QDate first(day.year(), day.month(), 1);
    QDateTime start = first.isValid() ? first.startOfDay(Qt::LocalTime) : QDateTime();
    if (!start.isValid())
        start = date;
    const QDate next = first.isValid() ? first.addMonths(1) : QDate();
    QDateTime end = next.isValid() ? next.startOfDay(Qt::LocalTime) : QDateTime();
    if (!end.isValid())
        end = date;
    return {start, end};
}
