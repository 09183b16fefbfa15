/*
 * Builds the sample rows of the scripted back-end from literals and the current time. Small
 * builders in the unnamed namespace fill one struct each, and the functions below combine them
 * into lists. Account expiry times and overview rows are computed relative to now, so they keep
 * their meaning on whichever day a run takes place. Lists that do not depend on time are
 * function-local statics returned by reference, while the time-based ones are rebuilt on each
 * call. The long-texts flag is read once and changes some nicknames.
 */
#include "scripted/MockAccountsSamples.h"

#include "scripted/MockAccountsService.h"

#include "accounts/ExpiryDayFormatter.h"
#include "client/Clock.h"
#include "client/LaunchArgs.h"

#include <QLocale>

namespace {

// The LL suffix keeps the arithmetic in 64 bits: 30 of these days are 2,592,000,000 ms, more than
// a 32-bit int holds.
constexpr qint64 kDayMs = 86400LL * 1000;

// The nickname is looked up from the id, so long-texts names arrive here without the caller's
// help. The last-output fields keep their defaults unless the caller sets them afterwards.
TPAccount sampleAccount(quint64 id, qint64 fans, qint64 status, qint64 videos, qint64 expiry, bool vip,
                        const QString &tag, const QString &secUserId)
{
    TPAccount a;
    a.id = id;
    a.nickname = MockAccountsSamples::accountNickname(id);
    a.fansCount = fans;
    a.status = status;
    a.videoCount = videos;
    a.vipExpiryTime = expiry;
    a.isVip = vip;
    a.childTagName = tag;
    a.secUserId = secUserId;
    a.personaMode = 0;
    a.personaSourceTpaId = 0;
    return a;
}

BenchAccount bench(quint64 id, const QString &nickname, qint64 fans, qint64 status, const QString &tag)
{
    BenchAccount b;
    b.id = id;
    b.nickname = nickname;
    b.fansCount = fans;
    b.benchStatus = status;
    b.childTagName = tag;
    return b;
}

SearchedUser searched(const QString &userId, const QString &uniqueId, const QString &nickName, qint64 fans,
                      qint64 published)
{
    SearchedUser u;
    u.userId = userId;
    u.uniqueId = uniqueId;
    u.nickName = nickName;
    u.fansCnt = fans;
    u.publishCnt = published;
    return u;
}

// month.start + f * max(0, now - month.start).
QDateTime at(const DateInterval &month, double fraction, const Clock &clock)
{
    // Clamped at zero so that a month that has not begun puts its rows on month.start, not before
    // it. Ten days into a month, a fraction of 0.5 gives the moment five days after the start.
    const qint64 elapsedMs = std::max<qint64>(0, month.start.msecsTo(clock.now()));
    return month.start.addMSecs(qint64(fraction * double(elapsedMs)));
}

QDateTime dayBefore(const DateInterval &month)
{
    // Lies before month.start, which gives each summary a row from outside the month it was asked
    // for.
    return month.start.addSecs(-86400);
}

OverviewTaskRow taskRow(const QDateTime &createdAt, quint64 tpaId, const QString &status, const QString &path)
{
    OverviewTaskRow row;
    row.createdAt = createdAt;
    row.tpaId = tpaId;
    row.status = status;
    // With an empty path compositeURL keeps its default, so a row can have the status "settled"
    // and still carry no address.
    if (!path.isEmpty())
        row.compositeURL = MockAccountsSamples::overviewMediaHost() + path;
    return row;
}

OverviewBillRow billRow(const QDateTime &createdAt, qint64 tokens, qint64 orderType)
{
    OverviewBillRow row;
    row.createdAt = createdAt;
    row.tokens = tokens;
    row.orderType = orderType;
    return row;
}

} // namespace

