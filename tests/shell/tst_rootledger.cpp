#include "RootTestEnvironment.h"
#include "client/APIError.h"
#include "client/ChargeLedger.h"
#include "client/KeychainTokenStore.h"
#include "shell/AppState.h"
#include "shell/LedgerNotice.h"
#include "shell/RootView.h"
#include "shell/SignOut.h"
#include "shell/UserProfileService.h"
#include "shell/UserProfileStore.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "ui/NoticeBand.h"
#include "ui/LabelButton.h"

#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A profile service whose first `failures` reads fail (the network), then
// answer the name; it counts its reads.
class FlakyProfileService final : public UserProfileService
{
public:
    FlakyProfileService(int failures, QString name)
        : failures(failures)
        , name(std::move(name))
    {
    }

    QCoro::Task<UserProfile> fetchProfile(CancelToken cancel = CancelToken()) override
    {
        ++reads;
        const bool fail = failures-- > 0;
        co_await yieldToEventLoop();
        if (cancel.isCancelled())
            throw APIError::cancelled();
        if (fail)
            throw APIError::network(QStringLiteral("offline"));
        co_return UserProfile{name};
    }

    int failures;
    QString name;
    int reads = 0;
};

LedgerEntry entry(const QString &key)
{
    return LedgerEntry{QStringLiteral("video.create"), key, {}, QDateTime::currentDateTimeUtc(), {}};
}

} // namespace

// The signed-in window and the ledger of charged requests: the owner comes
// from the profile read (tried again while it fails) and goes at sign-out;
// what the ledger cannot keep is told once.
class TestRootLedger : public QObject
{
    Q_OBJECT

    FakeClock clock;
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<RootTestEnvironment>(&clock);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &clock);
        QTRY_VERIFY(appState->isReady());
    }

    void cleanup()
    {
        QVERIFY(Settle::waitForSpawnedTasks(10000));
        appState.reset();
        env.reset();
        KeychainTokenStore::clear();
    }

    // A failed profile read is tried again 5 s later, then 10 s: until it
    // lands the ledger has no owner (charged sends wait); the sign-out
    // lets the owner go.
    void theOwnerComesFromTheProfileRead()
    {
        auto service = std::make_shared<FlakyProfileService>(2, QStringLiteral(" 微澜传媒 "));
        RootDependencies deps = env->scriptedDependencies();
        deps.userProfileService = [service] { return service; };
        auto root = std::make_unique<RootView>(*appState, deps);
        QTRY_COMPARE(service->reads, 1);
        QVERIFY(Settle::drain());
        QVERIFY(!env->ledger.owner());
        QVERIFY(!env->ledger.isReady());
        clock.advance(4999);
        QCOMPARE(service->reads, 1);
        clock.advance(1);
        QTRY_COMPARE(service->reads, 2);
        QVERIFY(Settle::drain());
        clock.advance(9999);
        QCOMPARE(service->reads, 2);
        clock.advance(1);
        QTRY_COMPARE(env->ledger.owner(), ChargeLedger::ownerKeyOf(QStringLiteral("微澜传媒")));
        QVERIFY(env->ledger.isReady());
        QCOMPARE(service->reads, 3);

        signOut(*appState);
        QVERIFY(!env->ledger.owner());
        root.reset();
        // Nothing reads on after the period.
        clock.advance(10 * 60 * 1000);
        QVERIFY(Settle::drain());
        QCOMPARE(service->reads, 3);
    }

    // A window closed while it waits to read again reads no more.
    void destroyedWhileWaitingToReadAgain()
    {
        auto service = std::make_shared<FlakyProfileService>(100, QStringLiteral("微澜传媒"));
        RootDependencies deps = env->scriptedDependencies();
        deps.userProfileService = [service] { return service; };
        auto root = std::make_unique<RootView>(*appState, deps);
        QTRY_COMPARE(service->reads, 1);
        QVERIFY(Settle::drain());
        root.reset();
        clock.advance(5000);
        QVERIFY(Settle::drain());
        QCOMPARE(service->reads, 1);
        QVERIFY(!env->ledger.owner());
    }

    // Records that cannot reach the disk are told once for the stretch,
    // naming the full disk; the notice goes once writes succeed again.
    void aFullDiskIsToldOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        ChargeLedger ledger(path);
        ledger.setClock(&clock);
        awaitTask(ledger.loaded());
        awaitTask(ledger.record(entry(QStringLiteral("1"))));
        auto notice = std::make_unique<LedgerNotice>(ledger);
        notice->show();
        NoticeBand *band = notice->durabilityBand();
        QVERIFY(!band->isVisible());
        {
            FileSizeLimit full(rlim_t(QFileInfo(path).size()));
            awaitTask(ledger.record(entry(QStringLiteral("2"))));
        }
        QVERIFY(band->isVisible());
        QCOMPARE(band->text(), LedgerNotice::notDurableText(true));
        QVERIFY(band->text().startsWith(QStringLiteral("磁盘已满")));
        band->closeButton()->click();
        QVERIFY(!band->isVisible());
        // Still failing: a later window of the same stretch says nothing.
        notice.reset();
        LedgerNotice later(ledger);
        later.show();
        QVERIFY(!later.durabilityBand()->isVisible());
        // Written again: the stretch is over; the next one is told again.
        clock.advance(ChargeLedger::retryWriteMs);
        QTRY_VERIFY(ledger.isDurable());
        {
            FileSizeLimit full(rlim_t(QFileInfo(path).size()));
            awaitTask(ledger.record(entry(QStringLiteral("3"))));
        }
        QVERIFY(!ledger.isDurable());
        QVERIFY(later.durabilityBand()->isVisible());
        awaitTask(ledger.record(entry(QStringLiteral("4"))));
        clock.advance(ChargeLedger::retryWriteMs);
        QTRY_VERIFY(ledger.isDurable());
        QVERIFY(!later.durabilityBand()->isVisible());
    }

    // Entries let go at the bound are told in one notice naming how many.
    void droppedEntriesAreToldTogether()
    {
        ChargeLedger ledger(QString{});
        LedgerNotice notice(ledger);
        notice.show();
        for (int i = 0; i < ChargeLedger::maxEntries + 7; ++i)
            (void)ledger.record(entry(QString::number(i)));
        QVERIFY(!notice.droppedBand()->isVisible());
        QTRY_VERIFY(notice.droppedBand()->isVisible());
        QCOMPARE(notice.droppedBand()->text(), LedgerNotice::droppedText(7));
        QVERIFY(notice.droppedBand()->text().contains(QStringLiteral(" 7 ")));
        notice.droppedBand()->closeButton()->click();
        (void)ledger.record(entry(QStringLiteral("more")));
        QTRY_VERIFY(notice.droppedBand()->isVisible());
        QCOMPARE(notice.droppedBand()->text(), LedgerNotice::droppedText(1));
    }
};

TESSARAN_TEST_MAIN(TestRootLedger)

#include "tst_rootledger.moc"
