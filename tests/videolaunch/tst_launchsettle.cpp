#include "LaunchFixture.h"
#include "client/ChargeLedger.h"
#include "client/Json.h"
#include "support/SettingsSandbox.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"

#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

using SubmitState = VideoLaunchStore::SubmitState;

Q_DECLARE_METATYPE(TestServer::Response)

namespace {

const QString kLostText = QStringLiteral("网络异常,请重试");
const QString kKind = QStringLiteral("video.create");

std::unique_ptr<ChargeLedger> openLedger(const QString &path)
{
    auto ledger = std::make_unique<ChargeLedger>(path);
    awaitTask(ledger->loaded());
    return ledger;
}

// The copies whose creation the ledger keeps.
QList<quint64> keptIds(const ChargeLedger &ledger)
{
    QList<quint64> out;
    for (const LedgerEntry &entry : ledger.entries(kKind))
        out.append(entry.key.toULongLong());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Task creations whose answer was lost, settled by the task list of their
// batch: over the loopback back-end, on the API's fake clock.
class TestLaunchSettle : public QObject
{
    Q_OBJECT

private:
    LaunchFixture f;

    int createsOf(quint64 copyId) const
    {
        int count = 0;
        for (const QJsonObject &body : f.bodiesTo(LaunchBackend::createPath))
            count += quint64(body.value("oral_text_id").toInteger()) == copyId ? 1 : 0;
        return count;
    }

    bool drive(const std::function<bool()> &done) { return f.drive(done); }

    // The elapsed time at which the row first stops being checked.
    std::shared_ptr<std::optional<qint64>> watchSettle(quint64 copyId)
    {
        auto at = std::make_shared<std::optional<qint64>>();
        connect(f.store.get(), &VideoLaunchStore::rowsChanged, f.store.get(), [this, at, copyId] {
            if (!*at && f.store->rowIndex(copyId) && !f.row(copyId).submit.isChecking())
                *at = f.api->clock.elapsedMs();
        });
        return at;
    }

    // Every creation's answer is lost (a gateway's 504): submits the
    // submittable rows and gives the elapsed time the answers were lost.
    qint64 submitLosingTheAnswers()
    {
        f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return TestServer::Response::make(504);
        };
        await(f.store->submit());
        return f.api->clock.elapsedMs();
    }

    const VideoLaunchStore::Tuning &tuning() const { return f.store->tuning(); }

    void remakeStore()
    {
        f.store = std::make_unique<VideoLaunchStore>(f.video, f.copywriting, &f.api->clock, *f.center);
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void lostAnswerSettledByEvidenceOnly_data()
    {
        QTest::addColumn<TestServer::Response>("loss");
        QTest::addColumn<bool>("batchFails");
        QTest::addColumn<bool>("commits");
        const TestServer::Response gateway = TestServer::Response::make(504);
        const TestServer::Response dropped = TestServer::Response::drop();
        QTest::newRow("504, made later") << gateway << false << true;
        QTest::newRow("dropped, made later") << dropped << false << true;
        QTest::newRow("504, never made") << gateway << false << false;
        QTest::newRow("dropped, never made") << dropped << false << false;
        QTest::newRow("no batch, made later") << gateway << true << true;
        QTest::newRow("no batch, never made") << dropped << true << false;
    }

    // The back-end commits the task 400 ms after the answer was lost, or
    // never. A history read listing the copy as unused and a second submit
    // change nothing meanwhile; the row is done once the task shows in the
    // task list. Without it the row is unverified past the window, never
    // failed: only the user's release lets it go again.
    void lostAnswerSettledByEvidenceOnly()
    {
        QFETCH(TestServer::Response, loss);
        QFETCH(bool, batchFails);
        QFETCH(bool, commits);
        f.loadReadyRows(3);
        f.backend.tasksUseCopies = true;
        if (batchFails)
            f.api->server.enqueue(LaunchBackend::batchPath, TestServer::Response::make(500));
        QString madeTask;
        f.backend.createAnswer = [&](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (body.value("oral_text_id").toInteger() != 1)
                return std::nullopt;
            if (commits)
                f.api->clock.schedule(400, [&, body] { madeTask = f.backend.commit(body); });
            return loss;
        };
        await(f.store->submit());
        const qint64 lostAt = f.api->clock.elapsedMs();
        QCOMPARE(f.row(1).submit, SubmitState::checking(kLostText));
        QVERIFY(f.row(3).submit.isDone()); // a task of the same account, of another copy
        QVERIFY(f.row(2).submit.isDone());
        const auto settledAt = watchSettle(1);

        // The copy history still lists copy 1 as unused: nothing settles.
        f.reload();
        QCOMPARE(f.store->rows().size(), 1);
        QCOMPARE(f.row(1).submit, SubmitState::checking(kLostText));
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
        QCOMPARE(f.countTo(LaunchBackend::createPath), 3);

        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QVERIFY(*settledAt);
        const qint64 waited = **settledAt - lostAt;
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::taskListPath)) {
            const QUrlQuery query(QString::fromUtf8(request.rawQuery));
            QCOMPARE(query.queryItemValue("batch_id"), batchFails ? QString() : QStringLiteral("77"));
        }
        if (commits) {
            QCOMPARE(f.row(1).submit, SubmitState::done(madeTask));
            QVERIFY2(waited < tuning().settleWindowMs, qPrintable(QString::number(waited)));
            QVERIFY(f.store->unsettledCopyIds().isEmpty());
        } else {
            QCOMPARE(f.row(1).submit, SubmitState::unverified(kLostText));
            QCOMPARE(waited, tuning().settleWindowMs);
            QVERIFY(!f.row(1).isSubmittable());
            QCOMPARE(f.store->unsettledCopyIds(), QList<quint64>{1});
        }
        f.backend.createAnswer = nullptr;
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
    }

