/*
 * Checks one account's monthly figures (copy texts, videos, token consumption), both fetched page
 * by page through HTTPAccountsService from a loopback server and computed from ready rows by the
 * summarize functions. A fetch asks for 50 rows a page and ends cleanly at a short or empty page
 * or at a row older than the month. A fortieth full page or an overlong page ends it too, but
 * marks the result truncated and logs a line. Tests script their pages with enqueue() and
 * setDefaultResponse(), then compare totals, request counts and page numbers. init() and cleanup()
 * rebuild server and service around each test and swap the message handler that fills g_logLines.
 */
#include "accounts/HTTPAccountsService.h"
#include "accounts/MonthlyOverview.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QJsonArray>
#include <limits>
#include <QTest>
#include <QUrlQuery>

namespace {

const QString kCopyPath = QStringLiteral("/api/v1/oral/getOralTextList");
const QString kTaskPath = QStringLiteral("/api/v1/video/task/list");
const QString kBillPath = QStringLiteral("/api/v1/billrecord/list");

// The month of these tests: May 2024, local time (Asia/Shanghai in the test environment).
DateInterval may2024()
{
    // Any moment in May gives the same interval: start is 1 May 00:00, which belongs to the month,
    // and end is 1 June 00:00, which does not.
    return monthInterval(QDateTime(QDate(2024, 5, 20), QTime(12, 0)));
}

QString isoText(const QDateTime &moment)
{
    // UTC text with milliseconds: 10 May 09:00 at UTC+8 becomes 2024-05-10T01:00:00.000Z. Copy and
    // bill rows carry their times this way, video tasks use serverText().
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

QString serverText(const QDateTime &moment)
{
    // Local wall-clock text without a zone, so a task's time falls in the right month only if the
    // reader takes it as local time too.
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// count copy rows created inside May (or at the given moment).
QJsonArray copyRows(int count, std::optional<QDateTime> at = QDateTime(QDate(2024, 5, 10), QTime(9, 0)))
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        QJsonObject row;
        // With std::nullopt the row stays an empty object. Such rows still fill a page to 50 but
        // have no date that could place them in or before the month.
        if (at)
            row.insert(QStringLiteral("created_at"), isoText(*at));
        rows.append(row);
    }
    return rows;
}

TestServer::Response page(const QJsonArray &rows)
{
    return TestServer::envelope(QJsonObject{{QStringLiteral("list"), rows}});
}

int pageIndex(const TestServer::RecordedRequest &request)
{
    // Copy pages are asked for by POST with the index in the JSON body, bill and task pages with
    // the index in the query string. An absent index reads as 0, which no expected page number
    // equals, as they start at 1.
    if (request.method == "POST")
        return request.jsonBody().toObject().value(QStringLiteral("index")).toInt();
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(QStringLiteral("index")).toInt();
}

// Global because a Qt message handler is a plain function and can't capture the test object.
// init() empties it, so lines from one test don't reach the next.
QStringList g_logLines;

void captureLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Keeps only lines with this prefix, so a test can compare the whole list. Other messages are
    // dropped, not passed on to previousHandler, and won't show in the output while a test runs.
    if (message.startsWith(QStringLiteral("[s22 ")))
        g_logLines.append(message);
    Q_UNUSED(type)
}

} // namespace

