#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <optional>

class Clock;

// Local time without a C-library call per conversion. Qt turns a moment into
// local time (and back) through libc, which re-reads the zone first (with TZ
// unset, a stat of /etc/localtime every time); stores that convert per item
// ask here instead. The zone's offset is looked up once per day and kept, per
// thread, for at most a second: a change of the system's zone while the
// program runs is followed within that second, a change of TZ at once. A day
// on which the offset changes is converted by Qt as before. This is the
// program's one way around that cost: the environment, which the programs it
// starts inherit, is left as the user's.
namespace LocalTime {

// How long kept offsets are trusted, in milliseconds.
inline constexpr qint64 keptMs = 1000;

// The zone's offset from UTC in seconds at a moment (milliseconds since the
// epoch).
int offsetAt(qint64 utcMs);

// The same moment with the local offset attached: its date() and time() are
// the local ones, comparisons and arithmetic are those of the moment.
// Invalid for an invalid moment.
QDateTime toLocal(const QDateTime &moment);

// The local date of a moment; invalid for an invalid moment.
QDate date(const QDateTime &moment);

// A moment in milliseconds since the epoch. A moment kept in local time is
// read at its zone offset when that offset holds for a day either side;
// Qt converts it otherwise.
qint64 msSinceEpoch(const QDateTime &moment);

// The moment (in UTC) a local wall time denotes; none when the date or time
// is invalid or the zone skips that time.
std::optional<QDateTime> fromLocal(QDate date, QTime time);

// The first moment of a local day, in milliseconds since the epoch (the
// moment the day's first existing time denotes).
qint64 startOfDayMs(QDate date);

// The first moment of a local day with the local offset attached; invalid
// for an invalid date.
QDateTime startOfDay(QDate date);

// For tests: the clock whose elapsed time ages the kept offsets (null: the
// system's), and how many days this thread keeps offsets for.
void setClockForTesting(const Clock *clock);
qsizetype keptDaysForTesting();

} // namespace LocalTime