    void madeTaskOnALaterPageIsFound_data()
    {
        QTest::addColumn<qint64>("serverShiftSecs");
        QTest::newRow("same clocks") << qint64(0);
        QTest::newRow("server writes UTC, read in UTC+8") << qint64(-8 * 3600);
        QTest::newRow("client clock an hour ahead of the server's") << qint64(-3600);
    }

    // Sixty copies in one batch, copy 1's answer lost though the back-end
    // made its task: listed newest first, that task sits on the second page.
    // However the server writes its times and wherever the client's clock
    // stands, the reads reach it and the row is done; it is never failed
    // and never sent again.
    void madeTaskOnALaterPageIsFound()
    {
        QFETCH(qint64, serverShiftSecs);
        f.loadReadyRows(60);
        f.backend.createdAtShiftSecs = serverShiftSecs;
        QString madeTask;
        f.backend.createAnswer = [&](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (body.value("oral_text_id").toInteger() != 1)
                return std::nullopt;
            madeTask = f.backend.commit(body);
            return TestServer::Response::make(504).asHeld(); // lost once every other task is made
        };
        auto submitting = f.store->submit();
        QVERIFY(QTest::qWaitFor([&] { return f.countTo(LaunchBackend::createPath) == 60 && f.api->server.openCount() == 1; }, 60000));
        f.api->server.releaseHeld();
        await(std::move(submitting));
        QCOMPARE(f.backend.tasks.size(), 60);
        QCOMPARE(f.backend.tasks.first().copyId, quint64(1)); // the oldest: last on the list
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::done(madeTask));
        QVERIFY(f.api->clock.elapsedMs() < tuning().settleWindowMs);
        f.backend.createAnswer = nullptr;
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
    }

    void taskListedWithoutItsAccountIsEvidence_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("tpa_id missing") << int(LaunchBackend::AccountField::missing);
        QTest::newRow("tpa_id as text") << int(LaunchBackend::AccountField::text);
    }

    // The list does not give the task's account in a form that reads: that
    // account is unknown, not another one, so the task's status is read and
    // names the copy.
    void taskListedWithoutItsAccountIsEvidence()
    {
        QFETCH(int, field);
        f.loadReadyRows(1);
        f.backend.taskAccount = LaunchBackend::AccountField(field);
        QString madeTask;
        f.backend.createAnswer = [&](const QJsonObject &body) -> std::optional<TestServer::Response> {
            madeTask = f.backend.commit(body);
            return TestServer::Response::make(504);
        };
        await(f.store->submit());
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::done(madeTask));
        f.backend.createAnswer = nullptr;
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
    }

    void wallClockStepsChangeNoWindow_data()
    {
        QTest::addColumn<qint64>("stepSecs");
        QTest::addColumn<bool>("commits");
        QTest::newRow("10 minutes forward, made later") << qint64(600) << true;
        QTest::newRow("10 minutes forward, never made") << qint64(600) << false;
        QTest::newRow("a day back, never made") << qint64(-86400) << false;
    }

    // The wall clock is set forward or back right after the loss. The
    // window is elapsed time: a step neither ends it (the back-end's task,
    // made 20 s later, settles the row) nor lengthens it (unverified a
    // window after the loss, not later).
    void wallClockStepsChangeNoWindow()
    {
        QFETCH(qint64, stepSecs);
        QFETCH(bool, commits);
        f.loadReadyRows(1);
        QString madeTask;
        f.backend.createAnswer = [&](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (commits)
                f.api->clock.schedule(20000, [&, body] { madeTask = f.backend.commit(body); });
            return TestServer::Response::make(504);
        };
        await(f.store->submit());
        const qint64 lostAt = f.api->clock.elapsedMs();
        f.api->clock.setNow(f.api->clock.now().addSecs(stepSecs));
        const auto settledAt = watchSettle(1);
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        if (commits) {
            QCOMPARE(f.row(1).submit, SubmitState::done(madeTask));
        } else {
            QCOMPARE(f.row(1).submit, SubmitState::unverified(kLostText));
            QCOMPARE(**settledAt - lostAt, tuning().settleWindowMs);
        }
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
    }

    // A relaunched copy: an earlier attempt of it failed an hour ago and
    // names it. With no batch and the answer lost, that task is no evidence
    // of this creation, so the row stays checked (a reload and a second
    // submit change nothing) until the back-end's late task turns up.
    void olderTaskOfTheCopySettlesNothing()
    {
        f.loadReadyRows(1);
        f.backend.tasksUseCopies = true;
        const QDateTime now = f.api->clock.now();
        f.backend.tasks.append(LaunchBackend::Task{QStringLiteral("400"), 1, 0, 1, now.addSecs(-3600), QStringLiteral("failed")});
        f.api->server.enqueue(LaunchBackend::batchPath, TestServer::Response::make(500));
        QString madeTask;
        f.backend.createAnswer = [&](const QJsonObject &body) -> std::optional<TestServer::Response> {
            f.api->clock.schedule(400, [&, body] { madeTask = f.backend.commit(body); });
            return TestServer::Response::make(504);
        };
        await(f.store->submit());
        QCOMPARE(f.row(1).submit, SubmitState::checking(kLostText));
        // The first check has read the task list.
        QVERIFY(QTest::qWaitFor([&] { return f.countTo(LaunchBackend::taskListPath) >= 1; }, tessaranTryTimeoutMs));
        f.quiet();
        f.reload(); // read before the back-end made the task: copy 1 unused
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);

        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QVERIFY(!madeTask.isEmpty());
        QCOMPARE(f.row(1).submit, SubmitState::done(madeTask));
        f.reload();
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
    }

    void unknownCopyIsReadAgain_data()
    {
        QTest::addColumn<QJsonValue>("copy");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("as text") << QJsonValue(QStringLiteral("1"));
    }

    // The task was made, but the first read of its status does not name its
    // copy: that says nothing, and the task is read again until it does.
    void unknownCopyIsReadAgain()
    {
        QFETCH(QJsonValue, copy);
        f.loadReadyRows(1);
        QString madeTask;
        f.backend.createAnswer = [&](const QJsonObject &body) -> std::optional<TestServer::Response> {
            madeTask = f.backend.commit(body);
            return TestServer::Response::make(504);
        };
        QJsonObject status{{"task_id", "500"}, {"status", "analyzing"}};
        if (!copy.isUndefined())
            status.insert("oral_text_id", copy);
        f.api->server.enqueue(LaunchBackend::taskStatusPath, TestServer::envelope(status));
        await(f.store->submit());
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::done(madeTask));
        QVERIFY(f.countTo(LaunchBackend::taskStatusPath) >= 2);
        f.backend.createAnswer = nullptr;
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
    }

    // With no batch the reads go through the task list of every batch up to
    // its cap: 1,001 older tasks of the account, half of them live, none the
    // creation's. The row is unverified after the window, never failed. A
    // live task's status is read once (its copy is then known), an ended
    // one's never, and a round reads at most its share of statuses.
    void longListOfOtherTasks()
    {
        f.loadReadyRows(1);
        VideoLaunchStore::Tuning tuning = f.store->tuning();
        tuning.settleStatusReads = 20;
        tuning.settleIntervalMs = 20000; // three rounds in the window
        f.store->setTuning(tuning);
        const QDateTime before = f.api->clock.now().addSecs(-7200);
        for (int i = 0; i < 1001; ++i) {
            f.backend.tasks.append(LaunchBackend::Task{QString::number(10000 + i), 1, 0, quint64(20000 + i), before.addSecs(i),
                                                       i % 2 ? QStringLiteral("settled") : QStringLiteral("failed")});
        }
        f.api->server.enqueue(LaunchBackend::batchPath, TestServer::Response::make(500));
        submitLosingTheAnswers();
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::unverified(kLostText));
        f.quiet();
        // Every round reads the list to its cap (21 pages: 20 read).
        const int pages = f.countTo(LaunchBackend::taskListPath);
        QCOMPARE(pages % VideoLaunchStore::settlePageCap, 0);
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::taskListPath))
            QVERIFY(LaunchBackend::queryInt(request, "index") <= VideoLaunchStore::settlePageCap);
        const int rounds = pages / VideoLaunchStore::settlePageCap;
        QVERIFY2(rounds >= 3, qPrintable(QString::number(rounds)));
        QSet<QString> statusRead;
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::taskStatusPath)) {
            const QString taskId = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue("task_id");
            QVERIFY2(!statusRead.contains(taskId), qPrintable(taskId));
            QVERIFY2(taskId.toInt() % 2 == 1, qPrintable(taskId)); // live ones only
            statusRead.insert(taskId);
        }
        QCOMPARE(statusRead.size(), 20 * rounds);
        QVERIFY(!f.row(1).isSubmittable());
    }

    // A creation that never left the machine (the host refused the
    // connection) is known not made: the plain error, nothing kept, and the
    // next submit sends it.
    void neverSentOffersThePlainRetry()
    {
        ChargeLedger ledger{QString()};
        f.store->keepUnsettledIn(&ledger);
        f.loadReadyRows(1);
        f.api->server.stopListening();
        f.api->nam.clearConnectionCache();
        await(f.store->submit());
        QCOMPARE(f.row(1).submit, SubmitState::failed(kLostText));
        QVERIFY(keptIds(ledger).isEmpty());
        QVERIFY(f.row(1).isSubmittable());
        QVERIFY(f.api->server.resumeListening());
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
        QVERIFY(f.row(1).submit.isDone());
        f.store.reset(); // before the ledger
    }

    // A creation whose answer was lost is still unknown after the program
    // restarts: its row is checked, never sent unasked.
    void lostCreationOutlivesTheProcess()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto ledger = openLedger(path);
        f.store->keepUnsettledIn(ledger.get());
        f.loadReadyRows(1);
        submitLosingTheAnswers();
        QVERIFY(f.row(1).submit.isChecking());
        f.store.reset();
        awaitTask(ledger->flushed());
        ledger.reset();

        remakeStore();
        auto next = openLedger(path);
        f.store->keepUnsettledIn(next.get());
        f.backend.taskReadsFail = true;
        f.reload();
        QCOMPARE(f.row(1).submit.kind(), SubmitState::Kind::checking);
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
        f.store.reset(); // before the ledger
    }

    // A creation kept by an earlier period, whatever its stored loss time
    // (a day ahead of the clock here), is read for afresh: unverified one
    // window after this store began, never failed.
    void keptCreationIsCheckedAfresh()
    {
        SettingsSandbox sandbox;
        QVERIFY(sandbox.isValid());
        const std::unique_ptr<QSettings> settings = sandbox.settings();
        const QDateTime keptAt = f.api->clock.now();
        UnsettledCreates::write(*settings, UnsettledCreate{1, 1, 0, keptAt.addDays(1), QStringLiteral("旧的")});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        auto ledger = openLedger(path);
        // Kept by an earlier version in the settings: taken over.
        f.store->keepUnsettledIn(ledger.get(), settings.get());
        QVERIFY(UnsettledCreates::read(*settings).isEmpty());
        f.backend.copies.append(LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)));
        f.backend.readyAccount(1);
        const qint64 start = f.api->clock.elapsedMs();
        f.reload();
        QCOMPARE(f.row(1).submit, SubmitState::checking(QStringLiteral("旧的")));
        const auto settledAt = watchSettle(1);
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::unverified(QStringLiteral("旧的")));
        QCOMPARE(**settledAt - start, tuning().settleWindowMs);
        QCOMPARE(keptIds(*ledger), QList<quint64>{1});
        f.store.reset(); // before the ledger
        // The next process reads it from the file.
        awaitTask(ledger->flushed());
        ledger.reset();
        QCOMPARE(keptIds(*openLedger(path)), QList<quint64>{1});
    }

    // Reads that keep failing: unverified past the window (not sent, not
    // ticked, kept so by a reload); the reads go on, slowing, and end at
    // their bound. A task found before then still makes the row done.
    void unverifiedRowIsStillReadFor()
    {
        f.loadReadyRows(2);
        f.backend.taskReadsFail = true;
        QString madeTask;
        f.backend.createAnswer = [&](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (body.value("oral_text_id").toInteger() == 2) // made ten minutes later
                f.api->clock.schedule(600000, [&, body] { madeTask = f.backend.commit(body); });
            return TestServer::Response::make(504);
        };
        await(f.store->submit());
        const qint64 lostAt = f.api->clock.elapsedMs();
        QVERIFY(drive([&] { return f.row(1).submit.isUnverified() && f.row(2).submit.isUnverified(); }));
        QCOMPARE(f.api->clock.elapsedMs() - lostAt, tuning().settleWindowMs);
        QVERIFY(!f.row(1).isSubmittable());
        f.reload();
        QCOMPARE(f.row(1).submit, SubmitState::unverified(kLostText));
        // Neither its own box nor the select-all changes it.
        const bool ticked = f.row(1).included;
        f.store->toggleIncluded(1);
        f.store->setAllIncluded(!ticked);
        QCOMPARE(f.row(1).included, ticked);
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);

        f.backend.taskReadsFail = false;
        QVERIFY(drive([&] { return f.row(2).submit.isDone(); }));
        QCOMPARE(f.row(2).submit, SubmitState::done(madeTask));
        QCOMPARE(f.row(1).submit, SubmitState::unverified(kLostText));
        QVERIFY(drive([&] { return f.api->clock.pendingCount() == 0; }));
        const int reads = f.countTo(LaunchBackend::taskListPath);
        QVERIFY2(reads >= 5 && reads <= 40, qPrintable(QString::number(reads)));
        QVERIFY(f.api->clock.elapsedMs() - lostAt >= tuning().settleReadForMs);
        f.api->clock.advance(tuning().settleReadForMs);
        f.quiet();
        QCOMPARE(f.countTo(LaunchBackend::taskListPath), reads);
        // The reads ended, and the row says so: nothing promises more checking.
        QCOMPARE(f.row(1).submit, SubmitState::unverified(kLostText, false));
    }

    // A creation whose answer is lost while the reads for another pause is
    // read for at once: its window starts when it was lost, not at the
    // next read.
    void lossDuringAPauseIsReadAtOnce()
    {
        f.loadReadyRows(2);
        f.backend.holdPaths.insert(LaunchBackend::createPath);
        f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return TestServer::Response::make(504);
        };
        auto running = f.store->submit();
        QVERIFY(f.api->server.waitForHeld(2));
        f.backend.holdPaths.clear();
        // The first answer is lost: its reads begin, then pause.
        QVERIFY(f.api->server.releaseHeld(0));
        QVERIFY(Settle::untilIdle(*f.api));
        const int readsBefore = f.countTo(LaunchBackend::taskListPath);
        QVERIFY(readsBefore > 0);
        // The second is lost during that pause, with no time passing.
        f.api->server.releaseHeld();
        await(std::move(running));
        QVERIFY(Settle::untilIdle(*f.api));
        QVERIFY(f.countTo(LaunchBackend::taskListPath) > readsBefore);
        f.backend.taskReadsFail = true;
        const qint64 lostAt = f.api->clock.elapsedMs();
        QVERIFY(drive([&] { return f.row(1).submit.isUnverified() && f.row(2).submit.isUnverified(); }));
        QCOMPARE(f.api->clock.elapsedMs() - lostAt, tuning().settleWindowMs);
    }

    // The user's confirmed release: the row comes back idle and unticked,
    // so the next submit leaves it; a tick and a submit send it again.
    void releasedRowComesBackUnticked()
    {
        f.loadReadyRows(2);
        f.backend.createAnswer = [](const QJsonObject &body) -> std::optional<TestServer::Response> {
            if (body.value("oral_text_id").toInteger() == 1)
                return TestServer::Response::make(504);
            return std::nullopt;
        };
        await(f.store->submit());
        QVERIFY(drive([&] { return f.row(1).submit.isUnverified(); }));
        QVERIFY(f.row(1).included);

        f.store->releaseUnverified(1);
        QCOMPARE(f.row(1).submit, SubmitState::idle());
        QVERIFY(!f.row(1).included);
        QVERIFY(f.store->unsettledCopyIds().isEmpty());
        f.backend.createAnswer = nullptr;
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);
        f.reload();
        QVERIFY(!f.row(1).included); // the user's untick survives a reload
        f.store->toggleIncluded(1);
        await(f.store->submit());
        QCOMPARE(createsOf(1), 2);
        QVERIFY(f.row(1).submit.isDone());
        f.store->releaseUnverified(1); // not unverified: nothing
        QVERIFY(f.row(1).submit.isDone());
    }

    void sessionEndsWhileTheCreationIsOnTheWire_data()
    {
        QTest::addColumn<bool>("commits");
        QTest::newRow("made") << true;
        QTest::newRow("never made") << false;
    }

    // A sign-out destroys the store while a creation is on the wire; the
    // next period's store shows that copy as being checked (the history
    // lists it as unused) until the task list settles it, or, with no task,
    // as unverified.
    void sessionEndsWhileTheCreationIsOnTheWire()
    {
        QFETCH(bool, commits);
        ChargeLedger ledger{QString()};
        f.store->keepUnsettledIn(&ledger);
        f.loadReadyRows(2);
        f.backend.holdPaths.insert(LaunchBackend::createPath);
        // Whatever the back-end does, the answers reach nobody.
        f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return TestServer::envelope(QJsonObject{{"task_id", "0"}});
        };
        auto running = f.store->submit();
        QVERIFY(f.api->server.waitForHeld(2));
        const QList<TestServer::RecordedRequest> onTheWire = f.api->server.heldRequests();
        f.api->clock.advance(1000);
        f.store.reset();
        const QDateTime lostAt = f.api->clock.now();
        // The back-end answers nobody; it made the tasks, or not.
        f.backend.holdPaths.clear();
        if (commits) {
            for (const auto &request : onTheWire)
                f.backend.commit(request.jsonBody().toObject());
        }
        f.api->server.releaseHeld();
        f.quiet();
        QCOMPARE(keptIds(ledger).size(), 2);
        QCOMPARE(ledger.find(kKind, QStringLiteral("1"))->lostAt, lostAt);
        QCOMPARE(Json::uintOr(ledger.find(kKind, QStringLiteral("1"))->data, u"batch_id"), quint64(77));

        remakeStore();
        f.store->keepUnsettledIn(&ledger);
        f.backend.holdPaths.insert(LaunchBackend::taskListPath); // the first check waits
        f.backend.createAnswer = nullptr;
        const qint64 start = f.api->clock.elapsedMs();
        f.reload();
        QCOMPARE(f.row(1).submit, SubmitState::checking(QStringLiteral("提交状态丢失,请重试")));
        QCOMPARE(f.row(2).submit.kind(), SubmitState::Kind::checking);
        QVERIFY(f.store->submittableRows().isEmpty());
        await(f.store->submit());
        QCOMPARE(f.countTo(LaunchBackend::createPath), 2);
        f.backend.holdPaths.clear();
        f.api->server.releaseHeld();

        const auto settledAt = watchSettle(1);
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking() && !f.row(2).submit.isChecking(); }));
        const qint64 waited = **settledAt - start;
        if (commits) {
            QVERIFY(f.row(1).submit.isDone());
            QVERIFY(f.row(2).submit.isDone());
            QVERIFY(waited < tuning().settleWindowMs);
            QVERIFY(keptIds(ledger).isEmpty());
        } else {
            QCOMPARE(f.row(1).submit, SubmitState::unverified(QStringLiteral("提交状态丢失,请重试")));
            QVERIFY(!f.row(2).isSubmittable());
            QCOMPARE(waited, tuning().settleWindowMs);
            QCOMPARE(keptIds(ledger).size(), 2);
        }
        await(f.store->submit());
        QCOMPARE(f.countTo(LaunchBackend::createPath), 2);
        f.store.reset(); // before the ledger
    }

    // Known answers leave nothing in the settings; a history that lists a
    // kept copy as used forgets it, and one that does not list it (another
    // user's) forgets it after a week.
    void knownAnswersLeaveNothingKept()
    {
        SettingsSandbox sandbox;
        const std::unique_ptr<QSettings> settings = sandbox.settings();
        const QDateTime now = f.api->clock.now();
        UnsettledCreates::write(*settings, UnsettledCreate{2, 2, 70, now, QStringLiteral("旧的")});
        UnsettledCreates::write(*settings, UnsettledCreate{8, 2, 70, now.addDays(-8), QStringLiteral("旧的")});
        UnsettledCreates::write(*settings, UnsettledCreate{9, 2, 70, now.addDays(-6), QStringLiteral("旧的")});
        ChargeLedger ledger{QString()};
        f.store->keepUnsettledIn(&ledger, settings.get());
        f.backend.copies.append(LaunchBackend::copy(2, 2, LaunchFixture::spoken(40), QStringLiteral("2024-05-01 10:00:00"), 600));
        f.loadReadyRows(1);
        QCOMPARE(f.store->unsettledCopyIds(), QList<quint64>{9}); // copy 2 is used by a task
        QCOMPARE(keptIds(ledger), QList<quint64>{9});
        ledger.settle(kKind, QStringLiteral("9"));
        f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return LaunchBackend::fail(5000, QStringLiteral("文案含敏感词"));
        };
        await(f.store->submit());
        QCOMPARE(f.row(1).submit, SubmitState::failed(QStringLiteral("文案含敏感词")));
        QVERIFY(keptIds(ledger).isEmpty());
        f.store.reset();
    }

    // A history read that began before the loss lists the copy as used by
    // an earlier task: that is no evidence of this creation, whatever the
    // wall clock says of the two times (set back between them here).
    void historyReadBeforeTheLossSettlesNothing()
    {
        f.loadReadyRows(1);
        f.backend.copies[0].insert("used_task_id", 999);
        f.backend.holdPaths.insert(LaunchBackend::historyPath);
        auto reloading = f.store->reload({});
        QVERIFY(f.api->server.waitForHeld(1));
        f.api->clock.setNow(f.api->clock.now().addSecs(-3600));
        submitLosingTheAnswers();
        QCOMPARE(f.row(1).submit, SubmitState::checking(kLostText));
        f.backend.holdPaths.clear();
        f.api->server.releaseHeld();
        await(std::move(reloading));
        QCOMPARE(f.store->unsettledCopyIds(), QList<quint64>{1});
        f.api->clock.advance(1);
        f.reload(); // begun after the loss: the copy is used by a task
        QVERIFY(f.store->unsettledCopyIds().isEmpty());
        QVERIFY(!f.store->rowIndex(1));
    }

    void keptCreatesReadBack()
    {
        SettingsSandbox sandbox;
        const std::unique_ptr<QSettings> settings = sandbox.settings();
        const QDateTime at = QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15, 250), Qt::UTC);
        const UnsettledCreate create{9007199254740993ULL, 4, 0, at, QStringLiteral("网络异常,请重试")};
        UnsettledCreates::write(*settings, create);
        settings->setValue(UnsettledCreates::settingsGroup + QStringLiteral("/12"), QStringLiteral("{\"tpa_id\":1}"));
        settings->setValue(UnsettledCreates::settingsGroup + QStringLiteral("/x"), QStringLiteral("{}"));
        const auto read = UnsettledCreates::read(*settings);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.value(create.copyId), create);
        settings->beginGroup(UnsettledCreates::settingsGroup);
        QCOMPARE(settings->childKeys(), QStringList{QString::number(create.copyId)}); // the unreadable ones went
        settings->endGroup();
        UnsettledCreates::remove(*settings, create.copyId);
        QVERIFY(UnsettledCreates::read(*settings).isEmpty());

        // An entry an earlier version wrote with its send time still reads.
        settings->setValue(UnsettledCreates::settingsGroup + QStringLiteral("/8"),
                           QStringLiteral("{\"tpa_id\":4,\"batch_id\":0,\"lost_at\":\"2024-03-01T08:30:15.250Z\",\"sent_at\":\"soon\"}"));
        QCOMPARE(UnsettledCreates::read(*settings).value(8), (UnsettledCreate{8, 4, 0, at, QString()}));
    }

    // Another holder of the user's ledger writes the copy's lost creation
    // anew (another batch, another text) after the store has read it: the
    // row shows, and the reads look in, what the ledger holds now.
    void creationWrittenAnewInTheLedgerIsReadAnew()
    {
        ChargeLedger ledger{QString()};
        const auto storeFirst = qScopeGuard([this] { f.store.reset(); });
        f.store->keepUnsettledIn(&ledger);
        f.loadReadyRows(1);
        submitLosingTheAnswers();
        QCOMPARE(f.row(1).submit, SubmitState::checking(kLostText));
        QVERIFY(QTest::qWaitFor([&] { return f.countTo(LaunchBackend::taskListPath) == 1; }, tessaranTryTimeoutMs));
        f.quiet();

        const QString otherText = QStringLiteral("另一次提交的回答丢失");
        ledger.markLost(kKind, QStringLiteral("1"),
                        QJsonObject{{"tpa_id", 1}, {"batch_id", 78}, {"message", otherText}});
        f.reload();
        QCOMPARE(f.row(1).submit, SubmitState::checking(otherText));
        QVERIFY(drive([&] { return f.countTo(LaunchBackend::taskListPath) == 2; }));
        const QList<TestServer::RecordedRequest> reads = f.api->server.requestsTo(LaunchBackend::taskListPath);
        QCOMPARE(QUrlQuery(QString::fromUtf8(reads.first().rawQuery)).queryItemValue("batch_id"), QStringLiteral("77"));
        QCOMPARE(QUrlQuery(QString::fromUtf8(reads.last().rawQuery)).queryItemValue("batch_id"), QStringLiteral("78"));
    }

    void storeDestroyedWhileSettling_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("reading the task list") << true;
        QTest::newRow("between two reads") << false;
    }

    void storeDestroyedWhileSettling()
    {
        QFETCH(bool, reading);
        ChargeLedger ledger{QString()};
        f.store->keepUnsettledIn(&ledger);
        f.loadReadyRows(1);
        f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return TestServer::Response::make(504);
        };
        if (reading)
            f.backend.holdPaths.insert(LaunchBackend::taskListPath);
        await(f.store->submit());
        if (reading)
            QVERIFY(f.api->server.waitForHeld(1));
        else
            QVERIFY(QTest::qWaitFor([&] { return f.countTo(LaunchBackend::taskListPath) == 1 && f.api->server.openCount() == 0; },
                                        tessaranTryTimeoutMs));
        QVERIFY(f.row(1).submit.isChecking());
        f.store.reset();
        f.api->server.releaseHeld();
        f.quiet();
        f.api->clock.advance(120000);
        f.quiet();
        QCOMPARE(f.countTo(LaunchBackend::taskListPath), 1);
        QCOMPARE(keptIds(ledger), QList<quint64>{1});
    }
};

TESSARAN_TEST_MAIN(TestLaunchSettle)
#include "tst_launchsettle.moc"
