#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

struct SubscriptionStatus;

// User texts of what the back-end says, and the shared formats of counts and
// days. None of these keeps state or fails; each has a fixed fallback.

// What assistive technology reads for the state of a choice (a tab, a
// segment, a chip, a row that can be picked): "已选" while chosen, "未选"
// otherwise. Every choice of the program says it in these words.
QString selectionStateText(bool selected);

// True when any Unicode scalar of text lies in U+4E00...U+9FFF.
bool containsCJK(const QString &text);

// A server error message made presentable: leading ASCII code prefixes
// ("ERR_1001:") removed when Chinese text follows; a message without Chinese
// becomes "操作没成功,请重试(错误码 <message>)"; an empty one
// "操作没成功,请重试". Never empty.
QString friendlyServerMessage(const QString &message);

// Whether a (trimmed) task failure reason is already a sentence for a user:
// 1 to 40 characters, some Chinese, no ASCII letters, no machine-text
// markers and no vendor names.
bool isReadableFailReason(const QString &text);

// The user text of a task's raw failure reason: the trimmed reason when it is
// readable, else the fixed text of the first matching keyword rule, else none.
std::optional<QString> friendlyFailReason(const QString &raw);

// The integer with "," between groups of three digits, whatever the system
// locale: 1234567 -> "1,234,567", -12345 -> "-12,345".
QString groupedDigits(qint64 value);

// The value rounded half away from zero to one decimal, written without the
// decimal when it is whole ("1.2", "10"); locale-independent.
QString oneDecimalText(double value);

// A short count: grouped digits below 10000, then "万" and "亿" units with one
// decimal (12345 -> "1.2万", 100000000 -> "1亿").
QString compactCountText(qint64 count);

// Whole calendar days from the day of start to the day of end in the local
// time zone (negative when end lies before start).
qint64 wholeDaysBetween(const QDateTime &start, const QDateTime &end);

// An account's subscription state; each screen words the cases itself.
class SubscriptionDays
{
public:
    enum class Kind { Remaining, NotSubscribed, Expired, Undetermined };

    // Undetermined.
    SubscriptionDays() = default;

    // Running, with at least one day left.
    static SubscriptionDays remaining(qint64 days);
    // Never subscribed.
    static SubscriptionDays notSubscribed();
    // Ended (an end day of today included).
    static SubscriptionDays expired();
    // Nothing reliable known.
    static SubscriptionDays undetermined();

    Kind kind() const { return m_kind; }
    bool isRemaining() const { return m_kind == Kind::Remaining; }
    bool isNotSubscribed() const { return m_kind == Kind::NotSubscribed; }
    bool isExpired() const { return m_kind == Kind::Expired; }
    bool isUndetermined() const { return m_kind == Kind::Undetermined; }
    // Days left for Remaining; 0 otherwise.
    qint64 days() const { return m_days; }

    bool operator==(const SubscriptionDays &) const = default;

private:
    SubscriptionDays(Kind kind, qint64 days)
        : m_kind(kind)
        , m_days(days)
    {
    }

    Kind m_kind = Kind::Undetermined;
    qint64 m_days = 0;
};

// The subscription state of an account at now (local time zone).
SubscriptionDays subscriptionDaysLeft(const std::optional<SubscriptionStatus> &status, const QDateTime &now);

// The user text of an error: the business message of an APIError when it is
// not empty, else "网络异常,请重试".
QString apiErrorText(const std::exception &error);
QString apiErrorText(const std::exception_ptr &error);

// A text shown as it is by a widget that reads "&" as a shortcut mark (menu
// entries, push and tool buttons, tab titles): every "&" doubled, so
// "A&B" shows as "A&B" and marks no shortcut. Labels and painted texts take
// the text unchanged.
QString mnemonicSafe(const QString &text);
// A tool tip that shows text literally. Qt shows a tool tip as rich text
// when it looks like markup (Qt::mightBeRichText): such a text from the
// server or another user comes back escaped inside a paragraph, so no tag,
// picture or entity of it takes effect; any other text comes back as it is.
QString plainToolTip(const QString &text);
