/*
 * Pins down how the account records are read from JSON and how expiry days are parsed and
 * formatted. Most cases start from a valid object, change one key with withChange(), and pass the
 * result through decode(), which turns a decode error into an empty optional. Two policies are
 * held apart: account, benchmark and search records reject a value of the wrong type, while
 * subscription, renewal and overview records fall back to a default and fail only when the outer
 * shape is wrong. Table-driven tests take their rows from the function of the same name ending in
 * _data, which Qt Test runs first.
 */
#include "accounts/BenchAccount.h"
#include "accounts/ExpiryDayFormatter.h"
#include "accounts/OverviewRows.h"
#include "accounts/RenewResult.h"
#include "accounts/SearchedUser.h"
#include "accounts/SubscriptionStatus.h"
#include "accounts/TPAccount.h"
#include "client/APIClient.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Marks a key to be taken out. It differs from JSON null, which withChange() stores as a value, so
// the tables can tell a missing key from a null one.
const QJsonValue kRemove = QJsonValue(QJsonValue::Undefined);

// A valid account with the optional keys filled in too. Since it decodes as it stands, a failure
// after one change can be put down to that change.
QJsonObject accountJson()
{
    return QJsonObject{{QStringLiteral("id"), 12},
                       {QStringLiteral("nickname"), QStringLiteral("老街面馆")},
                       {QStringLiteral("avatar"), QStringLiteral("https://img.example/a.png")},
                       {QStringLiteral("fans_count"), 9842},
                       {QStringLiteral("status"), 3},
                       {QStringLiteral("video_count"), 41},
                       {QStringLiteral("vip_expiry_time"), 1735660800000LL},
                       {QStringLiteral("is_vip"), true},
                       {QStringLiteral("child_tag_name"), QStringLiteral("餐饮门店")},
                       {QStringLiteral("sec_user_id"), QStringLiteral("s4")},
                       {QStringLiteral("persona_mode"), 2},
                       {QStringLiteral("persona_source_tpa_id"), 901},
                       {QStringLiteral("persona_source_nickname"), QStringLiteral("深夜食堂君")},
                       {QStringLiteral("last_output_at"), QStringLiteral("05-01 21:40")},
                       {QStringLiteral("last_output_title"), QStringLiteral("开业")},
                       {QStringLiteral("today_output_count"), 3}};
}

