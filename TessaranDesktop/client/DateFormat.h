#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Reads and writes dates with a fixed pattern (Qt's format syntax), the same
// way on every machine: C locale, Gregorian calendar, local time zone. Used
// for server times, file-name dates and time texts.
class DateFormatter
{
public:
    explicit DateFormatter(QString pattern);

    const QString &pattern() const { return m_pattern; }

    // The local time the whole text denotes; none when the text does not
    // match the pattern exactly (field widths included, nothing left over)
    // or names a time that does not exist.
    std::optional<QDateTime> parse(const QString &text) const;

    // The moment written in local time; empty for an invalid moment.
    QString format(const QDateTime &moment) const;

private:
    QString m_pattern;
};

// A new formatter for pattern; callers that parse many dates keep theirs.
DateFormatter makeDateFormatter(QString pattern);

// A server time "yyyy-MM-dd HH:mm:ss" read as local time.
std::optional<QDateTime> parseServerDate(const QString &text);
