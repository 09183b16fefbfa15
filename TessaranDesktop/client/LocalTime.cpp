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
        const qint64 day = floorDiv(utcMs, kMsPerDay);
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
        return *it == kVaries ? libcOffset(utcMs) : *it;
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

QDateTime toLocal(const QDateTime &moment)
{
    if (!moment.isValid())
        return QDateTime();
    const qint64 ms = moment.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsets().at(ms));
}

QDate date(const QDateTime &moment)
{
    if (!moment.isValid())
        return QDate();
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

qint64 startOfDayMs(QDate date)
{
    if (const auto midnight = fromLocal(date, QTime(0, 0)))
        return midnight->toMSecsSinceEpoch();
    return date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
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
