#include "client/APIError.h"
#include "client/ChargeLedger.h"
#include "client/EvidencePacer.h"
#include "client/LedgerJournal.h"
#include "client/SessionPeriod.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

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

const QString kOwnerA = ChargeLedger::ownerKeyOf(QStringLiteral("甲公司"));
const QString kOwnerB = ChargeLedger::ownerKeyOf(QStringLiteral("乙公司"));

// What a send of the door's table does.
enum class Answer { made, refused, notSent, lost };

std::exception_ptr failureOf(Answer answer)
{
    switch (answer) {
    case Answer::made:
        return {};
    case Answer::refused:
        return std::make_exception_ptr(APIError::business(4003, QStringLiteral("词元不足")));
    case Answer::notSent:
        return std::make_exception_ptr(APIError::network(QStringLiteral("x"), QNetworkReply::ConnectionRefusedError));
    case Answer::lost:
        return std::make_exception_ptr(APIError::http(502));
    }
    return {};
}

// A send that counts itself and answers as told, a turn later.
QCoro::Task<void> answerAs(std::shared_ptr<int> sends, Answer answer)
{
    ++*sends;
    co_await yieldToEventLoop();
    if (const std::exception_ptr error = failureOf(answer))
        std::rethrow_exception(error);
}

// A send held until the test lets it go, then lost.
QCoro::Task<void> heldThenLost(std::shared_ptr<std::function<void()>> release)
{
    const auto hold = [release](std::function<void()> done) { *release = std::move(done); };
    co_await awaitCallback(hold);
    throw APIError::http(502);
}


