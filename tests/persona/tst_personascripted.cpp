/*
 * Drives the persona and preferences sheets through real clicks against in-memory services, from
 * opening to self-deletion. A helper builds a loaded account store over the mock service; a test
 * then presents a sheet, waits for its body's model to load, clicks, and checks the model, the
 * store or the spend centre. One test skips the widgets and calls the service directly to pin down
 * how lost answers behave. The spend centre is shared by the whole class, so spends are measured
 * against a starting revision and not against zero.
 */
#include "accounts/AccountsStore.h"
#include "ui/LabelButton.h"
#include "credits/BalanceCenter.h"
#include "persona/PersonaBodyModel.h"
#include "persona/PersonaSheet.h"
#include "persona/PrefsBodyModel.h"
#include "persona/PrefsSheet.h"
#include "scripted/MockAccountsSamples.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockVideoService.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "client/APIError.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

// The sheets as the accounts screens open them, over the scripted back-end.
class TestPersonaScripted : public QObject
{
    Q_OBJECT

private:
    // The sheets' charged calls record here: a centre of this test's own.
    BalanceCenter center{&Clock::system()};

    // Waits for the load before returning, so callers can read accounts() at once. The retry and
    // refunded switches add the failed bench rows that benchFixtures looks up; free removes the
    // price from charged actions.
    std::unique_ptr<AccountsStore> makeStore(bool free, bool retry, bool refunded)
    {
        MockAccountsService::Options options;
        options.clock = &Clock::system();
        options.benchFree = free;
        options.benchRetry = retry;
        options.benchRefunded = refunded;
        auto store = std::make_unique<AccountsStore>(MockAccountsService::create(options), &Clock::system(), QStringList{});
        awaitTask(store->load());
        return store;
    }

private Q_SLOTS:
    void benchFixtures_data()
    {
        QTest::addColumn<bool>("free");
        // Only the refunded row's price depends on the free switch, so it is the one price kept as
        // a column.
        QTest::addColumn<QString>("refundedPrice");
        QTest::newRow("priced") << false << QStringLiteral("200 词元");
        QTest::newRow("free") << true << QStringLiteral("免费");
    }

    void benchFixtures()
    {
        QFETCH(bool, free);
        QFETCH(QString, refundedPrice);
        auto store = makeStore(free, true, true);
        QVERIFY(!store->accounts().isEmpty());
        QWidget host;
        // The centre outlives each data row, so an earlier charged run may already have raised the
        // revision.
        const int revision = center.spendRevision();
        // The sheet deletes itself after closing; the QPointer turns null then, which is how the
        // tests detect the end without touching a dead object.
        QPointer<QDialog> sheet = presentPersonaSheet(&host, store.get(), store->accounts().first(), center, &Clock::system(),
                                                      false);
        QVERIFY(sheet);
        auto *body = sheet->findChild<PersonaBody *>();
        // The bench rows arrive asynchronously. Once this button exists the list is built, so the
        // lookups after it need no retry.
        QTRY_VERIFY(body->findChild<LabelButton *>(QStringLiteral("persona.source.9905.retry")));
        // Bench 9904 failed without a refund, so its price text is the same in both data rows,
        // while 9905 follows the free switch.
        QCOMPARE(body->findChild<QLabel *>(QStringLiteral("persona.source.9904.price"))->text(), QStringLiteral("不重复扣费"));
        QVERIFY(body->findChild<QWidget *>(QStringLiteral("persona.source.9904.failpill")));
        QCOMPARE(body->findChild<QLabel *>(QStringLiteral("persona.source.9905.price"))->text(), refundedPrice);
        QCOMPARE(body->model()->benchFree(), free);

        // A charged re-run writes its note, also when the sheet closes meanwhile.
        QTest::mouseClick(body->findChild<LabelButton *>(QStringLiteral("persona.source.9905.retry")), Qt::LeftButton);
        // The id is set within the click, which proves that the re-run is under way before the
        // sheet is rejected.
        QVERIFY(body->model()->retryingBenchId().has_value());
        sheet->reject();
        QTRY_VERIFY(sheet.isNull());
        if (!free) {
            QTRY_COMPARE(center.spendRevision(), revision + 1);
            QVERIFY(center.lastSpendReason().endsWith(QStringLiteral(" · bench 9905)")));
        }
        // The re-run is over: nothing runs that could record a spend.
        QVERIFY(Settle::waitForSpawnedTasks());
        // Compared again after all tasks ended, because the wait above would miss a second or late
        // spend. A charged run must end at revision + 1, a free one at the unchanged revision.
        QCOMPARE(center.spendRevision(), revision + (free ? 0 : 1));
    }

