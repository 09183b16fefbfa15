#pragma once

#include "accounts/BenchAccount.h"
#include "accounts/MonthInterval.h"
#include "accounts/OverviewRows.h"
#include "accounts/SearchedUser.h"
#include "accounts/TPAccount.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Clock;

// Sample data of the scripted accounts back-end. Accounts 1, 2 and 3 and
// their nicknames are the same in every scripted service that names an
// account.
namespace MockAccountsSamples {

// The nickname of sample account 1...5 (empty for any other number). With
// "-uiTestLongTexts" account 1 has a 40-character nickname and account 2 is
// named "A&B".
QString accountNickname(quint64 id);

// True when the scripted run was launched with "-uiTestLongTexts": long names
// and titles, and "&" in a name, to try every screen's layout with.
bool longTextsRun();

// A 60-character copy title of the long-texts run.
QString longSampleTitle();

// The five sample accounts as of now.
QList<TPAccount> sampleAccounts(const QDateTime &now);

// A subscription end days after now, in milliseconds since 1970.
qint64 expiryAfterDays(const QDateTime &now, qint64 days);

// Failed analysis, not refunded (appended with "-uiTestBenchRetry").
BenchAccount retryFixture();
// Failed analysis, refunded (appended with "-uiTestBenchRefunded").
BenchAccount refundedFixture();
constexpr quint64 retryFixtureId = 9904;
constexpr quint64 refundedFixtureId = 9905;

// The https host of the overview task rows' video addresses.
QString overviewMediaHost();

// The sample data MockAccountsService hands out under its own name too.
// The benchmark list of every account without one of its own: 901, 902, 903.
const QList<BenchAccount> &sampleBenchAccounts();
// The three search fixtures "sec_n1", "sec_n2", "sec_n3".
const QList<SearchedUser> &sampleSearchUsers();
// Twenty generated results: keyword followed by each suffix.
QList<SearchedUser> longSearchResults(const QString &keyword);
const QStringList &longSearchSuffixes();
// "MM-dd" of the day daysAgo days before now, a space, then time.
QString sampleLastOutputText(const QDateTime &now, int daysAgo, const QString &time);
// now + days days as a "yyyy-MM-dd" day.
QString sampleDayText(const QDateTime &now, int days);

} // namespace MockAccountsSamples

// Monthly overview rows of the scripted back-end, placed inside month (a row
// "at f" lies at month.start + f * max(0, now - month.start), now read from
// the clock for each row), plus rows of the day before the month.
QList<OverviewCopyRow> sampleOverviewCopyRows(quint64 tpaId, const DateInterval &month, const Clock &clock);
QList<OverviewTaskRow> sampleOverviewTaskRows(const DateInterval &month, const Clock &clock);
QList<OverviewBillRow> sampleOverviewBillRows(quint64 tpaId, const DateInterval &month, const Clock &clock);