// The test program run again appends this many entries to the journal named
// by this variable, one write each, as a second process on the data folder.
const char *const kChildJournal = "TESSARAN_LEDGER_CHILD_JOURNAL";
constexpr int kChildEntries = 150;

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every line of the journal is whole and reads as an object.
bool everyLineReads(const QString &path)
{
    const QByteArray content = contentOf(path);
    if (content.isEmpty() || !content.endsWith('\n'))
        return false;
    for (const QByteArray &line : content.chopped(1).split('\n')) {
        if (!QJsonDocument::fromJson(line).isObject())
            return false;
    }
    return true;
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A journal written by hand: the header and one put line per key, of owner
// A, each about `bytes` long.
void writeJournal(const QString &path, const QStringList &keys, int bytes = 120)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(LedgerJournal::headerLine());
    for (const QString &key : keys) {
        LedgerEntry e{QStringLiteral("video.create"), key, QJsonObject{{QStringLiteral("pad"), QString(bytes / 2, QLatin1Char('p'))}},
                      QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), kOwnerA};
        file.write(LedgerJournal::lineOf(LedgerChange{true, e}));
    }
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
        QCOMPARE(ledger.droppedCount(), quint64(1));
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

    // A lost request of one user is another's to neither see, block nor
    // settle; it is kept, in memory and in the file, for its own user.
    void entriesBelongToTheirOwner()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        const QString add = QStringLiteral("accounts.add");
        {
            auto ledger = openLedger(path);
            ledger->setOwner(kOwnerA);
            awaitTask(ledger->record(entry(add, QStringLiteral("u1"), 1)));
            ledger->markLost(add, QStringLiteral("u1"));
            QCOMPARE(ledger->find(add, QStringLiteral("u1"))->owner, kOwnerA);

            // A signs out: nothing of theirs is shown until the next user is known.
            QSignalSpy owners(ledger.get(), &ChargeLedger::ownerChanged);
            SessionPeriod::advance();
            QCOMPARE(owners.size(), 1);
            QVERIFY(!ledger->owner());
            QVERIFY(!ledger->isReady());
            QVERIFY(!ledger->contains(add, QStringLiteral("u1")));

            ledger->setOwner(kOwnerB);
            QVERIFY(!ledger->contains(add, QStringLiteral("u1")));
            QVERIFY(!ledger->isLost(add, QStringLiteral("u1")));
            QVERIFY(ledger->entries(add).isEmpty());
            QCOMPARE(ledger->size(), 0);
            ledger->settle(add, QStringLiteral("u1"));
            ledger->markLost(add, QStringLiteral("u1"), QJsonObject{{QStringLiteral("n"), 9}});
            // B's own add of the same account is not blocked by A's.
            auto sends = std::make_shared<int>(0);
            const ChargeOutcome outcome = awaitTask(ledger->charge(
                entry(add, QStringLiteral("u1"), 2), [sends] { return answerAs(sends, Answer::lost); }));
            QCOMPARE(outcome.result, ChargeResult::Lost);
            QCOMPARE(*sends, 1);
            QCOMPARE(ledger->find(add, QStringLiteral("u1"))->data.value(QStringLiteral("n")).toInt(), 2);
            ledger->settle(add, QStringLiteral("u1"));
            QVERIFY(!ledger->contains(add, QStringLiteral("u1")));

            // A is back: their entry is there as it was.
            SessionPeriod::advance();
            ledger->setOwner(kOwnerA);
            QVERIFY(ledger->isLost(add, QStringLiteral("u1")));
            QCOMPARE(ledger->find(add, QStringLiteral("u1"))->data.value(QStringLiteral("n")).toInt(), 1);
            QCOMPARE(ledger->size(), 1);
            awaitTask(ledger->flushed());
        }
        // And in the next process, for A alone.
        auto next = openLedger(path);
        SessionPeriod::advance();
        next->setOwner(kOwnerB);
        QVERIFY(!next->contains(add, QStringLiteral("u1")));
        SessionPeriod::advance();
        next->setOwner(kOwnerA);
        QVERIFY(next->isLost(add, QStringLiteral("u1")));
        QCOMPARE(next->find(add, QStringLiteral("u1"))->data.value(QStringLiteral("n")).toInt(), 1);
        SessionPeriod::advance();
    }

    // An owner given for a period that has ended is not taken.
    void anEndedPeriodsOwnerIsIgnored()
    {
        ChargeLedger ledger(QString{});
        const SessionPeriod::Number period = SessionPeriod::current();
        SessionPeriod::advance();
        ledger.setOwner(kOwnerA, period);
        QVERIFY(!ledger.owner());
        ledger.setOwner(kOwnerA);
        QCOMPARE(ledger.owner(), kOwnerA);
        SessionPeriod::advance();
    }

    // Entries of a journal written before entries had owners are taken by
    // the first owner known, and the file learns it: the next user does not
    // see them.
    void ownerlessEntriesGoToTheFirstOwner()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"charged_requests\":1}\n"
                       "{\"op\":\"put\",\"kind\":\"video.create\",\"key\":\"c1\",\"data\":{\"n\":1},"
                       "\"sent_at\":\"2024-01-01T10:00:00.000Z\",\"lost_at\":\"2024-01-01T10:00:05.000Z\"}\n"
                       "{\"op\":\"put\",\"kind\":\"video.create\",\"key\":\"c2\",\"data\":{\"n\":2},"
                       "\"sent_at\":\"2024-01-01T10:00:01.000Z\"}\n");
        }
        {
            auto ledger = openLedger(path);
            // No owner yet: what has none is seen.
            QCOMPARE(ledger->size(), 2);
            ledger->setOwner(kOwnerA);
            QCOMPARE(ledger->size(), 2);
            const QList<LedgerEntry> taken = ledger->entries(QStringLiteral("video.create"));
            QCOMPARE(taken.size(), 2);
            QCOMPARE(taken.first().key, QStringLiteral("c1"));
            QCOMPARE(taken.first().owner, kOwnerA);
            QVERIFY(ledger->isLost(QStringLiteral("video.create"), QStringLiteral("c2")));
            awaitTask(ledger->flushed());
        }
        auto next = openLedger(path);
        QCOMPARE(next->size(), 0);
        SessionPeriod::advance();
        next->setOwner(kOwnerB);
        QCOMPARE(next->size(), 0);
        SessionPeriod::advance();
        next->setOwner(kOwnerA);
        QCOMPARE(next->size(), 2);
        QCOMPARE(next->find(QStringLiteral("video.create"), QStringLiteral("c1"))->lostAt,
                 QDateTime::fromString(QStringLiteral("2024-01-01T10:00:05.000Z"), Qt::ISODateWithMs));
        SessionPeriod::advance();
    }

    // Ready once the file is read and the owner known, whichever comes
    // last; not ready again once the period ends, until the next owner.
    void readyWaitsForTheFileAndTheOwner()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        {
            auto ledger = openLedger(path);
            ledger->setOwner(kOwnerA);
            awaitTask(ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("1"))));
            awaitTask(ledger->flushed());
        }
        SessionPeriod::advance();
        ChargeLedger ledger(path);
        bool ready = false;
        auto waiting = [](ChargeLedger *l, bool *done) -> QCoro::Task<void> {
            co_await l->ready();
            *done = true;
        }(&ledger, &ready);
        ledger.setOwner(kOwnerA);
        QVERIFY(!ledger.isReady());
        QVERIFY(!ready);
        awaitTask(ledger.loaded());
        awaitTask(std::move(waiting));
        QVERIFY(ready);
        QVERIFY(ledger.isLost(QStringLiteral("copy.start"), QStringLiteral("1")));

        SessionPeriod::advance();
        QVERIFY(!ledger.isReady());
        ready = false;
        auto again = [](ChargeLedger *l, bool *done) -> QCoro::Task<void> {
            co_await l->ready();
            *done = true;
        }(&ledger, &ready);
        Settle::drain();
        QVERIFY(!ready);
        ledger.setOwner(kOwnerB);
        awaitTask(std::move(again));
        QVERIFY(ready);
        QCOMPARE(ledger.size(), 0);
        SessionPeriod::advance();
    }

    void destroyedWhileWaitingForTheOwner()
    {
        auto ledger = std::make_unique<ChargeLedger>(QString());
        auto waiting = ledger->ready();
        auto sends = std::make_shared<int>(0);
        auto charging = ledger->charge(entry(QStringLiteral("k"), QStringLiteral("1")),
                                       [sends] { return answerAs(sends, Answer::made); });
        ledger.reset();
        awaitTask(std::move(waiting));
        QCOMPARE(awaitTask(std::move(charging)).result, ChargeResult::Cancelled);
        QCOMPARE(*sends, 0);
        QVERIFY(Settle::waitForSpawnedTasks());
    }

    // The door's outcomes: what it returns, whether the request went, and
    // what the ledger holds after (here and in the next process).
    void door_data()
    {
        QTest::addColumn<QString>("earlier"); // none, lost, wire
        QTest::addColumn<QString>("options"); // plain, releasing, resend, keep
        QTest::addColumn<bool>("cancelBeforeSend");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("after"); // none, new, newOnWire, earlier
        const auto row = [](const char *name, const char *earlier, const char *options, bool cancel, Answer answer,
                            ChargeResult result, bool sent, const char *after) {
            QTest::newRow(name) << QString::fromLatin1(earlier) << QString::fromLatin1(options) << cancel
                                << int(answer) << int(result) << sent << QString::fromLatin1(after);
        };
        using R = ChargeResult;
        row("made", "none", "plain", false, Answer::made, R::Made, true, "none");
        row("refused", "none", "plain", false, Answer::refused, R::Refused, true, "none");
        row("never sent", "none", "plain", false, Answer::notSent, R::NotSent, true, "none");
        row("lost", "none", "plain", false, Answer::lost, R::Lost, true, "new");
        row("cancelled before sending", "none", "plain", true, Answer::made, R::Cancelled, false, "none");
        row("made, kept for the caller", "none", "keep", false, Answer::made, R::Made, true, "newOnWire");
        row("blocked without release", "lost", "plain", false, Answer::made, R::Blocked, false, "earlier");
        row("blocked while on the wire", "wire", "releasing", false, Answer::made, R::Blocked, false, "earlierOnWire");
        row("released, made", "lost", "releasing", false, Answer::made, R::Made, true, "none");
        row("released, lost", "lost", "releasing", false, Answer::lost, R::Lost, true, "new");
        row("released, refused", "lost", "releasing", false, Answer::refused, R::Refused, true, "earlier");
        row("released, never sent", "lost", "releasing", false, Answer::notSent, R::NotSent, true, "earlier");
        row("released, cancelled before sending", "lost", "releasing", true, Answer::made, R::Cancelled, false,
            "earlier");
        row("resent, made", "lost", "resend", false, Answer::made, R::Made, true, "none");
        row("resent, lost", "lost", "resend", false, Answer::lost, R::Lost, true, "resent");
        row("resent, refused", "lost", "resend", false, Answer::refused, R::Refused, true, "none");
        row("resent, never sent", "lost", "resend", false, Answer::notSent, R::NotSent, true, "earlier");
    }

    void door()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, options);
        QFETCH(bool, cancelBeforeSend);
        QFETCH(int, answer);
        QFETCH(int, result);
        QFETCH(bool, sent);
        QFETCH(QString, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        const QString kind = QStringLiteral("review.refine");
        const QString key = QStringLiteral("42");
        std::optional<LedgerEntry> before;
        std::optional<LedgerEntry> held;
        {
            auto ledger = openLedger(path);
            ledger->setOwner(kOwnerA);
            if (earlier != QLatin1String("none")) {
                LedgerEntry first{kind, key, QJsonObject{{QStringLiteral("n"), 1}},
                                  QDateTime::fromString(QStringLiteral("2024-01-01T10:00:00.000Z"), Qt::ISODateWithMs),
                                  {}};
                awaitTask(ledger->record(first));
                if (earlier == QLatin1String("lost"))
                    ledger->markLost(kind, key, std::nullopt,
                                     QDateTime::fromString(QStringLiteral("2024-01-01T10:00:30.000Z"), Qt::ISODateWithMs));
                before = ledger->find(kind, key);
            }
            ChargeOptions chosen;
            chosen.releasing = options == QLatin1String("releasing");
            chosen.resendSameRequest = options == QLatin1String("resend");
            chosen.keepWhenMade = options == QLatin1String("keep");
            auto sends = std::make_shared<int>(0);
            const Answer told = Answer(answer);
            auto charging = ledger->charge(entry(kind, key, 2), [sends, told] { return answerAs(sends, told); }, chosen);
            // The record is being written; the send has not gone.
            QCOMPARE(*sends, 0);
            if (cancelBeforeSend)
                chosen.cancel.cancel();
            const ChargeOutcome outcome = awaitTask(std::move(charging));
            QCOMPARE(int(outcome.result), result);
            QCOMPARE(*sends, sent ? 1 : 0);
            QCOMPARE(bool(outcome.error), result == int(ChargeResult::Refused) || result == int(ChargeResult::NotSent)
                                              || result == int(ChargeResult::Lost));
            if (result == int(ChargeResult::Blocked))
                QCOMPARE(outcome.earlier, before);
            held = ledger->find(kind, key);
            if (after == QLatin1String("none")) {
                QVERIFY(!held);
            } else if (after.startsWith(QLatin1String("earlier"))) {
                QCOMPARE(held, before);
                QCOMPARE(ledger->isOnWire(kind, key), after == QLatin1String("earlierOnWire"));
            } else {
                QVERIFY(held);
                QCOMPARE(held->data.value(QStringLiteral("n")).toInt(), 2);
                QCOMPARE(held->owner, kOwnerA);
                QCOMPARE(ledger->isOnWire(kind, key), after == QLatin1String("newOnWire"));
                QCOMPARE(ledger->isLost(kind, key), after != QLatin1String("newOnWire"));
                // A resend is the same request: it went when the first did.
                if (after == QLatin1String("resent"))
                    QCOMPARE(held->sentAt, before->sentAt);
            }
            awaitTask(ledger->flushed());
        }
        // What the next process reads: the same entry, lost.
        auto next = openLedger(path);
        next->setOwner(kOwnerA);
        const std::optional<LedgerEntry> read = next->find(kind, key);
        QCOMPARE(bool(read), bool(held));
        if (read) {
            QCOMPARE(read->data, held->data);
            QCOMPARE(read->sentAt, held->sentAt);
            QVERIFY(next->isLost(kind, key));
            if (held->lostAt.isValid())
                QCOMPARE(read->lostAt, held->lostAt);
        }
        SessionPeriod::advance();
    }

    // The door's steps need only the ledger: a caller that let go of its
    // charge still gets a lost answer kept as lost.
    void theDoorOutlivesItsCaller()
    {
        ChargeLedger ledger(QString{});
        ledger.setOwner(kOwnerA);
        auto release = std::make_shared<std::function<void()>>();
        {
            auto charging = ledger.charge(entry(QStringLiteral("board.rerun"), QStringLiteral("t1")),
                                          [release] { return heldThenLost(release); });
            QVERIFY(ledger.isOnWire(QStringLiteral("board.rerun"), QStringLiteral("t1")));
        }
        QTRY_VERIFY(bool(*release));
        (*release)();
        QTRY_VERIFY(ledger.isLost(QStringLiteral("board.rerun"), QStringLiteral("t1")));
        QVERIFY(Settle::waitForSpawnedTasks());
        SessionPeriod::advance();
    }

    // A user who signs out while a charge is being recorded: it never goes
    // (with the next user's token), and its entry goes.
    void signedOutBeforeSendingSendsNothing()
    {
        QTemporaryDir dir;
        auto ledger = openLedger(dir.filePath(QStringLiteral("charged.jsonl")));
        ledger->setOwner(kOwnerA);
        auto sends = std::make_shared<int>(0);
        auto charging = ledger->charge(entry(QStringLiteral("copy.start"), QStringLiteral("7")),
                                       [sends] { return answerAs(sends, Answer::made); });
        SessionPeriod::advance();
        QCOMPARE(awaitTask(std::move(charging)).result, ChargeResult::Cancelled);
        QCOMPARE(*sends, 0);
        ledger->setOwner(kOwnerA);
        QVERIFY(!ledger->contains(QStringLiteral("copy.start"), QStringLiteral("7")));
        SessionPeriod::advance();
    }

    // A record that cannot be written (a full disk) still holds in memory
    // and the request still goes; the ledger says it is not durable, once,
    // until a later write of everything succeeds.
    void aFullDiskIsKnown()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        FakeClock clock;
        {
            auto ledger = openLedger(path);
            ledger->setClock(&clock);
            ledger->setOwner(kOwnerA);
            QSignalSpy durability(ledger.get(), &ChargeLedger::durabilityChanged);
            awaitTask(ledger->record(entry(QStringLiteral("video.create"), QStringLiteral("1"))));
            QVERIFY(ledger->isDurable());
            {
                FileSizeLimit full(rlim_t(QFileInfo(path).size()));
                awaitTask(ledger->record(entry(QStringLiteral("video.create"), QStringLiteral("2"))));
                QVERIFY(!ledger->isDurable());
                QCOMPARE(ledger->durabilityFailure(), DurableFile::Failure::diskFull);
                QCOMPARE(durability.size(), 1);
                awaitTask(ledger->record(entry(QStringLiteral("video.create"), QStringLiteral("3"))));
                QCOMPARE(durability.size(), 1);
                QCOMPARE(ledger->size(), 3);
            }
            // Space again: the retry writes everything held.
            clock.advance(ChargeLedger::retryWriteMs);
            QTRY_VERIFY(ledger->isDurable());
            QCOMPARE(durability.size(), 2);
            QCOMPARE(ledger->durabilityFailure(), DurableFile::Failure::none);
        }
        auto next = openLedger(path);
        next->setOwner(kOwnerA);
        QCOMPARE(next->size(), 3);
        SessionPeriod::advance();
    }

    // 43 requests of unknown outcome, then the disk fills (no byte free, or
    // a few KB): the requests that go on, their records, settlements and a
    // compaction are refused in whole or in part, and the program ends so.
    // The next start has all 43, and every line of its journal reads.
    void unknownOutcomesSurviveAFullDisk_data()
    {
        QTest::addColumn<int>("free");
        // A full disk refuses every byte past what each file holds: a new
        // file (a rewrite of the journal whole) gets no more than this.
        QTest::newRow("no space left") << 0;
        QTest::newRow("a few KB free") << 3000;
    }

    void unknownOutcomesSurviveAFullDisk()
    {
        QFETCH(int, free);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        FakeClock clock;
        auto ledger = openLedger(path);
        ledger->setClock(&clock);
        ledger->setOwner(kOwnerA);
        for (int i = 0; i < 43; ++i) {
            awaitTask(ledger->record(entry(QStringLiteral("video.create"), QStringLiteral("c%1").arg(i), i)));
            ledger->markLost(QStringLiteral("video.create"), QStringLiteral("c%1").arg(i));
        }
        awaitTask(ledger->flushed());
        {
            QVERIFY(QFileInfo(path).size() > 2 * free);
            FileSizeLimit full{rlim_t(free)};
            for (int i = 0; i < 80; ++i) {
                awaitTask(ledger->record(entry(QStringLiteral("board.rerun"), QStringLiteral("r%1").arg(i))));
                ledger->settle(QStringLiteral("board.rerun"), QStringLiteral("r%1").arg(i));
            }
            awaitTask(ledger->flushed());
            clock.advance(ChargeLedger::retryWriteMs);
            awaitTask(ledger->flushed());
            QVERIFY(!ledger->isDurable());
            QCOMPARE(ledger->size(), 43);
            ledger.reset();
            QVERIFY(Settle::waitForSpawnedTasks());
        }
        auto next = openLedger(path);
        next->setOwner(kOwnerA);
        for (int i = 0; i < 43; ++i) {
            const std::optional<LedgerEntry> kept = next->find(QStringLiteral("video.create"), QStringLiteral("c%1").arg(i));
            QVERIFY2(kept, qPrintable(QString::number(i)));
            QCOMPARE(kept->data.value(QStringLiteral("n")).toInt(), i);
            QVERIFY(next->isLost(QStringLiteral("video.create"), QStringLiteral("c%1").arg(i)));
        }
        awaitTask(next->record(entry(QStringLiteral("video.create"), QStringLiteral("after"))));
        awaitTask(next->flushed());
        QVERIFY(next->isDurable());
        QVERIFY2(everyLineReads(path), contentOf(path).right(400).constData());
        SessionPeriod::advance();
    }

    // A line cut short after the journal was read (another process that
    // crashed while writing, a refused write that could not be cut back) is
    // cut before the next append: no line is glued to the fragment.
    void aTornLineIsCutBeforeTheNextAppend()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto ledger = openLedger(path);
        ledger->setOwner(kOwnerA);
        awaitTask(ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("1"))));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("{\"op\":\"put\",\"kind\":\"copy.start\",\"key\":\"fragm");
        }
        awaitTask(ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("2"))));
        awaitTask(ledger->flushed());
        QVERIFY2(everyLineReads(path), contentOf(path).constData());
        auto next = openLedger(path);
        next->setOwner(kOwnerA);
        QVERIFY(next->isLost(QStringLiteral("copy.start"), QStringLiteral("1")));
        QVERIFY(next->isLost(QStringLiteral("copy.start"), QStringLiteral("2")));
        QCOMPARE(next->size(), 2);
        SessionPeriod::advance();
    }

    // The journal, its lock and a folder made for them are the user's own.
    void aNewJournalIsTheUsersOwn()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data/ledger"));
        const QString path = folder + QStringLiteral("/charged.jsonl");
        auto ledger = openLedger(path);
        awaitTask(ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("1"))));
        awaitTask(ledger->flushed());
        QCOMPARE(statOf(folder).st_mode & 0777, mode_t(0700));
        QCOMPARE(statOf(dir.filePath(QStringLiteral("data"))).st_mode & 0777, mode_t(0700));
        QVERIFY(S_ISREG(statOf(path).st_mode));
        QCOMPARE(statOf(path).st_mode & 0777, mode_t(0600));
        QCOMPARE(statOf(path + QStringLiteral(".lock")).st_mode & 0777, mode_t(0600));
    }

    // Anything but a regular file of the user's own in the journal's place
    // is set aside, read for nothing and never written through: a link is
    // not followed, a FIFO never holds up a charged request, another user's
    // file is not taken as this user's.
    void somethingElseInItsPlaceIsSetAside_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::newRow("link") << QStringLiteral("link");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("another user's file") << QStringLiteral("foreign");
    }

    void somethingElseInItsPlaceIsSetAside()
    {
        QFETCH(QString, thing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        const QByteArray path8 = QFile::encodeName(path);
        if (thing == QLatin1String("link")) {
            writeJournal(victim, {QStringLiteral("v1")});
            QVERIFY(::symlink(QFile::encodeName(victim).constData(), path8.constData()) == 0);
        } else if (thing == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(path8.constData(), 0600) == 0);
        } else if (thing == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            writeJournal(path, {QStringLiteral("f1")});
            if (::chown(path8.constData(), 65534, 65534) != 0)
                QSKIP("files cannot be given to another user here");
        }
        const QByteArray victimBefore = contentOf(victim);
        ChargeLedger ledger(path);
        QTRY_VERIFY(ledger.isLoaded());
        ledger.setOwner(kOwnerA);
        QCOMPARE(ledger.size(), 0);
        bool written = false;
        auto writing = [](ChargeLedger *l, bool *done) -> QCoro::Task<void> {
            co_await l->record(entry(QStringLiteral("copy.start"), QStringLiteral("1")));
            co_await l->flushed();
            *done = true;
        }(&ledger, &written);
        QTRY_VERIFY(written);
        awaitTask(std::move(writing));
        QVERIFY(ledger.isDurable());
        const struct stat now = statOf(path);
        QVERIFY(S_ISREG(now.st_mode));
        QCOMPARE(now.st_uid, ::geteuid());
        QCOMPARE(now.st_mode & 0777, mode_t(0600));
        const struct stat aside = statOf(path + QStringLiteral(".aside"));
        if (thing == QLatin1String("link"))
            QVERIFY(S_ISLNK(aside.st_mode));
        else if (thing == QLatin1String("fifo"))
            QVERIFY(S_ISFIFO(aside.st_mode));
        else if (thing == QLatin1String("folder"))
            QVERIFY(S_ISDIR(aside.st_mode));
        else
            QCOMPARE(aside.st_uid, uid_t(65534));
        QCOMPARE(contentOf(victim), victimBefore);
        auto next = openLedger(path);
        next->setOwner(kOwnerA);
        QCOMPARE(next->size(), 1);
        QVERIFY(!next->contains(QStringLiteral("video.create"), QStringLiteral("f1")));
        SessionPeriod::advance();
    }

    // A journal over the bound, whoever wrote it, keeps its newest entries
    // up to the bound (never none), read from a line's start; the original
    // is set aside and the trimmed journal written back, so the next start
    // reads it as it is.
    void aLongJournalKeepsItsNewestEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        QStringList keys;
        for (int i = 0; i < 200; ++i)
            keys.append(QStringLiteral("k%1").arg(i));
        writeJournal(path, keys);
        const QByteArray original = contentOf(path);
        const qint64 bound = 8 * 1024;
        QVERIFY(original.size() > 2 * bound);
        std::optional<QStringList> kept;
        {
            ChargeLedger ledger(path, ChargeLedger::Bounds{1000, bound});
            awaitTask(ledger.loaded());
            ledger.setOwner(kOwnerA);
            QVERIFY(ledger.size() > 20);
            const QList<LedgerEntry> entries = ledger.entries(QStringLiteral("video.create"));
            QCOMPARE(entries.last().key, QStringLiteral("k199"));
            // The newest, without a gap.
            const int first = entries.first().key.mid(1).toInt();
            QCOMPARE(first, 200 - int(entries.size()));
            kept = QStringList();
            for (const LedgerEntry &e : entries)
                kept->append(e.key);
        }
        QCOMPARE(contentOf(path + QStringLiteral(".oversized")), original);
        QVERIFY(QFileInfo(path).size() <= bound);
        QVERIFY(everyLineReads(path));
        ChargeLedger next(path, ChargeLedger::Bounds{1000, bound});
        awaitTask(next.loaded());
        next.setOwner(kOwnerA);
        QStringList again;
        for (const LedgerEntry &e : next.entries(QStringLiteral("video.create")))
            again.append(e.key);
        QCOMPARE(again, *kept);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".oversized-2")));
        SessionPeriod::advance();
    }

    // However many requests come and go, the journal is compacted before an
    // append would pass the bound of what is read back.
    void theJournalStaysWithinItsBound()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        const qint64 bound = 40 * 1024;
        ChargeLedger ledger(path, ChargeLedger::Bounds{11, bound});
        awaitTask(ledger.loaded());
        const QString pad(300, QChar(0x6587));
        const auto big = [&pad](const QString &key) {
            return LedgerEntry{QStringLiteral("video.create"), key, QJsonObject{{QStringLiteral("text"), pad}},
                               QDateTime::currentDateTimeUtc(), {}};
        };
        for (int i = 0; i < 10; ++i)
            awaitTask(ledger.record(big(QStringLiteral("kept%1").arg(i))));
        qint64 largest = 0;
        for (int i = 0; i < 120; ++i) {
            awaitTask(ledger.record(big(QStringLiteral("gone%1").arg(i))));
            ledger.settle(QStringLiteral("video.create"), QStringLiteral("gone%1").arg(i));
            awaitTask(ledger.flushed());
            largest = std::max(largest, QFileInfo(path).size());
        }
        QVERIFY2(largest <= bound, qPrintable(QString::number(largest)));
        QCOMPARE(ledger.size(), 10);
        ChargeLedger next(path, ChargeLedger::Bounds{11, bound});
        awaitTask(next.loaded());
        QCOMPARE(next.size(), 10);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".oversized")));
    }

    // What an entry keeps is bounded: each text to what a warning shows,
    // never a character cut in two, lists cut, the whole line a few KiB.
    void whatAnEntryKeepsIsBounded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto ledger = openLedger(path);
        QJsonArray many;
        for (int i = 0; i < 1000; ++i)
            many.append(QString(100, QLatin1Char('x')));
        // A name of over 10,000 UTF-16 units whose cut falls inside a pair.
        QString emoji;
        for (int i = 0; i < 5000; ++i)
            emoji += QString::fromUcs4(U"\U0001F600", 1);
        const QString paired = QString(LedgerJournal::maxTextLength - 2, QLatin1Char('n')) + emoji;
        QJsonObject data{{QStringLiteral("nickname"), paired}, {QStringLiteral("many"), many},
                         {QStringLiteral("short"), QStringLiteral("s")}};
        awaitTask(ledger->record(LedgerEntry{QStringLiteral("accounts.add"), QStringLiteral("u1"), data,
                                             QDateTime::currentDateTimeUtc(), {}}));
        const LedgerEntry kept = *ledger->find(QStringLiteral("accounts.add"), QStringLiteral("u1"));
        const QString nickname = kept.data.value(QStringLiteral("nickname")).toString();
        QVERIFY(nickname.size() <= LedgerJournal::maxTextLength);
        QVERIFY(nickname.endsWith(QChar(0x2026)));
        QVERIFY(!nickname.at(nickname.size() - 2).isHighSurrogate());
        QVERIFY(nickname.startsWith(QStringLiteral("nnn")));
        QVERIFY(kept.data.value(QStringLiteral("many")).toArray().size() <= LedgerJournal::maxItems);
        QCOMPARE(kept.data.value(QStringLiteral("short")).toString(), QStringLiteral("s"));
        awaitTask(ledger->flushed());
        for (const QByteArray &line : contentOf(path).split('\n'))
            QVERIFY2(line.size() <= LedgerJournal::maxLineBytes, qPrintable(QString::number(line.size())));
    }

    // A second process on the same data folder appends while this one
    // compacts again and again: no line of either is lost.
    void twoProcessesKeepEachOthersLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto ledger = openLedger(path);
        ledger->setOwner(kOwnerA);
        for (int i = 0; i < 5; ++i)
            awaitTask(ledger->record(entry(QStringLiteral("copy.start"), QStringLiteral("a%1").arg(i))));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildJournal), path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Requests come and go here until the child is done: the journal
        // holds few entries and many lines, so it is compacted often.
        int rounds = 0;
        while (child.state() != QProcess::NotRunning || rounds < 100) {
            awaitTask(ledger->record(entry(QStringLiteral("board.rerun"), QStringLiteral("r%1").arg(rounds))));
            ledger->settle(QStringLiteral("board.rerun"), QStringLiteral("r%1").arg(rounds));
            awaitTask(ledger->flushed());
            ++rounds;
            QVERIFY(rounds < 100000);
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        awaitTask(ledger->flushed());
        QVERIFY(ledger->isDurable());
        auto next = openLedger(path);
        next->setOwner(kOwnerB);
        QCOMPARE(next->size(), kChildEntries);
        SessionPeriod::advance();
        next->setOwner(kOwnerA);
        QCOMPARE(next->size(), 5);
        QVERIFY(everyLineReads(path));
        SessionPeriod::advance();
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

static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(TestChargeLedger)

// The second process of twoProcessesKeepEachOthersLines: appends its entries,
// of owner B, one write each.
static int runChild(int argc, char *argv[], const QString &path)
{
    TestMain::prepareSandbox();
    QApplication app(argc, argv);
    ProgramSetup::afterApplication();
    int failures = 0;
    {
        auto ledger = openLedger(path);
        ledger->setOwner(kOwnerB);
        for (int i = 0; i < kChildEntries; ++i) {
            awaitTask(ledger->record(entry(QStringLiteral("video.create"), QStringLiteral("b%1").arg(i), i)));
            failures += ledger->isDurable() ? 0 : 1;
        }
    }
    TestMain::drainEvents();
    TestMain::endNetworkThreads();
    return failures == 0 ? 0 : 2;
}

int main(int argc, char *argv[])
{
    const QString child = qEnvironmentVariable(kChildJournal);
    if (!child.isEmpty())
        return runChild(argc, argv, child);
    return runTests(argc, argv);
}

#include "tst_chargeledger.moc"