    // Under the lost-answers switch the 1st, 4th, 7th … attach and charged
    // re-analysis lose their answer as a dropped connection does, the 1st
    // without attaching, the 4th after; a free re-analysis is not counted.
    void lostAnswersUnderTheSwitch()
    {
        MockAccountsService::Options options = MockAccountsService::Options::on(&Clock::system());
        options.benchRetry = true;
        options.benchRefunded = true;
        options.lostAnswers = true;
        const auto service = MockAccountsService::create(options);
        const quint64 tpa = 1;
        // Asks the service for the list afresh, so it tells whether an attach took effect even
        // when its answer was lost.
        const auto listed = [&](const QString &userId) {
            const auto page = awaitTask(service->listPersonaBenchmarks(tpa));
            return std::any_of(page.list.cbegin(), page.list.cend(),
                               [&](const BenchAccount &row) { return row.secUserId == userId; });
        };
        const auto attach = [&](const QString &userId) {
            SearchedUser user;
            user.userId = userId;
            user.uniqueId = userId;
            user.nickName = userId;
            // A lost answer reaches the caller as an APIError and becomes false. That alone does
            // not say whether the user was attached; listed() decides it.
            try {
                awaitTask(service->addBenchmarkUser(tpa, user));
                return true;
            } catch (const APIError &error) {
                if (!error.isNetwork())
                    qWarning("not a dropped connection");
                return false;
            }
        };
        // Call 1 fails and leaves no row, calls 2 and 3 answer, call 4 fails yet leaves its row,
        // call 5 answers again. The cases depend on this order, so an added attach would shift
        // them.
        QVERIFY(!attach(QStringLiteral("a1")));
        QVERIFY(!listed(QStringLiteral("a1")));
        QVERIFY(attach(QStringLiteral("a2")));
        QVERIFY(attach(QStringLiteral("a3")));
        QVERIFY(!attach(QStringLiteral("a4")));
        QVERIFY(listed(QStringLiteral("a4")));
        QVERIFY(attach(QStringLiteral("a5")));

        // The free re-analysis answers; the charged one loses its answer
        // without running.
        awaitTask(service->addBenchmark(tpa, MockAccountsSamples::retryFixtureId));
        bool lost = false;
        try {
            awaitTask(service->addBenchmark(tpa, MockAccountsSamples::refundedFixtureId));
        } catch (const APIError &error) {
            lost = error.isNetwork();
        }
        QVERIFY(lost);
        const auto page = awaitTask(service->listPersonaBenchmarks(tpa));
        // The stored states confirm which call ran: the refunded bench is still failed (3), while
        // the free retry moved its bench to running (1).
        for (const BenchAccount &row : page.list) {
            if (row.id == MockAccountsSamples::refundedFixtureId)
                QCOMPARE(row.benchStatus, std::optional<qint64>(3));
            if (row.id == MockAccountsSamples::retryFixtureId)
                QCOMPARE(row.benchStatus, std::optional<qint64>(1));
        }
    }

    void saveClosesAndReports()
    {
        auto store = makeStore(false, false, false);
        QWidget host;
        int saved = 0;
        QPointer<QDialog> sheet = presentPersonaSheet(&host, store.get(), store->accounts().first(), center, &Clock::system(),
                                                      false, [&saved] { ++saved; });
        auto *body = sheet->findChild<PersonaBody *>();
        QTRY_VERIFY(!body->model()->benches().isEmpty());
        // The clicks follow a user's path: choose mode 1, choose a source for it, then save. The
        // source button's name is built from the first loaded bench, hence the wait for a
        // non-empty list.
        QTest::mouseClick(body->findChild<QAbstractButton *>(QStringLiteral("persona.option.1")), Qt::LeftButton);
        QTest::mouseClick(body->findChild<QPushButton *>(QStringLiteral("persona.source.") + QString::number(body->model()->benches().first().id)),
                          Qt::LeftButton);
        QTest::mouseClick(body->findChild<LabelButton *>(QStringLiteral("persona.save")), Qt::LeftButton);
        QTRY_COMPARE(saved, 1);
        QTRY_VERIFY(sheet.isNull());
        // Read from the store and not from the sheet, which is gone by now; the save must have
        // reached the shared account record.
        QCOMPARE(store->accounts().first().personaMode, std::optional<qint64>(1));
    }

    void prefsSheetOverScriptedVideo()
    {
        auto store = makeStore(false, false, false);
        QWidget host;
        int saved = 0;
        QPointer<QDialog> sheet = presentPrefsSheet(&host, store->accounts().first(),
                                                    MaterialPickerContext{MockVideoService::create(MockVideoService::Options::on(&Clock::system())), {}, {}, {}, false},
                                                    center, &Clock::system(), QStringLiteral("提示"),
                                                    [&saved] { ++saved; });
        auto *body = sheet->findChild<PrefsBody *>();
        // A save needs a row and a finished load; clicking earlier could end in an error line
        // instead of a save, and the sheet would stay open.
        QTRY_VERIFY(body->model()->row().has_value() && !body->model()->store()->loading());
        QTest::mouseClick(body->findChild<LabelButton *>(QStringLiteral("prefs.sheet.save")), Qt::LeftButton);
        QTRY_COMPARE(saved, 1);
        QTRY_VERIFY(sheet.isNull());
    }
};

TESSARAN_TEST_MAIN(TestPersonaScripted)
#include "tst_personascripted.moc"