namespace MockAccountsSamples {

bool longTextsRun()
{
    // Evaluated on the first call and kept for the life of the process. The flag counts only in a
    // mock login run.
    static const bool value = isMockLoginRun() && hasLaunchFlag(QStringLiteral("-uiTestLongTexts"));
    return value;
}

QString longSampleTitle()
{
    return QStringLiteral("老巷子深处那家褪色招牌的面馆为什么能从中午排队排到晚上十点以后还有人专门打车过来只为吃上一碗热汤面再加两个卤蛋和一碟小菜");
}

QString accountNickname(quint64 id)
{
    // These two checks come before the switch so that they override its names; accounts 3 to 5
    // keep their usual names in a long-texts run.
    if (longTextsRun() && id == 1)
        return QStringLiteral("林晓的美食日记·每天一家街边小店·从早餐吃到宵夜·认真记录每一口真实的家常好味道");
    if (longTextsRun() && id == 2)
        return QStringLiteral("A&B");
    switch (id) {
    case 1: return QStringLiteral("林晓的美食日记");
    case 2: return QStringLiteral("陈思远的小餐馆");
    case 3: return QStringLiteral("周宁聊副业");
    case 4: return QStringLiteral("老街面馆");
    case 5: return QStringLiteral("数码小测评");
    default: return QString();
    }
}

} // namespace MockAccountsSamples

QString MockAccountsSamples::sampleLastOutputText(const QDateTime &now, int daysAgo, const QString &time)
{
    const QDateTime local = now.toLocalTime();
    // Counts calendar days in local time, so a clock change cannot shift the day: 3 days before 2
    // March in a common year is "02-27".
    QDate day = local.date().addDays(-daysAgo);
    // A date pushed out of QDate's range falls back to today, so the text always has a day part.
    if (!day.isValid())
        day = local.date();
    // The C locale keeps the digits the same whatever the user's locale is.
    return QLocale::c().toString(day, QStringLiteral("MM-dd")) + u' ' + time;
}

QString MockAccountsSamples::sampleDayText(const QDateTime &now, int days)
{
    // The cast comes before the multiplication because a 32-bit product would overflow from 24,856
    // days on.
    return expiryDayFormatter().format(now.addSecs(qint64(days) * 86400));
}

namespace MockAccountsSamples {

// Negative days give an end in the past, as accounts 4 and 5 use. For 23 days it adds
// 1,987,200,000 ms.
qint64 expiryAfterDays(const QDateTime &now, qint64 days)
{
    return now.toMSecsSinceEpoch() + days * kDayMs;
}

QList<TPAccount> sampleAccounts(const QDateTime &now)
{
    // The expiry time and the isVip argument are set independently, so they have to be kept in
    // step by hand: accounts 1 to 3 end in the future with true, 4 and 5 have ended with false.
    TPAccount a1 = sampleAccount(1, 128000, 3, 128, expiryAfterDays(now, 23), true, QStringLiteral("美食探店"),
                                 QStringLiteral("s1"));
    a1.lastOutputAt = MockAccountsSamples::sampleLastOutputText(now, 0, QStringLiteral("21:40"));
    a1.lastOutputTitle = QStringLiteral("夜市探店·毛肚自由");
    a1.todayOutputCount = 3;

    TPAccount a2 = sampleAccount(2, 21000, 3, 76, expiryAfterDays(now, 12), true, QStringLiteral("餐饮门店"),
                                 QStringLiteral("s2"));
    a2.lastOutputAt = MockAccountsSamples::sampleLastOutputText(now, 3, QStringLiteral("12:08"));
    a2.lastOutputTitle = QStringLiteral("开业当天的排队");

    TPAccount a3 = sampleAccount(3, 3204, 2, 41, expiryAfterDays(now, 30), true, QStringLiteral("职场副业"),
                                 QStringLiteral("s3"));
    a3.lastOutputAt = QString(QLatin1String(""));
    a3.lastOutputTitle = QString(QLatin1String(""));

    TPAccount a4 = sampleAccount(4, 9842, 1, 0, expiryAfterDays(now, -2), false, QStringLiteral("餐饮门店"),
                                 QStringLiteral("s4"));
    TPAccount a5 = sampleAccount(5, 12000, 3, 58, expiryAfterDays(now, -1), false, QStringLiteral("数码测评"),
                                 QStringLiteral("s5"));
    return {a1, a2, a3, a4, a5};
}

} // namespace MockAccountsSamples

