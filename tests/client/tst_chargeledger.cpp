#include "client/APIError.h"
#include "client/ChargeLedger.h"
#include "client/EvidencePacer.h"
#include "client/SessionPeriod.h"
#include "support/FakeClock.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// A row of the failure table standing for a request that was made.
constexpr int kMade = 1 << 20;

LedgerEntry entry(const QString &kind, const QString &key, int n = 0)
{
    return LedgerEntry{kind, key, QJsonObject{{QStringLiteral("n"), n}}, QDateTime::currentDateTimeUtc(), {}};
}

std::unique_ptr<ChargeLedger> openLedger(const QString &path)
{
    auto ledger = std::make_unique<ChargeLedger>(path);
    awaitTask(ledger->loaded());
    return ledger;
}

QCoro::Task<void> sleepLong(CancelToken token, Clock *clock)
{
    co_await sleepFor(3600000, token, clock);
}

int lineCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(file.readAll().count('\n'));
}

} // namespace

class TestChargeLedger : public QObject
{
    Q_OBJECT

    struct Reads
    {
        QList<qint64> at;
        QList<QStringList> keys;
    };

private Q_SLOTS:
    // What a period leaves (a request on the wire, one lost, one settled) is
    // what the next process reads: nothing on the wire is forgotten.
    void keptAcrossProcesses()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ledger/charged.jsonl"));
        {
            auto ledger = openLedger(path);
            awaitTask(ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("7"), 1)));
            awaitTask(ledger->record(entry(QStringLiteral("board.rerun"), QStringLiteral("t1"), 2)));
            awaitTask(ledger->record(entry(QStringLiteral("board.rerun"), QStringLiteral("t2"), 3)));
            ledger->markLost(QStringLiteral("board.rerun"), QStringLiteral("t1"));
            ledger->settle(QStringLiteral("board.rerun"), QStringLiteral("t2"));
            QVERIFY(ledger->isOnWire(QStringLiteral("copy.start"), QStringLiteral("7")));
            QVERIFY(ledger->isLost(QStringLiteral("board.rerun"), QStringLiteral("t1")));
            awaitTask(ledger->flushed());
            // A crash: nothing more is written.
        }
        auto next = openLedger(path);
        QCOMPARE(next->size(), 2);
        QVERIFY(next->isLost(QStringLiteral("copy.start"), QStringLiteral("7")));
        QVERIFY(next->isLost(QStringLiteral("board.rerun"), QStringLiteral("t1")));
        QVERIFY(!next->contains(QStringLiteral("board.rerun"), QStringLiteral("t2")));
        const auto start = next->find(QStringLiteral("copy.start"), QStringLiteral("7"));
        QVERIFY(start);
        QCOMPARE(start->data.value(QStringLiteral("n")).toInt(), 1);
        QVERIFY(start->lostAt.isValid());
    }

    // A request on the wire when its period ended (a sign-out) is lost in
    // the next period of the same process.
    void onTheWireAtSignOutIsLost()
    {
        ChargeLedger ledger(QString{});
        awaitTask(ledger.record(entry(QStringLiteral("accounts.add"), QStringLiteral("u1"))));
        QVERIFY(ledger.isOnWire(QStringLiteral("accounts.add"), QStringLiteral("u1")));
        SessionPeriod::advance();
        QVERIFY(!ledger.isOnWire(QStringLiteral("accounts.add"), QStringLiteral("u1")));
        QVERIFY(ledger.isLost(QStringLiteral("accounts.add"), QStringLiteral("u1")));
    }

    // A torn last line (a crash in the middle of a write) and lines that do
    // not read are skipped; what reads is kept.
    void unreadableLinesAreSkipped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        {
            auto ledger = openLedger(path);
            awaitTask(ledger->record(entry(QStringLiteral("review.refine"), QStringLiteral("11"))));
            awaitTask(ledger->record(entry(QStringLiteral("review.refine"), QStringLiteral("12"))));
            awaitTask(ledger->flushed());
        }
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("not json\n{\"op\":\"del\",\"kind\":\"review.refine\"}\n{\"op\":\"put\",\"kind\":\"review.re");
        }
        auto next = openLedger(path);
        QCOMPARE(next->size(), 2);
        // The next write starts on a line of its own.
        awaitTask(next->record(entry(QStringLiteral("review.refine"), QStringLiteral("13"))));
        next->settle(QStringLiteral("review.refine"), QStringLiteral("11"));
        awaitTask(next->flushed());
        auto third = openLedger(path);
        QCOMPARE(third->size(), 2);
        QVERIFY(third->contains(QStringLiteral("review.refine"), QStringLiteral("13")));
        QVERIFY(!third->contains(QStringLiteral("review.refine"), QStringLiteral("11")));
    }

    // Changes made before the file is read win over it.
    void changesBeforeTheReadWin()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        {
            auto ledger = openLedger(path);
            awaitTask(ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("1"), 1)));
            awaitTask(ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("2"), 1)));
            awaitTask(ledger->flushed());
        }
        ChargeLedger ledger(path);
        QVERIFY(!ledger.isLoaded());
        ledger.settle(QStringLiteral("copy.start"), QStringLiteral("1"));
        auto writing = ledger.record(entry(QStringLiteral("copy.start"), QStringLiteral("2"), 2));
        awaitTask(ledger.loaded());
        awaitTask(std::move(writing));
        QVERIFY(!ledger.contains(QStringLiteral("copy.start"), QStringLiteral("1")));
        QCOMPARE(ledger.find(QStringLiteral("copy.start"), QStringLiteral("2"))->data.value(QStringLiteral("n")).toInt(), 2);
        QVERIFY(ledger.isOnWire(QStringLiteral("copy.start"), QStringLiteral("2")));
    }

    // Past its bound the oldest entry goes and the ledger says which.
    void pastTheBoundTheOldestGoes()
    {
        ChargeLedger ledger(QString{});
        QSignalSpy dropped(&ledger, &ChargeLedger::entryDropped);
        // In memory, a record is written as it is made.
        for (int i = 0; i < ChargeLedger::maxEntries; ++i)
            (void)ledger.record(entry(QStringLiteral("video.create"), QString::number(i)));
        QCOMPARE(dropped.size(), 0);
        awaitTask(ledger.record(entry(QStringLiteral("video.create"), QStringLiteral("new"))));
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.at(0).at(0).value<LedgerEntry>().key, QStringLiteral("0"));
        QCOMPARE(ledger.size(), ChargeLedger::maxEntries);
        QVERIFY(ledger.contains(QStringLiteral("video.create"), QStringLiteral("new")));
    }

    // The journal is written again whole before it holds twice the lines it
    // needs, however many requests come and go.
    void journalStaysBounded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto ledger = openLedger(path);
        for (int i = 0; i < 600; ++i) {
            awaitTask(ledger->record(entry(QStringLiteral("video.create"), QString::number(i))));
            if (i % 3 != 0)
                ledger->settle(QStringLiteral("video.create"), QString::number(i));
        }
        awaitTask(ledger->flushed());
        QCOMPARE(ledger->size(), 200);
        QVERIFY2(lineCount(path) <= 2 * 200 + 64 + 1, qPrintable(QString::number(lineCount(path))));
        auto next = openLedger(path);
        QCOMPARE(next->size(), 200);
        QCOMPARE(next->entries(QStringLiteral("video.create")).first().key, QStringLiteral("0"));
        QCOMPARE(next->entries(QStringLiteral("video.create")).last().key, QStringLiteral("597"));
    }

    // Many requests of one turn share one write.
    void changesOfATurnShareAWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto ledger = openLedger(path);
        std::vector<QCoro::Task<void>> writes;
        for (int i = 0; i < 50; ++i)
            writes.push_back(ledger->record(entry(QStringLiteral("video.create"), QString::number(i))));
        for (auto &write : writes)
            awaitTask(std::move(write));
        QCOMPARE(lineCount(path), 51);
        auto next = openLedger(path);
        QCOMPARE(next->size(), 50);
    }

    void destroyedWhileWriting()
    {
        QTemporaryDir dir;
        auto ledger = std::make_unique<ChargeLedger>(dir.filePath(QStringLiteral("charged.jsonl")));
        auto write = ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("1")));
        ledger.reset();
        awaitTask(std::move(write));
        QVERIFY(Settle::waitForSpawnedTasks());
    }

    void classify_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expected");
        using QNR = QNetworkReply;
        const int refused = int(RequestFailure::Refused), never = int(RequestFailure::NeverSent),
                  lost = int(RequestFailure::Lost);
        QTest::newRow("business refusal") << 0 << refused;
        QTest::newRow("connection refused") << int(QNR::ConnectionRefusedError) << never;
        QTest::newRow("host not found") << int(QNR::HostNotFoundError) << never;
        QTest::newRow("TLS handshake") << int(QNR::SslHandshakeFailedError) << never;
        QTest::newRow("proxy refused") << int(QNR::ProxyConnectionRefusedError) << never;
        QTest::newRow("closed by host") << int(QNR::RemoteHostClosedError) << lost;
        QTest::newRow("timed out") << int(QNR::TimeoutError) << lost;
        QTest::newRow("unknown network") << int(QNR::UnknownNetworkError) << lost;
        QTest::newRow("temporary failure") << int(QNR::TemporaryNetworkFailureError) << lost;
        QTest::newRow("http 502") << -502 << lost;
        QTest::newRow("http 404") << -404 << lost;
        QTest::newRow("decode") << -1 << lost;
        QTest::newRow("cancelled") << -2 << lost;
        QTest::newRow("not the API's") << -3 << lost;
        QTest::newRow("refused but timed out") << -4 << lost;
        QTest::newRow("made") << kMade << -1;
    }

    void classify()
    {
        QFETCH(int, kind);
        QFETCH(int, expected);
        std::exception_ptr error;
        if (kind == kMade)
            ;
        else if (kind == 0)
            error = std::make_exception_ptr(APIError::business(4003, QStringLiteral("词元不足")));
        else if (kind > 0)
            error = std::make_exception_ptr(APIError::network(QStringLiteral("x"), QNetworkReply::NetworkError(kind)));
        else if (kind <= -100)
            error = std::make_exception_ptr(APIError::http(-kind));
        else if (kind == -1)
            error = std::make_exception_ptr(APIError::decode());
        else if (kind == -2)
            error = std::make_exception_ptr(APIError::cancelled());
        else if (kind == -3)
            error = std::make_exception_ptr(std::runtime_error("other"));
        else
            error = std::make_exception_ptr(
                APIError::network(QStringLiteral("x"), QNetworkReply::ConnectionRefusedError, true));
        if (error)
            QCOMPARE(int(classifyFailure(error)), expected);
        const bool lost = expected == int(RequestFailure::Lost);
        QCOMPARE(isAnswerLost(error), lost);
        // The ledger keeps what was lost and lets go of everything else.
        const std::unique_ptr<ChargeLedger> ledger = openLedger(QString());
        awaitTask(ledger->record(entry(QStringLiteral("k"), QStringLiteral("1"))));
        QCOMPARE(ledger->answer(QStringLiteral("k"), QStringLiteral("1"), error), lost);
        QCOMPARE(ledger->contains(QStringLiteral("k"), QStringLiteral("1")), lost);
        QCOMPARE(ledger->isLost(QStringLiteral("k"), QStringLiteral("1")), lost);
    }

    // Over a real connection: a port nobody listens on never received the
    // request; a connection dropped after the request was read may have
    // carried it out.
    void classifyRealFailures()
    {
        LoopbackAPI api(QStringLiteral("tok"));
        api.server.enqueue(QStringLiteral("/api/v1/charge"), TestServer::Response::drop());
        std::exception_ptr dropped;
        try {
            awaitTask(api.client.postVoid(QStringLiteral("api/v1/charge"), QJsonObject{}));
        } catch (...) {
            dropped = std::current_exception();
        }
        QVERIFY(dropped);
        QCOMPARE(classifyFailure(dropped), RequestFailure::Lost);

        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        APIClient closed(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), &api.nam, &api.reporter,
                         &api.clock);
        closed.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
        std::exception_ptr refused;
        try {
            awaitTask(closed.postVoid(QStringLiteral("api/v1/charge"), QJsonObject{}));
        } catch (...) {
            refused = std::current_exception();
        }
        QVERIFY(refused);
        QCOMPARE(classifyFailure(refused), RequestFailure::NeverSent);
    }

    // At once, then doubling to the cap; Checking, Unknown past the window,
    // Stopped past the reading time, when reads end.
    void pacesAndStops()
    {
        FakeClock clock;
        Reads reads;
        EvidencePacer::Tuning tuning{5000, 40000, 60000, 300000};
        EvidencePacer pacer(
            &clock,
            [&](QStringList keys) -> QCoro::Task<void> {
                reads.at.append(clock.elapsedMs());
                reads.keys.append(keys);
                return yieldToEventLoop();
            },
            tuning);
        QSignalSpy phases(&pacer, &EvidencePacer::phaseChanged);
        pacer.add(QStringLiteral("a"));
        Settle::drain();
        QCOMPARE(reads.at, (QList<qint64>{0}));
        QCOMPARE(pacer.phase(QStringLiteral("a")), EvidencePacer::Phase::Checking);
        clock.advance(59999);
        QCOMPARE(pacer.phase(QStringLiteral("a")), EvidencePacer::Phase::Checking);
        clock.advance(1);
        QCOMPARE(pacer.phase(QStringLiteral("a")), EvidencePacer::Phase::Unknown);
        clock.advance(300000);
        QCOMPARE(pacer.phase(QStringLiteral("a")), EvidencePacer::Phase::Stopped);
        QCOMPARE(reads.at.mid(0, 6), (QList<qint64>{0, 5000, 15000, 35000, 75000, 115000}));
        const qsizetype count = reads.at.size();
        clock.advance(3600000);
        QCOMPARE(reads.at.size(), count);
        QVERIFY(!pacer.isReading());
        QCOMPARE(phases.last().at(1).value<EvidencePacer::Phase>(), EvidencePacer::Phase::Stopped);
    }

    // A loss while the reads pause is read for at once, and its window
    // starts then.
    void aLossEndsThePause()
    {
        FakeClock clock;
        Reads reads;
        EvidencePacer pacer(&clock, [&](QStringList keys) -> QCoro::Task<void> {
            reads.at.append(clock.elapsedMs());
            reads.keys.append(keys);
            return yieldToEventLoop();
        });
        pacer.add(QStringLiteral("a"));
        Settle::drain();
        clock.advance(5000);
        clock.advance(3000); // within the 10 s pause
        pacer.add(QStringLiteral("b"));
        Settle::drain();
        QCOMPARE(reads.at.last(), 8000);
        QCOMPARE(reads.keys.last(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        clock.advance(pacer.tuning().settleWindowMs - 8000);
        QCOMPARE(pacer.phase(QStringLiteral("a")), EvidencePacer::Phase::Unknown);
        QCOMPARE(pacer.phase(QStringLiteral("b")), EvidencePacer::Phase::Checking);
        pacer.remove(QStringLiteral("a"));
        QVERIFY(!reads.keys.isEmpty());
        clock.advance(30000);
        QVERIFY(!reads.keys.last().contains(QStringLiteral("a")));
    }

    // The wall clock stepped a day forward or back moves no window.
    void wallClockStepsMoveNothing()
    {
        FakeClock clock;
        EvidencePacer pacer(&clock, [](QStringList) { return yieldToEventLoop(); });
        pacer.add(QStringLiteral("a"));
        Settle::drain();
        clock.setNow(clock.now().addDays(1));
        clock.advance(1000);
        QCOMPARE(pacer.phase(QStringLiteral("a")), EvidencePacer::Phase::Checking);
        clock.setNow(clock.now().addDays(-2));
        clock.advance(pacer.tuning().settleWindowMs);
        QCOMPARE(pacer.phase(QStringLiteral("a")), EvidencePacer::Phase::Unknown);
    }

    void destroyedWhileReadingOrPausing()
    {
        FakeClock clock;
        CancelToken never;
        auto pacer = std::make_unique<EvidencePacer>(
            &clock, [&](QStringList) { return sleepLong(never, &clock); });
        pacer->add(QStringLiteral("a"));
        Settle::drain();
        pacer.reset();
        never.cancel();
        Settle::drain();
        auto pausing = std::make_unique<EvidencePacer>(&clock, [](QStringList) { return yieldToEventLoop(); });
        pausing->add(QStringLiteral("a"));
        Settle::drain();
        pausing.reset();
        Settle::drain();
        QVERIFY(Settle::waitForSpawnedTasks());
    }
};

TESSARAN_TEST_MAIN(TestChargeLedger)

#include "tst_chargeledger.moc"