class TestMonthlyOverview : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    // Built on api->client, so it has to be destroyed before api.
    std::unique_ptr<HTTPAccountsService> service;
    QtMessageHandler previousHandler = nullptr;

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>();
        service = std::make_unique<HTTPAccountsService>(api->client);
        g_logLines.clear();
        previousHandler = qInstallMessageHandler(captureLog);
    }

    void cleanup()
    {
        // The earlier handler goes back first, so messages logged while the service and server are
        // torn down reach it and not g_logLines.
        qInstallMessageHandler(previousHandler);
        service.reset();
        api.reset();
    }

    void monthIntervals_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::newRow("mid-month") << QDateTime(QDate(2024, 5, 20), QTime(12, 0)) << QDateTime(QDate(2024, 5, 1), QTime(0, 0))
                                   << QDateTime(QDate(2024, 6, 1), QTime(0, 0));
        QTest::newRow("first instant") << QDateTime(QDate(2024, 2, 1), QTime(0, 0)) << QDateTime(QDate(2024, 2, 1), QTime(0, 0))
                                       << QDateTime(QDate(2024, 3, 1), QTime(0, 0));
        // One millisecond before March, in a leap year: the interval must still be February, whose
        // end is the same instant that starts March.
        QTest::newRow("last instant") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999))
                                      << QDateTime(QDate(2024, 2, 1), QTime(0, 0)) << QDateTime(QDate(2024, 3, 1), QTime(0, 0));
        QTest::newRow("December") << QDateTime(QDate(2024, 12, 31), QTime(8, 0)) << QDateTime(QDate(2024, 12, 1), QTime(0, 0))
                                  << QDateTime(QDate(2025, 1, 1), QTime(0, 0));
        // 17:00 UTC on 30 April is already May only where local time is at least seven hours
        // ahead. This row therefore fails in an environment set to UTC, and shows that the month
        // follows local time, not the date as written.
        QTest::newRow("UTC moment, local month")
            << QDateTime(QDate(2024, 4, 30), QTime(17, 0), Qt::UTC) // 2024-05-01 01:00 in Shanghai
            << QDateTime(QDate(2024, 5, 1), QTime(0, 0)) << QDateTime(QDate(2024, 6, 1), QTime(0, 0));
    }

    void monthIntervals()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const DateInterval month = monthInterval(date);
        QCOMPARE(month.start, start);
        QCOMPARE(month.end, end);
        // Holds for the first instant too, which proves the start inclusive. The end being
        // exclusive is checked in summariesCountOnlyTheMonth().
        QVERIFY(month.contains(date));
    }

    void emptyFirstPage()
    {
        api->server.enqueue(kCopyPath, page({}));
        const AccountMonthlyCopy copy = await(service->fetchMonthlyCopy(7, may2024()));
        QCOMPARE(copy, AccountMonthlyCopy{});
        QCOMPARE(api->server.requestCount(), 1);
        const QJsonObject body = api->server.requests().first().jsonBody().toObject();
        // Compares the whole body, so an added or renamed field fails here, as does a tpa_id sent
        // as text instead of a number.
        QCOMPARE(body, (QJsonObject{{QStringLiteral("index"), 1}, {QStringLiteral("size"), 50}, {QStringLiteral("tpa_id"), 7}}));
    }

    void fullPageThenEmptyPage()
    {
        // Exactly 50 rows can't tell the client whether more follow, so it has to ask for page 2.
        // The empty answer then proves the end, and the total is exact.
        api->server.enqueue(kCopyPath, page(copyRows(50)));
        api->server.enqueue(kCopyPath, page({}));
        const AccountMonthlyCopy copy = await(service->fetchMonthlyCopy(7, may2024()));
        QCOMPARE(copy.total, qint64(50));
        QVERIFY(!copy.truncated);
        QCOMPARE(api->server.requestCount(), 2);
        QCOMPARE(pageIndex(api->server.requests().at(1)), 2);
    }

    void cancellingStopsThePaging()
    {
        // Full pages forever; the second one is held until the owner is gone.
        api->server.enqueue(kCopyPath, page(copyRows(50)));
        api->server.setDefaultResponse(page(copyRows(50)).asHeld());
        CancelToken cancel;
        auto fetch = service->fetchMonthlyCopy(7, may2024(), cancel);
        // Waits until page 2 has really been asked for; cancelling earlier could end the fetch
        // during page 1 and leave the request count at 1.
        QVERIFY(api->server.waitForHeld(1));
        cancel.cancel();
        const auto error = expectThrowsAPIError(std::move(fetch));
        QVERIFY(error && error->isCancelled());
        QCOMPARE(api->server.requestCount(), 2);
    }

    void shortPageStops()
    {
        api->server.enqueue(kCopyPath, page(copyRows(50)));
        api->server.enqueue(kCopyPath, page(copyRows(49)));
        // Would feed any third request with 50 more rows, so a client that pages on shows up both
        // in the count (3) and in the total, which should be 50 + 49 = 99.
        api->server.setDefaultResponse(page(copyRows(50)));
        const AccountMonthlyCopy copy = await(service->fetchMonthlyCopy(7, may2024()));
        QCOMPARE(copy.total, qint64(99));
        QCOMPARE(api->server.requestCount(), 2);
    }

    void olderRowStopsAtOnce()
    {
        QJsonArray rows = copyRows(2);
        // One second before the month starts. The page is filled up to 50 rows around it (2 + 1 +
        // 1 + 46), so its length gives no reason to stop and only this row can end the paging.
        rows.append(copyRows(1, QDateTime(QDate(2024, 4, 30), QTime(23, 59, 59))).first());
        rows.append(copyRows(47).first()); // after the older row: not gathered
        for (int i = 0; i < 46; ++i)
            rows.append(copyRows(1).first());
        QCOMPARE(rows.size(), 50);
        api->server.enqueue(kCopyPath, page(rows));
        api->server.setDefaultResponse(page(copyRows(50)));
        const AccountMonthlyCopy copy = await(service->fetchMonthlyCopy(7, may2024()));
        // The 47 May rows behind the older one are not counted: the first row before the month
        // ends the gathering at once, even within a page.
        QCOMPARE(copy.total, qint64(2));
        QVERIFY(!copy.truncated);
        QCOMPARE(api->server.requestCount(), 1);
    }

    void fortyPagesTruncate_data()
    {
        QTest::addColumn<bool>("withTimes");
        QTest::newRow("rows inside the month") << true;
        QTest::newRow("rows without creation time") << false;
    }

    void fortyPagesTruncate()
    {
        QFETCH(bool, withTimes);
        // The largest 64-bit unsigned id. The expected log line spells it out in full, which fails
        // if the id passes through a signed or floating type on its way there.
        const quint64 id = 18446744073709551615ULL;
        api->server.setDefaultResponse(withTimes ? page(copyRows(50)) : page(copyRows(50, std::nullopt)));
        const AccountMonthlyCopy copy = await(service->fetchMonthlyCopy(id, may2024()));
        QVERIFY(copy.truncated);
        // Undated rows count as fetched, since the log line says 2000 in both cases, but not as
        // rows of the month. So the total is 40 × 50 = 2000 with times and 0 without.
        QCOMPARE(copy.total, withTimes ? qint64(2000) : qint64(0));
        QCOMPARE(api->server.requestCount(), 40);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(pageIndex(api->server.requests().at(i)), i + 1);
        QCOMPARE(g_logLines,
                 QStringList{QStringLiteral("[s22 概览] 本月文案 分页截断:tpa_id=18446744073709551615 已拉 40 页(2000 行)仍未翻到本月边界,数字按下限显示")});
    }

    // Pages of 2,000 rows to a page of 50: the first page keeps its first 50
    // rows and ends the paging, its figures a lower bound.
    void pageLongerThanAskedIsCutAndTruncates()
    {
        // Taking all 2000 rows of one answer would get past the limit that 40 pages of 50 set. The
        // client keeps the first 50 and doesn't ask for page 2, as the log line's 1 page and 50
        // rows confirm.
        api->server.setDefaultResponse(page(copyRows(2000)));
        const AccountMonthlyCopy copy = await(service->fetchMonthlyCopy(7, may2024()));
        QVERIFY(copy.truncated);
        QCOMPARE(copy.total, qint64(50));
        QCOMPARE(api->server.requestCount(), 1);
        QCOMPARE(g_logLines,
                 QStringList{QStringLiteral("[s22 概览] 本月文案 分页截断:tpa_id=7 已拉 1 页(50 行)仍未翻到本月边界,数字按下限显示")});
    }

    void thirtyNinePagesDoNotTruncate()
    {
        int served = 0;
        api->server.setHandler([&served](const TestServer::RecordedRequest &) {
            ++served;
            // served is raised before this test, so answers 1 to 39 are full and the 40th is
            // empty. The fetch uses all 40 requests, yet the last page proves the end, so 39 × 50
            // = 1950 is exact and nothing is logged.
            return page(copyRows(served < 40 ? 50 : 0));
        });
        const AccountMonthlyCopy copy = await(service->fetchMonthlyCopy(7, may2024()));
        QVERIFY(!copy.truncated);
        QCOMPARE(copy.total, qint64(39 * 50));
        QCOMPARE(api->server.requestCount(), 40);
        QVERIFY(g_logLines.isEmpty());
    }

    // One failed page fails the whole fetch; the 50 rows already read are not returned as a
    // partial sum. The rows carry no amount or order type, and status 500 shows that they were
    // still accepted and page 2 was reached.
    void failingPageFailsTheFetch()
    {
        // A full first page of May rows, then a failing second page.
        api->server.enqueue(kBillPath, page(copyRows(50)));
        api->server.enqueue(kBillPath, TestServer::Response::make(500, "x"));
        const auto error = expectThrowsAPIError(service->fetchMonthlyConsume(7, may2024()));
        QVERIFY(error && error->isHttp());
        QCOMPARE(error->status(), 500);
    }

    void videoPagingWalksOtherAccounts()
    {
        // The endpoint isn't told which account is meant, so each row names its own and the client
        // does the filtering. A task counts as started by account and time alone, and as settled
        // only with the exact status "settled" and a non-empty URL.
        const auto task = [](quint64 tpaId, const QDateTime &at, const QString &status, const QString &url) {
            return QJsonObject{{QStringLiteral("tpa_id"), qint64(tpaId)},
                               {QStringLiteral("created_at"), serverText(at)},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("composite_url"), url}};
        };
        const QDateTime inMay(QDate(2024, 5, 15), QTime(10, 0));
        QJsonArray first;
        first.append(task(7, inMay, QStringLiteral("settled"), QStringLiteral("https://v.example/1.mp4")));
        first.append(task(7, inMay, QStringLiteral("settled"), QString()));          // started, not settled
        first.append(task(7, inMay, QStringLiteral("Settled"), QStringLiteral("https://v.example/2.mp4"))); // case differs
        first.append(task(8, inMay, QStringLiteral("settled"), QStringLiteral("https://v.example/3.mp4"))); // other account
        while (first.size() < 50)
            first.append(task(8, inMay, QStringLiteral("generating"), QString()));
        QJsonArray second;
        // The very first instant of May still counts. It is the fourth started and second settled
        // task, after three started and one settled on the first page.
        second.append(task(7, QDateTime(QDate(2024, 5, 1), QTime(0, 0)), QStringLiteral("settled"), QStringLiteral("https://v.example/4.mp4")));
        second.append(task(8, QDateTime(QDate(2024, 4, 30), QTime(23, 0)), QStringLiteral("settled"), QString())); // older, other account: stops
        // Inside May and of the right account, but placed behind an older row. If it were read,
        // the figures would be 5 and 3 instead of 4 and 2.
        second.append(task(7, inMay, QStringLiteral("settled"), QStringLiteral("https://v.example/5.mp4")));
        api->server.enqueue(kTaskPath, page(first));
        api->server.enqueue(kTaskPath, page(second));
        api->server.setDefaultResponse(page(first));

        const AccountMonthlyVideo video = await(service->fetchMonthlyVideo(7, may2024()));
        QCOMPARE(video.started, qint64(4));
        QCOMPARE(video.settled, qint64(2));
        QVERIFY(!video.truncated);
        QCOMPARE(api->server.requestCount(), 2);
        const QUrlQuery query(QString::fromLatin1(api->server.requests().at(1).rawQuery));
        QCOMPARE(query.queryItems(), (QList<std::pair<QString, QString>>{{QStringLiteral("index"), QStringLiteral("2")},
                                                                        {QStringLiteral("size"), QStringLiteral("50")}}));
        // Since the request covers all accounts, an older row of a different account is as good a
        // sign of the month's edge as one of its own.
        QVERIFY(!query.hasQueryItem(QStringLiteral("tpa_id")));
    }

    void consumeFromBills()
    {
        const auto bill = [](const QDateTime &at, qint64 amount, int orderType) {
            return QJsonObject{{QStringLiteral("created_at"), isoText(at)},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("order_type"), orderType}};
        };
        const QDateTime inMay(QDate(2024, 5, 15), QTime(10, 0));
        // Amounts arrive in hundredths of a token: 3000 is 30 and 58000 is 580. The April bill of
        // 99900 comes last and must neither count nor lead to a second request.
        api->server.enqueue(kBillPath, page(QJsonArray{bill(inMay, 3000, 11), bill(inMay, 58000, 1), bill(inMay, 2000, 99),
                                                   bill(inMay, 500, 13), bill(inMay, 1000, 14),
                                                   bill(QDateTime(QDate(2024, 4, 2), QTime(1, 0)), 99900, 10)}));
        const AccountMonthlyConsume consume = await(service->fetchMonthlyConsume(18, may2024()));
        // Types 11 and 1 add 30 and 580, type 13 takes 5 off, giving 605. Types 99 and 14 leave
        // the net figure alone and are summed separately as refunds, 20 + 10.
        QCOMPARE(consume.netTokens, qint64(30 + 580 - 5));
        QCOMPARE(consume.regenTokens, qint64(30));
        QCOMPARE(consume.failureRefundTokens, qint64(20 + 10));
        QVERIFY(!consume.truncated);
        const QUrlQuery query(QString::fromLatin1(api->server.requests().first().rawQuery));
        QCOMPARE(query.queryItemValue(QStringLiteral("index")), QStringLiteral("1"));
        QCOMPARE(query.queryItemValue(QStringLiteral("size")), QStringLiteral("50"));
        QCOMPARE(query.queryItemValue(QStringLiteral("type")), QStringLiteral("2"));
        QCOMPARE(query.queryItemValue(QStringLiteral("tpa_id")), QStringLiteral("18"));
    }

    void consumeSumsThatOverflowFailToDecode()
    {
        // 101 rows of the largest amount the endpoint can send, as order
        // types that land in each sum.
        const DateInterval month = may2024();
        // Wire amounts are divided by 100, hence this bound. A hundred such rows come to 7 below
        // the 64-bit maximum, and the 101st goes over it.
        const qint64 most = std::numeric_limits<qint64>::max() / 100;
        for (const qint64 orderType : {qint64(10), qint64(11), qint64(1), qint64(99)}) {
            QList<OverviewBillRow> rows;
            for (int i = 0; i < 101; ++i)
                rows.append(OverviewBillRow{month.start.addDays(1), most, orderType});
            std::optional<APIError> error;
            try {
                (void)summarizeMonthlyConsume(rows, month, false);
            } catch (const APIError &e) {
                error = e;
            }
            QVERIFY(error);
            QVERIFY(error->isDecode());
        }
        // Consumption and subscriptions that fit alone but not together.
        const QList<OverviewBillRow> halves{OverviewBillRow{month.start, std::numeric_limits<qint64>::max(), 10},
                                            OverviewBillRow{month.start, 1, 1}};
        bool threw = false;
        try {
            (void)summarizeMonthlyConsume(halves, month, false);
        } catch (const APIError &e) {
            threw = e.isDecode();
        }
        QVERIFY(threw);
    }

    void summariesCountOnlyTheMonth()
    {
        const DateInterval month = may2024();
        OverviewCopyRow atStart{month.start, true};
        OverviewCopyRow atEnd{month.end, true};
        OverviewCopyRow noTime{std::nullopt, true};
        OverviewCopyRow inside{month.start.addDays(3), false};
        // Only atStart and inside count, giving a total of 2, with the flag set on one of them.
        // atEnd belongs to June and noTime to no month. The truncated argument comes back
        // unchanged.
        const AccountMonthlyCopy copy = summarizeMonthlyCopy({atStart, atEnd, noTime, inside}, month, true);
        QCOMPARE(copy, (AccountMonthlyCopy{2, 1, true}));

        OverviewBillRow regen{month.start.addDays(1), 30, 11};
        OverviewBillRow subscription{month.start.addDays(1), 580, 1};
        OverviewBillRow refund{month.start.addDays(2), 20, 99};
        OverviewBillRow settlement{month.start.addDays(2), 100, 98};
        OverviewBillRow outside{month.end, 1000, 10};
        const AccountMonthlyConsume consume = summarizeMonthlyConsume({regen, subscription, refund, settlement, outside}, month, false);
        // Rows at this level already hold whole tokens. Regeneration counts twice, in the net sum
        // and in its own, so 30 + 580 − 100 = 510 and 30. The refund of 20 stays out of the net,
        // and the bill at month.end is left out.
        QCOMPARE(consume, (AccountMonthlyConsume{610 - 100, 30, 20, false}));

        // Order types are 64-bit: 2^32 + 99 is plain consumption, not a refund.
        OverviewBillRow wide{month.start.addDays(1), 7, (qint64(1) << 32) + 99};
        // Cut to 32 bits the type would read 99, and the 7 tokens would move from consumption to
        // refunds.
        QCOMPARE(summarizeMonthlyConsume({wide}, month, false), (AccountMonthlyConsume{7, 0, 0, false}));

        OverviewTaskRow mine{month.start, 3, QStringLiteral("settled"), QStringLiteral("https://v.example/a.mp4")};
        // A task with account 0 is not taken as belonging to the account asked for, so only the
        // other row counts.
        OverviewTaskRow noAccount{month.start, 0, QStringLiteral("settled"), QStringLiteral("https://v.example/a.mp4")};
        QCOMPARE(summarizeMonthlyVideo({mine, noAccount}, 3, month, false), (AccountMonthlyVideo{1, 1, false}));
    }
};

TESSARAN_TEST_MAIN(TestMonthlyOverview)
#include "tst_monthlyoverview.moc"
