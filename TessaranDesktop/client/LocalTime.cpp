#include "client/LocalTime.h"

#include "client/Clock.h"

#include <QByteArray>
#include <QHash>

#include <atomic>
#include <cstdlib>
#include <limits>

namespace LocalTime {

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01
constexpr int kVaries = std::numeric_limits<int>::min();
constexpr qsizetype kMaxDays = 4096;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

int libcOffset(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc();
}

std::atomic<const Clock *> testClock{nullptr};

qint64 elapsedMs()
{
    const Clock *clock = testClock.load(std::memory_order_relaxed);
    return (clock ? *clock : Clock::system()).elapsedMs();
}

// Offsets of UTC days: the day's one offset, or kVaries when it changes
// within the day. Kept per thread; dropped when TZ changes and a second
// after the first was kept.
class DayOffsets
{
public:
    // Drops what was kept when TZ has changed since the last call, or when
    // it is older than keptMs.
    void checkZone()
    {
        const char *zone = std::getenv("TZ");
        const bool set = zone != nullptr;
        if (set != m_zoneSet || (set && m_zone != zone)) {
            m_zoneSet = set;
            m_zone = set ? QByteArray(zone) : QByteArray();
            m_days.clear();
        }
        if (!m_days.isEmpty() && elapsedMs() - m_keptSinceMs >= keptMs)
            m_days.clear();
    }

    qsizetype days() const { return m_days.size(); }

    int at(qint64 utcMs)
    {
        const int offset = ofDay(floorDiv(utcMs, kMsPerDay));
        return offset == kVaries ? libcOffset(utcMs) : offset;
    }

    // The one offset of a UTC day (days since the epoch), or kVaries.
    int ofDay(qint64 day)
    {
        auto it = m_days.constFind(day);
        if (it == m_days.constEnd()) {
            if (m_days.size() >= kMaxDays)
                m_days.clear();
            if (m_days.isEmpty())
                m_keptSinceMs = elapsedMs();
            const qint64 start = day * kMsPerDay;
            const int first = libcOffset(start);
            const int last = libcOffset(start + kMsPerDay - 1);
            it = m_days.insert(day, first == last ? first : kVaries);
        }
        return *it;
    }

private:
    bool m_zoneSet = false;
    QByteArray m_zone;
    qint64 m_keptSinceMs = 0;
    QHash<qint64, int> m_days;
};

// This thread's offsets, checked against TZ once per conversion.
DayOffsets &offsets()
{
    thread_local DayOffsets cache;
    cache.checkZone();
    return cache;
}

} // namespace

int offsetAt(qint64 utcMs)
{
    return offsets().at(utcMs);
}

qint64 msSinceEpoch(const QDateTime &moment)
{
    if (!moment.isValid() || moment.timeSpec() != Qt::LocalTime)
        return moment.toMSecsSinceEpoch();
    // Every moment the wall time could denote lies within a day of it (no
    // zone is a day off UTC): under one offset over the UTC days around it,
    // it denotes exactly one.
    const qint64 wall = (moment.date().toJulianDay() - kEpochJulianDay) * kMsPerDay + moment.time().msecsSinceStartOfDay();
    const qint64 day = floorDiv(wall, kMsPerDay);
    DayOffsets &zone = offsets();
    const int offset = zone.ofDay(day);
    if (offset != kVaries && zone.ofDay(day - 1) == offset && zone.ofDay(day + 1) == offset)
        return wall - qint64(offset) * 1000;
    return moment.toMSecsSinceEpoch();
}

QDateTime toLocal(const QDateTime &moment)
{
    if (!moment.isValid())
        return QDateTime();
    const qint64 ms = msSinceEpoch(moment);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsets().at(ms));
}

QDate date(const QDateTime &moment)
{
    if (!moment.isValid())
        return QDate();
    if (moment.timeSpec() == Qt::LocalTime)
        return moment.date();
    const qint64 ms = moment.toMSecsSinceEpoch();
    const qint64 wall = ms + qint64(offsets().at(ms)) * 1000;
    return QDate::fromJulianDay(floorDiv(wall, kMsPerDay) + kEpochJulianDay);
}

std::optional<QDateTime> fromLocal(QDate date, QTime time)
{
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const qint64 wall = (date.toJulianDay() - kEpochJulianDay) * kMsPerDay + time.msecsSinceStartOfDay();
    // The offset in force at the moment the wall time would be under the
    // offset of nearby; the time exists when that offset gives it back.
    DayOffsets &zone = offsets();
    const int guess = zone.at(wall - qint64(zone.at(wall)) * 1000);
    const qint64 utc = wall - qint64(guess) * 1000;
    if (zone.at(utc) != guess)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC);
}

QDateTime startOfDay(QDate date)
{
    if (!date.isValid())
        return QDateTime();
    if (const auto midnight = fromLocal(date, QTime(0, 0)))
        return toLocal(*midnight);
    return toLocal(date.startOfDay(Qt::LocalTime));
}

qint64 startOfDayMs(QDate date)
{
    return startOfDay(date).toMSecsSinceEpoch();
}

void setClockForTesting(const Clock *clock)
{
    testClock.store(clock, std::memory_order_relaxed);
}

qsizetype keptDaysForTesting()
{
    return offsets().days();
}

} // namespace LocalTime
