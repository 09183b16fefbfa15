/*
 * Drives the error reporter with a fake clock and a sender that only collects what it is given. A
 * recorded failure has to pass the path and rate rules, then waits in pending until the flush
 * delay has run on the fake clock, and reaches uploads as a JSON array. Event times are passed in
 * by the tests, apart from that clock, so the rate limit can be tested without starting an upload.
 */
#include "client/ClientErrorReporter.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

class TestErrorReporter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<ClientErrorReporter> reporter;
    QList<QJsonArray> uploads;
    QDateTime base;

    void makeReporter(bool scripted = false)
    {
        clock = std::make_unique<FakeClock>();
        clock->setNow(QDateTime(QDate(2025, 3, 1), QTime(8, 0, 0), Qt::UTC));
        base = clock->now();
        reporter = std::make_unique<ClientErrorReporter>(clock.get(), scripted);
        reporter->setVersion(QStringLiteral("1.2.3"));
        uploads.clear();
        // Runs to its end without suspending, so an upload is finished once the sender returns;
        // each entry of uploads is one call.
        reporter->setSender([this](QJsonArray events) -> QCoro::Task<void> {
            uploads.append(events);
            co_return;
        });
    }

private Q_SLOTS:
    void init() { makeReporter(); }
    void cleanup()
    {
        // The reporter was given a bare pointer to the clock, so it has to go first.
        reporter.reset();
        clock.reset();
    }

    void admitsTenPerMinute()
    {
        for (int i = 0; i < 11; ++i)
            reporter->record(QStringLiteral("api/v1/a"), 500, QStringLiteral("HTTP 非 200"), base.addSecs(i));
        // The eleventh, at 10 s, was refused. Refused events do not count towards the window: at
        // 60 s only the nine from 1 s to 9 s remain in it, so one more fits, although 10 s and 59
        // s were tried too.
        QCOMPARE(reporter->pending().size(), 10);
        // 59 s after the first admitted one: still inside the window.
        reporter->record(QStringLiteral("api/v1/a"), 500, QStringLiteral("x"), base.addSecs(59));
        QCOMPARE(reporter->pending().size(), 10);
        // 60 s after the first: the first has left the window.
        reporter->record(QStringLiteral("api/v1/a"), 500, QStringLiteral("x"), base.addSecs(60));
        QCOMPARE(reporter->pending().size(), 11);
    }

    void ignoresItsOwnPath()
    {
        reporter->record(QStringLiteral("api/v1/client/errlog"), -1, QStringLiteral("x"), base);
        reporter->record(QStringLiteral("/api/v1/client/errlog"), -1, QStringLiteral("x"), base);
        QVERIFY(reporter->pending().isEmpty());
        QVERIFY(!reporter->isFlushing());
        // Ten more still fit, so the two ignored events used up none of the minute's allowance.
        for (int i = 0; i < 10; ++i)
            reporter->record(QStringLiteral("api/v1/a"), -1, QStringLiteral("x"), base);
        QCOMPARE(reporter->pending().size(), 10);
    }

    void batchesAfterFiveSeconds()
    {
        reporter->record(QStringLiteral("/api/v1/a"), -1, QStringLiteral("连接失败"), base);
        clock->advance(1000);
        reporter->record(QStringLiteral("api/v1/b"), 502, QStringLiteral("HTTP 非 200"), base.addSecs(1));
        clock->advance(1000);
        reporter->record(QStringLiteral("api/v1/c"), -2, QStringLiteral("响应解码失败 bytes=0"), base.addSecs(2));
        // This brings the clock to 4999 ms after the first record. Later records join the waiting
        // batch without restarting the delay; otherwise the last one, made at 2000 ms, would push
        // the upload to 7000 ms.
        clock->advance(2999);
        QVERIFY(uploads.isEmpty());
        clock->advance(1);
        QCOMPARE(uploads.size(), 1);
        const QJsonArray events = uploads.at(0);
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(0).toObject(), (QJsonObject{{"ts", "2025-03-01T08:00:00Z"},
                                                       {"path", "/api/v1/a"},
                                                       {"code", -1},
                                                       {"msg", QStringLiteral("连接失败")},
                                                       {"ver", "1.2.3"}}));
        QCOMPARE(events.at(1).toObject().value("path").toString(), QStringLiteral("/api/v1/b"));
        QCOMPARE(events.at(2).toObject().value("code").toInt(), -2);
        QVERIFY(reporter->pending().isEmpty());
        QVERIFY(!reporter->isFlushing());
        // Nothing comes back after the upload.
        clock->advance(60000);
        QCOMPARE(uploads.size(), 1);
    }

    void timestampsAreWholeSecondsInUTC()
    {
        // 23:30:15.987 at eight hours ahead is 15:30:15 in UTC; the fraction is dropped, as
        // rounding would give 16 seconds.
        const QDateTime local(QDate(2025, 3, 1), QTime(23, 30, 15, 987), QTimeZone(8 * 3600));
        QCOMPARE(ClientErrorReporter::Event({local, QStringLiteral("p"), 1, QString()}).payload(QStringLiteral("v")).value("ts").toString(),
                 QStringLiteral("2025-03-01T15:30:15Z"));
    }

    void cutsMessagesToTwoHundredCharacters()
    {
        const QString chinese = QString(250, QChar(0x4E2D));
        // One family emoji is three emoji and two joiners, 8 UTF-16 units seen as one character.
        // The cut has to count whole characters: 200 of them are 1600 units, while a cut at 200
        // units would keep only 25.
        const QString emoji = QString::fromUtf8("👩‍👩‍👧").repeated(201);
        const auto cut = [](const QString &msg) {
            return ClientErrorReporter::Event({QDateTime::currentDateTimeUtc(), QStringLiteral("p"), -1, msg})
                .payload(QStringLiteral("v"))
                .value("msg")
                .toString();
        };
        QCOMPARE(cut(chinese), QString(200, QChar(0x4E2D)));
        QCOMPARE(cut(emoji), QString::fromUtf8("👩‍👩‍👧").repeated(200));
        QCOMPARE(cut(QStringLiteral("short")), QStringLiteral("short"));
    }

    void uploadsAtMostFiftyAtOnce()
    {
        // Times seven seconds apart keep each minute under the limit.
        for (int i = 0; i < 60; ++i)
            reporter->record(QStringLiteral("api/v1/a"), -1, QString::number(i), base.addSecs(i * 7));
        QCOMPARE(reporter->pending().size(), 60);
        clock->advance(5000);
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.at(0).size(), 50);
        QCOMPARE(uploads.at(0).at(0).toObject().value("msg").toString(), QStringLiteral("0"));
        QCOMPARE(reporter->pending().size(), 10);
        QVERIFY(reporter->isFlushing());
        // The ten left over wait a full delay of their own, so they go out at 10000 ms in total.
        clock->advance(4999);
        QCOMPARE(uploads.size(), 1);
        clock->advance(1);
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.at(1).size(), 10);
        QCOMPARE(uploads.at(1).at(0).toObject().value("msg").toString(), QStringLiteral("50"));
    }

    void scriptedModeRecordsNothing()
    {
        makeReporter(true);
        reporter->record(QStringLiteral("api/v1/a"), -1, QStringLiteral("x"), base);
        QVERIFY(reporter->pending().isEmpty());
        clock->advance(10000);
        QVERIFY(uploads.isEmpty());
    }

    void destroyedWhileWaitingUploadsNothing()
    {
        reporter->record(QStringLiteral("api/v1/a"), -1, QStringLiteral("x"), base);
        reporter.reset();
        // Lets the waiting flush wake and end. The clock outlives the reporter, so a timer left
        // behind would fire in the advance that follows.
        QCoreApplication::processEvents();
        clock->advance(10000);
        QVERIFY(uploads.isEmpty());
    }
};

TESSARAN_TEST_MAIN(TestErrorReporter)
#include "tst_errorreporter.moc"