const QList<BenchAccount> &MockAccountsSamples::sampleBenchAccounts()
{
    // Read before the list below is built. Both are statics, so the nicknames are fixed by the
    // first call.
    static const bool longTexts = MockAccountsSamples::longTextsRun();
    // The ids start at 901, the same base nextMockBenchId adds the list size to; changing one
    // without the other alters which ids new rows get.
    static const QList<BenchAccount> list{
        bench(901, longTexts ? MockAccountsSamples::accountNickname(1) : QStringLiteral("深夜食堂君"), 2410000, 2,
              QStringLiteral("美食探店")),
        bench(902, longTexts ? QStringLiteral("A&B") : QStringLiteral("街头美味"), 880000, 2, QStringLiteral("美食探店")),
        bench(903, QStringLiteral("家常菜日记"), 360000, 1, QStringLiteral("家常菜谱")),
    };
    return list;
}

namespace MockAccountsSamples {

BenchAccount retryFixture()
{
    BenchAccount b = bench(retryFixtureId, QStringLiteral("加失败过的对标号"), 5000, 3, QStringLiteral("美食探店"));
    // The same user id as the first row of sampleSearchUsers.
    b.secUserId = QStringLiteral("sec_n1");
    // bench() does not set benchRefunded, so each fixture states it itself.
    b.benchRefunded = false;
    return b;
}

BenchAccount refundedFixture()
{
    // Status 3 together with benchRefunded true is the pair addBenchmark tests for to treat a
    // retry as charged.
    BenchAccount b = bench(refundedFixtureId, QStringLiteral("退过款的对标号"), 890000, 3, QStringLiteral("美食探店"));
    b.secUserId = QStringLiteral("sec_refunded");
    b.benchRefunded = true;
    return b;
}

} // namespace MockAccountsSamples

const QList<SearchedUser> &MockAccountsSamples::sampleSearchUsers()
{
    // The third user has zero fans and zero published videos, which covers the zero case on
    // screen.
    static const QList<SearchedUser> list{
        searched(QStringLiteral("sec_n1"), QStringLiteral("weekendcook"), QStringLiteral("周末厨房小当家"), 84000, 214),
        searched(QStringLiteral("sec_n2"), QStringLiteral("noodlefan"), QStringLiteral("爱吃面条的小王"), 12000, 86),
        searched(QStringLiteral("sec_n3"), QStringLiteral("officesidework"), QStringLiteral("副业研究"), 0, 0),
    };
    return list;
}

const QStringList &MockAccountsSamples::longSearchSuffixes()
{
    // longSearchResults makes one user per suffix, so the length of this list sets the number of
    // results.
    static const QStringList suffixes{
        QStringLiteral("的日常"), QStringLiteral("说职场"), QStringLiteral("爱吃面"), QStringLiteral("小课堂"),
        QStringLiteral("在路上"), QStringLiteral("聊装修"), QStringLiteral("的菜园"), QStringLiteral("看电影"),
        QStringLiteral("练口语"), QStringLiteral("带你逛"), QStringLiteral("的相册"), QStringLiteral("唠嗑站"),
        QStringLiteral("早八人"), QStringLiteral("夜话铺"), QStringLiteral("慢生活"), QStringLiteral("小工坊"),
        QStringLiteral("探铺子"), QStringLiteral("碎碎念"), QStringLiteral("记账本"), QStringLiteral("不加班"),
    };
    return suffixes;
}

QList<SearchedUser> MockAccountsSamples::longSearchResults(const QString &keyword)
{
    QList<SearchedUser> results;
    const QStringList &suffixes = longSearchSuffixes();
    for (int i = 0; i < suffixes.size(); ++i) {
        // The ids depend on the index alone, so every keyword yields the same ids under different
        // nicknames. Fans run from 1,300 at index 0 to 26,000 at index 19, and published videos
        // from 0 to 133.
        results.append(searched(QStringLiteral("sec_long_") + QString::number(i), QStringLiteral("long_") + QString::number(i),
                                keyword + suffixes.at(i), 1300LL * (i + 1), 7LL * i));
    }
    return results;
}

namespace MockAccountsSamples {

QString overviewMediaHost()
{
    return QStringLiteral("https://overview-media.tessaran.example");
}

} // namespace MockAccountsSamples