// Works on its own copy, so the caller's object stays as it was. Removing a key that isn't there
// changes nothing.
QJsonObject withChange(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Catches only Json::DecodeError; another exception escapes and fails the test, so a crash of a
// different kind can't pass for a rejected record.
template<class T>
std::optional<T> decode(const QJsonValue &value)
{
    try {
        return T::fromJson(value);
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

// Wraps data as a successful reply, with code 0, so that APIClient::unwrap() goes on to decode it.
QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}}).toJson();
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// Qt Test stores table columns as QVariant, so these optional types must be declared as metatypes,
// at global scope and before the first addColumn() that uses them.
Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestAccountRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullAccountDecodes()
    {
        const auto a = decode<TPAccount>(accountJson());
        // QVERIFY returns from the test on failure, so the lines below never dereference an empty
        // optional.
        QVERIFY(a);
        QCOMPARE(a->id, quint64(12));
        QCOMPARE(a->nickname, QStringLiteral("老街面馆"));
        QCOMPARE(a->avatar, std::optional<QString>(QStringLiteral("https://img.example/a.png")));
        QCOMPARE(a->fansCount, qint64(9842));
        QCOMPARE(a->status, qint64(3));
        QCOMPARE(a->videoCount, qint64(41));
        // Too large for 32 bits, whose unsigned maximum is 4294967295, so a narrowing read would
        // show up here.
        QCOMPARE(a->vipExpiryTime, qint64(1735660800000LL));
        QVERIFY(a->isVip);
        QCOMPARE(a->childTagName, std::optional<QString>(QStringLiteral("餐饮门店")));
        QCOMPARE(a->secUserId, std::optional<QString>(QStringLiteral("s4")));
        QCOMPARE(a->personaMode, std::optional<qint64>(2));
        QCOMPARE(a->personaSourceTpaId, std::optional<quint64>(901));
        QCOMPARE(a->personaSourceNickname, std::optional<QString>(QStringLiteral("深夜食堂君")));
        QCOMPARE(a->lastOutputAt, std::optional<QString>(QStringLiteral("05-01 21:40")));
        QCOMPARE(a->lastOutputTitle, std::optional<QString>(QStringLiteral("开业")));
        QCOMPARE(a->todayOutputCount, std::optional<qint64>(3));
    }

    // Each row changes one key of the valid account. Required keys fail when missing or null;
    // optional ones accept both, yet still fail on a value of the wrong type.
    void strictAccount_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: key removed
        QTest::addColumn<bool>("decodes");

        QTest::newRow("fans_count missing") << QStringLiteral("fans_count") << kRemove << false;
        QTest::newRow("fans_count null") << QStringLiteral("fans_count") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("fans_count as text") << QStringLiteral("fans_count") << QJsonValue(QStringLiteral("9842")) << false;
        // A fraction is refused, not cut down to 1.
        QTest::newRow("fans_count fraction") << QStringLiteral("fans_count") << QJsonValue(1.5) << false;
        // Numbers and text aren't taken for booleans, even where the meaning looks plain.
        QTest::newRow("is_vip as number 1") << QStringLiteral("is_vip") << QJsonValue(1) << false;
        QTest::newRow("is_vip as text") << QStringLiteral("is_vip") << QJsonValue(QStringLiteral("true")) << false;
        // Ids are unsigned. Cast without a check, -1 would become 18446744073709551615 and look
        // like a real id.
        QTest::newRow("id negative") << QStringLiteral("id") << QJsonValue(-1) << false;
        QTest::newRow("id as text") << QStringLiteral("id") << QJsonValue(QStringLiteral("12")) << false;
        QTest::newRow("nickname number") << QStringLiteral("nickname") << QJsonValue(5) << false;
        QTest::newRow("nickname missing") << QStringLiteral("nickname") << kRemove << false;
        QTest::newRow("status as text") << QStringLiteral("status") << QJsonValue(QStringLiteral("3")) << false;
        QTest::newRow("vip_expiry_time missing") << QStringLiteral("vip_expiry_time") << kRemove << false;
        // Null and missing are the same to an optional field: both decode. The number two rows
        // down shows that optional doesn't mean lenient.
        QTest::newRow("avatar null") << QStringLiteral("avatar") << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("avatar missing") << QStringLiteral("avatar") << kRemove << true;
        QTest::newRow("avatar number") << QStringLiteral("avatar") << QJsonValue(7) << false;
        QTest::newRow("child_tag_name bool") << QStringLiteral("child_tag_name") << QJsonValue(true) << false;
        QTest::newRow("persona_mode as text") << QStringLiteral("persona_mode") << QJsonValue(QStringLiteral("2")) << false;
        // The range check holds for optional ids as well; a negative one fails the account instead
        // of being read as absent.
        QTest::newRow("persona_source_tpa_id negative") << QStringLiteral("persona_source_tpa_id") << QJsonValue(-5) << false;
        QTest::newRow("today_output_count as text") << QStringLiteral("today_output_count") << QJsonValue(QStringLiteral("3")) << false;
        QTest::newRow("today_output_count null") << QStringLiteral("today_output_count") << QJsonValue(QJsonValue::Null) << true;
        // Keys the record doesn't know are skipped whatever their type, so a server can add some
        // without breaking the decoder.
        QTest::newRow("unknown key ignored") << QStringLiteral("extra") << QJsonValue(QJsonArray{1, 2}) << true;
    }

    void strictAccount()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        QCOMPARE(bool(decode<TPAccount>(withChange(accountJson(), key, value))), decodes);
    }

    // Mode 0 is a value of its own and must not merge with "no mode given", as it would if the
    // decoder tested the number for truth.
    void personaModeZeroIsPresent()
    {
        QCOMPARE(decode<TPAccount>(withChange(accountJson(), QStringLiteral("persona_mode"), 0))->personaMode,
                 std::optional<qint64>(0));
        QCOMPARE(decode<TPAccount>(withChange(accountJson(), QStringLiteral("persona_mode"), kRemove))->personaMode,
                 std::optional<qint64>());
    }

    // The object also carries only the seven required keys, so it shows that an account decodes
    // without the optional ones. It is parsed from text to take the number through Qt's JSON
    // parser as a real reply would.
    void idsAreReadExactly()
    {
        // Beyond 2^53, where a trip through double would lose the last digit.
        const QByteArray json = "{\"id\": 9007199254740993, \"nickname\": \"a\", \"fans_count\": 0, \"status\": 0,"
                                " \"video_count\": 0, \"vip_expiry_time\": 0, \"is_vip\": false}";
        const auto a = decode<TPAccount>(QJsonDocument::fromJson(json).object());
        QVERIFY(a);
        // 9007199254740993 is 2^53 + 1; the nearest doubles are ...992 and ...994, so a read
        // through double can't give this result.
        QCOMPARE(a->id, quint64(9007199254740993ULL));
    }

    void equalityComparesEveryField()
    {
        TPAccount a = *decode<TPAccount>(accountJson());
        TPAccount b = a;
        QVERIFY(a == b);
        // The accounts are equal until here. One then has no count and the other a count of 0, a
        // difference that a comparison by value_or(0) would miss.
        a.todayOutputCount.reset();
        b.todayOutputCount = 0;
        QVERIFY(!(a == b));
    }

    // A broken row isn't dropped from the list: the first account is valid, yet the whole call
    // fails, and the caller gets a decode error rather than a shorter list.
    void oneBadAccountFailsTheListCall()
    {
        const QJsonArray list{accountJson(), withChange(accountJson(), QStringLiteral("fans_count"), kRemove)};
        try {
            APIClient::unwrap<TPAccountPage>(envelope(QJsonObject{{QStringLiteral("list"), list}}));
            // Reached only if unwrap() returned without throwing.
            QFAIL("decoded");
        } catch (const APIError &e) {
            QVERIFY(e.isDecode());
        }
    }

    void accountPage_data()
    {
        QTest::addColumn<QJsonValue>("total");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("total missing") << kRemove << true << std::optional<qint64>();
        QTest::newRow("total number") << QJsonValue(57) << true << std::optional<qint64>(57);
        // The expected value of a row that doesn't decode is never compared; it only fills the
        // column.
        QTest::newRow("total as text") << QJsonValue(QStringLiteral("57")) << false << std::optional<qint64>();
    }

    void accountPage()
    {
        QFETCH(QJsonValue, total);
        QFETCH(bool, decodes);
        QFETCH(std::optional<qint64>, expected);
        const QJsonObject page =
            withChange(QJsonObject{{QStringLiteral("list"), QJsonArray{accountJson()}}}, QStringLiteral("total"), total);
        const auto decoded = decode<TPAccountPage>(page);
        QCOMPARE(bool(decoded), decodes);
        // A rejected page has no fields to compare, so the details are looked at only when
        // decoding succeeded.
        if (decoded) {
            QCOMPARE(decoded->total, expected);
            QCOMPARE(decoded->list.size(), 1);
        }
        // The list, unlike the total, is required: a page with only a total fails.
        QVERIFY(!decode<TPAccountPage>(QJsonObject{{QStringLiteral("total"), 1}}));
    }

    void benchRecords_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("decodes");
        const QJsonObject bench{{QStringLiteral("id"), 901}, {QStringLiteral("nickname"), QStringLiteral("深夜食堂君")}};
        // Builds a page with one row. Passing kRemove for free leaves bench_free out altogether.
        const auto page = [](const QJsonObject &row, const QJsonValue &free) {
            return withChange(QJsonObject{{QStringLiteral("list"), QJsonArray{row}}}, QStringLiteral("bench_free"), free);
        };
        // An id and a nickname are enough for a benchmark row.
        QTest::newRow("minimal") << page(bench, kRemove) << true;
        QTest::newRow("bench_free true") << page(bench, true) << true;
        // As with is_vip, 1 isn't accepted for true, although the key itself may be left out.
        QTest::newRow("bench_free number 1") << page(bench, 1) << false;
        QTest::newRow("bench_status as text") << page(withChange(bench, QStringLiteral("bench_status"), QStringLiteral("2")), kRemove) << false;
        QTest::newRow("bench_refunded number") << page(withChange(bench, QStringLiteral("bench_refunded"), 0), kRemove) << false;
        // Accepted here, while the same null fails a TPAccount: the follower count is optional for
        // a benchmark and required for an account.
        QTest::newRow("fans_count null") << page(withChange(bench, QStringLiteral("fans_count"), QJsonValue::Null), kRemove) << true;
        QTest::newRow("id missing") << page(withChange(bench, QStringLiteral("id"), kRemove), kRemove) << false;
        // Written out by hand because page() always adds a list.
        QTest::newRow("list missing") << QJsonObject{{QStringLiteral("bench_free"), true}} << false;
    }

    void benchRecords()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, decodes);
        QCOMPARE(bool(decode<BenchPage>(json)), decodes);
    }

    void benchFreeAbsentWhenMissing()
    {
        const auto page = decode<BenchPage>(QJsonObject{{QStringLiteral("list"), QJsonArray{}}});
        QVERIFY(page);
        // An absent flag must stay empty and not turn into false, so callers can tell "not said"
        // from "no". The empty list is itself valid.
        QVERIFY(!page->benchFree);
    }

    void searchedUsers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("decodes");
        // The user has no key "x", so removing it changes nothing and the complete record is
        // tested.
        QTest::newRow("complete") << QStringLiteral("x") << kRemove << true;
        QTest::newRow("avatar_url null") << QStringLiteral("avatar_url") << QJsonValue(QJsonValue::Null) << true;
        // Absent or null is fine for the picture, but a number is an error.
        QTest::newRow("avatar_url number") << QStringLiteral("avatar_url") << QJsonValue(1) << false;
        QTest::newRow("fans_cnt as text") << QStringLiteral("fans_cnt") << QJsonValue(QStringLiteral("1")) << false;
        QTest::newRow("unique_id missing") << QStringLiteral("unique_id") << kRemove << false;
        QTest::newRow("publish_cnt missing") << QStringLiteral("publish_cnt") << kRemove << false;
    }

    void searchedUsers()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        const QJsonObject user{{QStringLiteral("user_id"), QStringLiteral("sec_n1")},
                               {QStringLiteral("unique_id"), QStringLiteral("weekendcook")},
                               {QStringLiteral("nick_name"), QStringLiteral("周末厨房小当家")},
                               {QStringLiteral("avatar_url"), QStringLiteral("https://img.example/u.png")},
                               {QStringLiteral("fans_cnt"), 84000},
                               {QStringLiteral("publish_cnt"), 214}};
        // The user is decoded as part of a page, so a bad user has to fail the page around it for
        // these rows to pass.
        const QJsonObject page{{QStringLiteral("list"), QJsonArray{withChange(user, key, value)}}};
        QCOMPARE(bool(decode<SearchPage>(page)), decodes);
    }

    // The new account's id is required and strict: digits in a string are refused, not converted.
    void addedAccount_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("number") << QJsonObject{{QStringLiteral("platform_account_id"), 5501}} << true;
        QTest::newRow("text") << QJsonObject{{QStringLiteral("platform_account_id"), QStringLiteral("5501")}} << false;
        QTest::newRow("missing") << QJsonObject{} << false;
        QTest::newRow("negative") << QJsonObject{{QStringLiteral("platform_account_id"), -1}} << false;
    }

    void addedAccount()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, decodes);
        const auto added = decode<AddedAccount>(json);
        QCOMPARE(bool(added), decodes);
        if (added)
            QCOMPARE(added->platformAccountId, quint64(5501));
    }

    // The lenient policy: a missing, null or wrongly typed field takes its default, 0 for the
    // status and none for the date. Only a value that isn't an object fails.
    void lenientSubscriptionStatus_data()
    {
        QTest::addColumn<QJsonValue>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<std::optional<QString>>("expiresAt");
        QTest::newRow("empty object") << QJsonValue(QJsonObject{}) << true << qint64(0) << std::optional<QString>();
        QTest::newRow("complete")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), 1}, {QStringLiteral("expires_at"), QStringLiteral("2024-06-01")}})
            << true << qint64(1) << std::optional<QString>(QStringLiteral("2024-06-01"));
        // Fields fall back one by one: the unusable status becomes 0, while the good date beside
        // it is kept.
        QTest::newRow("status as text")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("1")}, {QStringLiteral("expires_at"), QStringLiteral("2024-06-01")}})
            << true << qint64(0) << std::optional<QString>(QStringLiteral("2024-06-01"));
        // 1.5 isn't cut to 1 but counts as unusable, giving 0. The date as a number, 20240601,
        // isn't turned into text either.
        QTest::newRow("status fraction, expires_at number")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), 1.5}, {QStringLiteral("expires_at"), 20240601}}) << true
            << qint64(0) << std::optional<QString>();
        QTest::newRow("null values")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), QJsonValue::Null}, {QStringLiteral("expires_at"), QJsonValue::Null}})
            << true << qint64(0) << std::optional<QString>();
        // An empty array isn't taken for an empty object, which would have decoded.
        QTest::newRow("not an object") << QJsonValue(QJsonArray{}) << false << qint64(0) << std::optional<QString>();
        QTest::newRow("text") << QJsonValue(QStringLiteral("x")) << false << qint64(0) << std::optional<QString>();
    }

    void lenientSubscriptionStatus()
    {
        QFETCH(QJsonValue, json);
        QFETCH(bool, decodes);
        QFETCH(qint64, status);
        QFETCH(std::optional<QString>, expiresAt);
        const auto s = decode<SubscriptionStatus>(json);
        QCOMPARE(bool(s), decodes);
        if (s) {
            QCOMPARE(s->status, status);
            QCOMPARE(s->expiresAt, expiresAt);
        }
    }

    void lenientRenewResult_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<std::optional<QString>>("expiresAt");
        QTest::addColumn<bool>("replayed");
        QTest::newRow("empty") << QJsonObject{} << std::optional<QString>() << false;
        QTest::newRow("complete") << QJsonObject{{QStringLiteral("expires_at"), QStringLiteral("2024-07-01")}, {QStringLiteral("replayed"), true}}
                                  << std::optional<QString>(QStringLiteral("2024-07-01")) << true;
        // The unusable date must not drag the flag down with it: replayed stays true.
        QTest::newRow("expires_at number, replayed true")
            << QJsonObject{{QStringLiteral("expires_at"), 20240701}, {QStringLiteral("replayed"), true}} << std::optional<QString>() << true;
        // Only a JSON true sets the flag; the number 1 and the text "true" both leave it false
        // without failing the record.
        QTest::newRow("replayed as number") << QJsonObject{{QStringLiteral("replayed"), 1}} << std::optional<QString>() << false;
        QTest::newRow("replayed as text") << QJsonObject{{QStringLiteral("replayed"), QStringLiteral("true")}} << std::optional<QString>() << false;
    }

    void lenientRenewResult()
    {
        QFETCH(QJsonObject, json);
        QFETCH(std::optional<QString>, expiresAt);
        QFETCH(bool, replayed);
        const auto r = decode<RenewResult>(json);
        QVERIFY(r);
        QCOMPARE(r->expiresAt, expiresAt);
        QCOMPARE(r->replayed, replayed);
        // Leniency ends at the outer shape: a bare number is no renewal result.
        QVERIFY(!decode<RenewResult>(QJsonValue(3)));
    }

    // A time is accepted only as a date, T, time and a zone given as Z or an offset with a colon.
    // Anything else leaves the field empty without failing the row.
    void copyRowCreatedAt_data()
    {
        QTest::addColumn<QJsonValue>("createdAt");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        // 10:00 at +08:00 is 02:00 UTC, and the .250 is kept as 250 ms.
        QTest::newRow("milliseconds and +08:00")
            << QJsonValue(QStringLiteral("2024-05-01T10:00:00.250+08:00")) << std::optional<QDateTime>(utc(2024, 5, 1, 2, 0, 0, 250));
        QTest::newRow("no fraction, Z") << QJsonValue(QStringLiteral("2024-05-01T02:00:00Z")) << std::optional<QDateTime>(utc(2024, 5, 1, 2, 0, 0));
        // A negative offset is added to reach UTC: 02:00 + 5:30 = 07:30. QDateTime keeps
        // milliseconds, so .123456 ends as 123 ms.
        QTest::newRow("microseconds, negative offset")
            << QJsonValue(QStringLiteral("2024-05-01T02:00:00.123456-05:30")) << std::optional<QDateTime>(utc(2024, 5, 1, 7, 30, 0, 123));
        // The form with a space and no zone is refused here, though OverviewTaskRow takes it; see
        // taskRow().
        QTest::newRow("server form") << QJsonValue(QStringLiteral("2024-05-01 10:00:00")) << std::optional<QDateTime>();
        QTest::newRow("no zone") << QJsonValue(QStringLiteral("2024-05-01T10:00:00")) << std::optional<QDateTime>();
        // Guards against a pattern ending in $, which in Qt's regular expressions also matches
        // before a final line feed.
        QTest::newRow("trailing line feed") << QJsonValue(QStringLiteral("2024-05-01T02:00:00Z\n")) << std::optional<QDateTime>();
        QTest::newRow("offset without colon") << QJsonValue(QStringLiteral("2024-05-01T10:00:00+0800")) << std::optional<QDateTime>();
        QTest::newRow("space for T with zone") << QJsonValue(QStringLiteral("2024-05-01 10:00:00Z")) << std::optional<QDateTime>();
        // Has the right shape but names no real day, so checking the pattern alone isn't enough.
        QTest::newRow("impossible day") << QJsonValue(QStringLiteral("2024-02-30T10:00:00Z")) << std::optional<QDateTime>();
        // QTime ends at 23:59:59.999; hour 24 must not roll over into the next day.
        QTest::newRow("hour 24") << QJsonValue(QStringLiteral("2024-02-01T24:00:00Z")) << std::optional<QDateTime>();
        QTest::newRow("empty") << QJsonValue(QString()) << std::optional<QDateTime>();
        QTest::newRow("number") << QJsonValue(1714528800) << std::optional<QDateTime>();
        QTest::newRow("missing") << kRemove << std::optional<QDateTime>();
    }

    void copyRowCreatedAt()
    {
        QFETCH(QJsonValue, createdAt);
        QFETCH(std::optional<QDateTime>, expected);
        const QJsonObject row = withChange(QJsonObject{}, QStringLiteral("created_at"), createdAt);
        // The row always decodes, so the result is dereferenced directly. QDateTime compares
        // instants, so the decoder may keep an offset or convert to UTC and still match.
        QCOMPARE(decode<OverviewCopyRow>(row)->createdAt, expected);
        // Copy and bill rows have to follow the same rules for the time, so one table serves both.
        QCOMPARE(decode<OverviewBillRow>(row)->createdAt, expected);
    }

    // Being confirmed means that confirmed_at is a non-empty string. The text isn't parsed as a
    // time, and a boolean true doesn't count.
    void copyRowConfirmed_data()
    {
        QTest::addColumn<QJsonValue>("confirmedAt");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("text") << QJsonValue(QStringLiteral("2024-05-01T10:00:00Z")) << true;
        QTest::newRow("any non-empty text") << QJsonValue(QStringLiteral("x")) << true;
        QTest::newRow("empty text") << QJsonValue(QString()) << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("missing") << kRemove << false;
        QTest::newRow("true") << QJsonValue(true) << false;
    }

    void copyRowConfirmed()
    {
        QFETCH(QJsonValue, confirmedAt);
        QFETCH(bool, confirmed);
        QCOMPARE(decode<OverviewCopyRow>(withChange(QJsonObject{}, QStringLiteral("confirmed_at"), confirmedAt))->confirmed,
                 confirmed);
    }

    // Task rows take the other time form: "yyyy-MM-dd HH:mm:ss" without a zone, read as local
    // time. The first row has usable values throughout, the second has unusable ones.
    void taskRow()
    {
        const auto row = decode<OverviewTaskRow>(QJsonObject{{QStringLiteral("created_at"), QStringLiteral("2024-05-01 10:00:00")},
                                                             {QStringLiteral("tpa_id"), 3},
                                                             {QStringLiteral("status"), QStringLiteral("settled")},
                                                             {QStringLiteral("composite_url"), QStringLiteral("https://v.example/1.mp4")}});
        // QDateTime built without a zone is local time, so the check holds whatever zone the test
        // runs in.
        QCOMPARE(row->createdAt, std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(10, 0))));
        QCOMPARE(row->tpaId, quint64(3));
        QCOMPARE(row->status, QStringLiteral("settled"));
        QCOMPARE(row->compositeURL, QStringLiteral("https://v.example/1.mp4"));

        // The ISO form that copy rows need is the one refused here, so the two parsers can't be
        // swapped.
        const auto lenient = decode<OverviewTaskRow>(QJsonObject{{QStringLiteral("created_at"), QStringLiteral("2024-05-01T10:00:00Z")},
                                                                 {QStringLiteral("tpa_id"), -3},
                                                                 {QStringLiteral("status"), 5}});
        QVERIFY(!lenient->createdAt);
        // A negative id falls back to 0 here, where TPAccount would reject the record.
        QCOMPARE(lenient->tpaId, quint64(0));
        QCOMPARE(lenient->status, QString());
        QCOMPARE(lenient->compositeURL, QString());
        QCOMPARE(decode<OverviewTaskRow>(QJsonObject{})->tpaId, quint64(0));
    }

    // Tokens are the amount divided by 100 as whole numbers, rounded toward zero; an unusable
    // amount gives 0.
    void billRowTokens_data()
    {
        QTest::addColumn<QJsonValue>("amount");
        QTest::addColumn<qint64>("tokens");
        QTest::newRow("100") << QJsonValue(100) << qint64(1);
        QTest::newRow("250") << QJsonValue(250) << qint64(2);
        // 199 / 100 is 1: the rest is dropped, not rounded up to 2.
        QTest::newRow("199") << QJsonValue(199) << qint64(1);
        QTest::newRow("99") << QJsonValue(99) << qint64(0);
        QTest::newRow("-150") << QJsonValue(-150) << qint64(-1);
        // Rounding toward zero gives -1; rounding down would give -2. This row and -150 tell the
        // two apart.
        QTest::newRow("-199") << QJsonValue(-199) << qint64(-1);
        QTest::newRow("text") << QJsonValue(QStringLiteral("100")) << qint64(0);
        // A fraction is unusable as a whole, so the result is 0 and not the 1 that cutting 150.5
        // to 150 would give.
        QTest::newRow("fraction") << QJsonValue(150.5) << qint64(0);
        QTest::newRow("missing") << kRemove << qint64(0);
    }

    void billRowTokens()
    {
        QFETCH(QJsonValue, amount);
        QFETCH(qint64, tokens);
        // The order type stays valid in every row, which shows that a bad amount leaves the fields
        // beside it intact.
        const QJsonObject row = withChange(QJsonObject{{QStringLiteral("order_type"), 11}}, QStringLiteral("amount"), amount);
        const auto decoded = decode<OverviewBillRow>(row);
        QCOMPARE(decoded->tokens, tokens);
        QCOMPARE(decoded->orderType, qint64(11));
    }

    // Overview pages are strict about their frame and lenient about what is in it: the list must
    // be an array of objects, but an object with unusable fields still counts as a row.
    void overviewPagesNeedListOfObjects()
    {
        QVERIFY(!decode<OverviewCopyPage>(QJsonObject{}));
        // The first element is fine; the number after it fails the whole page.
        QVERIFY(!decode<OverviewTaskPage>(QJsonObject{{QStringLiteral("list"), QJsonArray{QJsonObject{}, 3}}}));
        QVERIFY(!decode<OverviewBillPage>(QJsonObject{{QStringLiteral("list"), QStringLiteral("x")}}));
        const auto page = decode<OverviewBillPage>(
            QJsonObject{{QStringLiteral("list"), QJsonArray{QJsonObject{}, QJsonObject{{QStringLiteral("amount"), QStringLiteral("x")}}}}});
        QVERIFY(page);
        // Neither the empty object nor the one with a text amount is dropped.
        QCOMPARE(page->list.size(), 2);
    }

    void expiryDays()
    {
        // 2024 is a leap year, so 29 February exists; the same day in 2023 is refused below and
        // not moved to 1 March.
        const auto day = expiryDayFormatter().parse(QStringLiteral("2024-02-29"));
        QVERIFY(day);
        QCOMPARE(day->date(), QDate(2024, 2, 29));
        // A bare day is read as its very start.
        QCOMPARE(day->time(), QTime(0, 0));
        QVERIFY(!expiryDayFormatter().parse(QStringLiteral("2023-02-29")));
        // Month and day need two digits, and the next line shows that a trailing space isn't
        // trimmed away.
        QVERIFY(!expiryDayFormatter().parse(QStringLiteral("2024-2-9")));
        QVERIFY(!expiryDayFormatter().parse(QStringLiteral("2024-02-09 ")));
        // Formatting drops the time: one minute before midnight still belongs to 5 January, and
        // the month and day are padded with zeros.
        QCOMPARE(expiryDayFormatter().format(QDateTime(QDate(2025, 1, 5), QTime(23, 59))), QStringLiteral("2025-01-05"));
    }
};

// The moc output is included below because a class with Q_OBJECT that is defined in a .cpp needs
// its meta-object code in the same translation unit.
TESSARAN_TEST_MAIN(TestAccountRecords)
#include "tst_accountrecords.moc"
