/*
 * Checks the scripted notification service by its answers: a fresh one holds seven items with ids
 * 7 down to 1, of which 7 and 6 are unread. Each test gets its own clock and service from init(),
 * so rows marked read in one do not carry over to the next. Item ages are computed from the fake
 * clock, and list calls return pages in the same falling order of ids.
 */
#include "scripted/MockAccountsSamples.h"
#include "scripted/MockNotificationService.h"
#include "support/FakeClock.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

namespace {

QList<quint64> idsOf(const QList<NotificationItem> &items)
{
    QList<quint64> ids;
    for (const NotificationItem &item : items)
        ids.append(item.id);
    return ids;
}

// The item must have a creation time. Division drops the seconds left over: 179 s count as 2
// minutes.
qint64 minutesOld(const NotificationItem &item, const QDateTime &now)
{
    return item.createdAt->secsTo(now) / 60;
}

} // namespace

// The scripted notification back-end.
class TestMockNotifications : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<MockNotificationService> service;

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<FakeClock>();
        clock->setNow(QDateTime(QDate(2024, 8, 12), QTime(10, 0), Qt::LocalTime));
        service = std::make_shared<MockNotificationService>(clock.get(), 0);
    }

    void cleanup()
    {
        // The service was given a bare pointer to the clock, so it goes first.
        service.reset();
        clock.reset();
    }

    void freshServiceHasTwoUnread()
    {
        QCOMPARE(await(service->unreadCount()), 2);
        const NotificationPage unread = await(service->list(1, 20, true));
        QCOMPARE(idsOf(unread.items), (QList<quint64>{7, 6}));
        QCOMPARE(unread.total, 2);
    }

    void paging_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::newRow("page 1 of 5") << 1 << 5 << QList<quint64>{7, 6, 5, 4, 3};
        QTest::newRow("page 2 of 5") << 2 << 5 << QList<quint64>{2, 1};
        QTest::newRow("page 3 of 5") << 3 << 5 << QList<quint64>{};
        // An index or size of 0 turns paging off and gives the whole list, where page 3 of 5 is
        // empty; the total stays 7 in either case.
        QTest::newRow("index 0") << 0 << 5 << QList<quint64>{7, 6, 5, 4, 3, 2, 1};
        QTest::newRow("size 0") << 1 << 0 << QList<quint64>{7, 6, 5, 4, 3, 2, 1};
    }

    void paging()
    {
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(QList<quint64>, ids);
        const NotificationPage page = await(service->list(index, size, false));
        QCOMPARE(idsOf(page.items), ids);
        QCOMPARE(page.total, 7);
    }

    void markRead()
    {
        auto answer = await(service->markRead(7));
        QCOMPARE(answer.affected, 1);
        QCOMPARE(answer.unread, 1);
        // Marking again, or an unknown id, is no failure: nothing is affected and the current
        // unread count still comes back.
        answer = await(service->markRead(7));
        QCOMPARE(answer.affected, 0);
        QCOMPARE(answer.unread, 1);
        answer = await(service->markRead(99));
        QCOMPARE(answer.affected, 0);
        QCOMPARE(answer.unread, 1);
    }

    void readAll()
    {
        auto answer = await(service->readAll());
        QCOMPARE(answer.affected, 2);
        QCOMPARE(answer.unread, 0);
        answer = await(service->readAll());
        QCOMPARE(answer.affected, 0);
        QCOMPARE(answer.unread, 0);
        const NotificationPage unread = await(service->list(1, 20, true));
        QVERIFY(unread.items.isEmpty());
        QCOMPARE(unread.total, 0);
    }

    void agesFollowTheClock()
    {
        QDateTime now(QDate(2024, 8, 12), QTime(8, 0), Qt::LocalTime);
        clock->setNow(now);
        QList<NotificationItem> items = service->allItems();
        // At 08:00 a fixed time of 09:12 would lie ahead, so the item is put 180 minutes back
        // instead. At 10:00 the same item is 48 minutes old, which is 09:12.
        QCOMPARE(minutesOld(items.at(2), now), 180); // id 5, before 09:12
        now = QDateTime(QDate(2024, 8, 12), QTime(10, 0), Qt::LocalTime);
        clock->setNow(now);
        items = service->allItems();
        QCOMPARE(minutesOld(items.at(0), now), 3);
        QCOMPARE(minutesOld(items.at(1), now), 26);
        QCOMPARE(minutesOld(items.at(2), now), 48);
        QCOMPARE(minutesOld(items.at(6), now), 1500); // id 1: yesterday 09:00
        QCOMPARE(items.at(6).createdAtRaw, QString());
    }

    void seedTexts()
    {
        const QList<NotificationItem> items = service->allItems();
        QCOMPARE(items.at(5).title, QStringLiteral("余额不足 · 成片已暂存"));
        QCOMPARE(items.at(6).body, QStringLiteral("「") + MockAccountsSamples::accountNickname(3)
                                         + QStringLiteral("」订阅已到期,续费后才能继续生成"));
        // Without this an empty nickname would pass the comparison above.
        QVERIFY(!MockAccountsSamples::accountNickname(3).isEmpty());
        QCOMPARE(items.at(6).link, std::optional<NotificationLink>(NotificationLink::Renew));
        QCOMPARE(items.at(6).refId, quint64(3));
    }

    void cancelledCallFails()
    {
        CancelToken token;
        // Cancelled before the call starts, so the failure cannot depend on timing.
        token.cancel();
        const auto error = expectThrowsAPIError(service->unreadCount(token));
        QVERIFY(error && error->isCancelled());
    }
};

TESSARAN_TEST_MAIN(TestMockNotifications)
#include "tst_mocknotifications.moc"
