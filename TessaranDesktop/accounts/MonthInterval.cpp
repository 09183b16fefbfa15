/*
 * Computes the bounds of a local calendar month and tests moments against them; the end is
 * exclusive, so neighbouring months share no instant.
 */
#include "accounts/MonthInterval.h"

#include "client/LocalTime.h"

bool DateInterval::contains(const QDateTime &moment) const
{
    return moment >= start && moment < end;
}

DateInterval monthInterval(const QDateTime &date)
{
    const QDate day = LocalTime::date(date);
    const QDate first(day.year(), day.month(), 1);
    const QDateTime start = LocalTime::startOfDay(first);
    // Steps from the first day, so 31 January gives 1 February and December rolls into the next
    // year.
    const QDateTime end = LocalTime::startOfDay(first.isValid() ? first.addMonths(1) : QDate());
    return {start.isValid() ? start : date, end.isValid() ? end : date};
}
