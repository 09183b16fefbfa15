#pragma once

#include <QDateTime>

// A span of time from start (inclusive) to end (exclusive).
struct DateInterval
{
    QDateTime start;
    QDateTime end;

    // start <= moment < end.
    bool contains(const QDateTime &moment) const;

    bool operator==(const DateInterval &) const = default;
};

// The calendar month (Gregorian, local time zone) that contains date: from
// its first instant to the first instant of the next month. Where the
// calendar cannot form a bound, date stands in for it.
DateInterval monthInterval(const QDateTime &date);