QList<OverviewCopyRow> sampleOverviewCopyRows(quint64 tpaId, const DateInterval &month, const Clock &clock)
{
    struct Counts
    {
        int total;
        int confirmed;
        int last;
    };
    Counts counts{};
    switch (tpaId) {
    case 1: counts = {42, 14, 5}; break;
    case 2: counts = {9, 4, 2}; break;
    case 5: counts = {3, 1, 0}; break;
    // Accounts 3 and 4 end here as well and have an empty month.
    default: return {};
    }
    QList<OverviewCopyRow> rows;
    for (int i = 0; i < counts.total; ++i) {
        OverviewCopyRow row;
        // Runs from newest to oldest. For account 1 the first row lies at 42/43 of the elapsed
        // time and the last at 1/43; dividing by total + 1 keeps the rows off both ends once some
        // time has elapsed.
        row.createdAt = at(month, double(counts.total - i) / double(counts.total + 1), clock);
        // Marks the oldest rows: for account 1 those with i from 28 to 41, which makes 14.
        row.confirmed = i >= counts.total - counts.confirmed;
        rows.append(row);
    }
    // These rows share one moment before the month and are all confirmed; account 5 has none of
    // them.
    for (int i = 0; i < counts.last; ++i) {
        OverviewCopyRow row;
        row.createdAt = dayBefore(month);
        row.confirmed = true;
        rows.append(row);
    }
    return rows;
}

QList<OverviewTaskRow> sampleOverviewTaskRows(const DateInterval &month, const Clock &clock)
{
    QList<OverviewTaskRow> rows;
    for (int i = 0; i < 12; ++i) {
        // Positions fall from 0.75 to 0.0625, which leaves the last quarter to the unfinished and
        // failed rows below.
        rows.append(taskRow(at(month, double(12 - i) / 16.0, clock), 1, QStringLiteral("settled"),
                            QStringLiteral("/v") + QString::number(i) + QStringLiteral(".mp4")));
    }
    rows.append(taskRow(at(month, 0.9, clock), 1, QStringLiteral("generating"), QString()));
    rows.append(taskRow(at(month, 0.92, clock), 1, QStringLiteral("composing"), QString()));
    rows.append(taskRow(at(month, 0.94, clock), 1, QStringLiteral("failed"), QString()));
    // Settled but without an address, so account 2 has one such row next to one with a video.
    rows.append(taskRow(at(month, 0.5, clock), 2, QStringLiteral("settled"), QString()));
    rows.append(taskRow(at(month, 0.6, clock), 2, QStringLiteral("settled"), QStringLiteral("/v20.mp4")));
    rows.append(taskRow(dayBefore(month), 1, QStringLiteral("settled"), QStringLiteral("/old.mp4")));
    return rows;
}

QList<OverviewBillRow> sampleOverviewBillRows(quint64 tpaId, const DateInterval &month, const Clock &clock)
{
    QList<OverviewBillRow> rows;
    switch (tpaId) {
    case 1:
        // Five rows at 1/8 to 5/8 of the elapsed time, 8,000 tokens together. With the four rows
        // that follow, account 1 has 9,372 tokens inside the month, and the 3,200 of the day
        // before stay outside.
        for (int k = 1; k <= 5; ++k)
            rows.append(billRow(at(month, k / 8.0, clock), 1600, 10));
        rows.append(billRow(at(month, 0.72, clock), 168, 11));
        rows.append(billRow(at(month, 0.74, clock), 168, 11));
        rows.append(billRow(at(month, 0.8, clock), 580, 1));
        rows.append(billRow(at(month, 0.86, clock), 456, 99));
        rows.append(billRow(dayBefore(month), 3200, 10));
        break;
    case 5:
        rows.append(billRow(at(month, 0.3, clock), 580, 1));
        break;
    case 2:
        rows.append(billRow(at(month, 0.4, clock), 1600, 10));
        // The amount is large enough to notice: a sum that let this row in would show 11,599
        // instead of 1,600.
        rows.append(billRow(dayBefore(month), 9999, 10));
        break;
    default:
        break;
    }
    return rows;
}
