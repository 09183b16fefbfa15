#include "LaunchFixture.h"
#include "support/SettingsSandbox.h"
#include "support/TestMain.h"

#include <QSettings>

using SubmitState = VideoLaunchStore::SubmitState;

Q_DECLARE_METATYPE(TestServer::Response)

namespace {

const QString kLostText = QStringLiteral("网络异常,请重试");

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

    // Lets the store work, moving the fake clock to its next timer whenever
    // no request is open, until done() holds. Time moves only from one
    // scheduled wake-up to the next, however slow the machine.
    bool drive(const std::function<bool()> &done)
    {
        return QTest::qWaitFor(
            [&] {
                if (done())
                    return true;
                FakeClock &clock = f.api->clock;
                if (f.api->server.openCount() == 0 && clock.pendingCount() > 0)
                    clock.advance(std::max<qint64>(clock.nextDeadlineMs() - clock.elapsedMs(), 0));
                return done();
            },
            20000);
    }

    // The fake time at which the row first stops being checked.
    std::shared_ptr<std::optional<QDateTime>> watchSettle(quint64 copyId)
    {
        auto at = std::make_shared<std::optional<QDateTime>>();
        connect(f.store.get(), &VideoLaunchStore::rowsChanged, f.store.get(), [this, at, copyId] {
            if (!*at && f.store->rowIndex(copyId) && !f.row(copyId).submit.isChecking())
                *at = f.api->clock.now();
        });
        return at;
    }

    // Every creation's answer is lost (a gateway's 504): submits the
    // submittable rows and gives the time the answers were lost.
    QDateTime submitLosingTheAnswers()
    {
        f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return TestServer::Response::make(504);
        };
        await(f.store->submit());
        return f.api->clock.now();
    }

    void remakeStore()
    {
        f.store = std::make_unique<VideoLaunchStore>(f.video, f.copywriting, &f.api->clock, *f.center);
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void lostAnswerSettledByTheTaskList_data()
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
    // task list, and failed (to be sent again) only after the window.
    void lostAnswerSettledByTheTaskList()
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
        const QDateTime lostAt = f.api->clock.now();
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
        const qint64 waited = lostAt.msecsTo(**settledAt);
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::taskListPath)) {
            const QUrlQuery query(QString::fromUtf8(request.rawQuery));
            QCOMPARE(query.queryItemValue("batch_id"), batchFails ? QString() : QStringLiteral("77"));
        }
        if (commits) {
            QCOMPARE(f.row(1).submit, SubmitState::done(madeTask));
            QVERIFY2(waited < f.store->settleWindowMs, qPrintable(QString::number(waited)));
            await(f.store->submit());
            QCOMPARE(createsOf(1), 1);
        } else {
            QCOMPARE(f.row(1).submit, SubmitState::failed(kLostText));
            QVERIFY2(waited >= f.store->settleWindowMs, qPrintable(QString::number(waited)));
            QVERIFY(f.countTo(LaunchBackend::taskListPath) > 1); // earlier reads settled nothing
            QVERIFY(f.row(1).isSubmittable());
            f.backend.createAnswer = nullptr;
            await(f.store->submit());
            QCOMPARE(createsOf(1), 2);
            QVERIFY(f.row(1).submit.isDone());
        }
        QVERIFY(f.store->unsettledCopyIds().isEmpty());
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
        // The first check has read the task list (and the old task's status).
        QVERIFY(QTest::qWaitFor([&] { return f.countTo(LaunchBackend::taskListPath) >= 1; }));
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

    // With no batch the check reads the task list of every batch, newest
    // first: 1,001 tasks made before the creation was sent end the read at
    // its first page. The creation was never made: the row fails once the
    // window has passed, after a handful of reads of the first page; the
    // copies of its live tasks are read once (an ended one is not read).
    void longListOfOlderTasks()
    {
        f.loadReadyRows(1);
        const QDateTime before = f.api->clock.now().addSecs(-7200);
        for (int i = 0; i < 1001; ++i) {
            f.backend.tasks.append(LaunchBackend::Task{QString::number(10000 + i), 1, 0, quint64(20000 + i), before.addSecs(i),
                                                       i % 2 ? QStringLiteral("settled") : QStringLiteral("failed")});
        }
        f.api->server.enqueue(LaunchBackend::batchPath, TestServer::Response::make(500));
        const QDateTime lostAt = submitLosingTheAnswers();
        const auto settledAt = watchSettle(1);
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::failed(kLostText));
        QVERIFY(lostAt.msecsTo(**settledAt) >= f.store->settleWindowMs);
        QVERIFY2(f.countTo(LaunchBackend::taskListPath) <= 6, qPrintable(QString::number(f.countTo(LaunchBackend::taskListPath))));
        QSet<QString> statusRead;
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::taskStatusPath)) {
            const QString taskId = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue("task_id");
            QVERIFY2(!statusRead.contains(taskId), qPrintable(taskId));
            QVERIFY2(taskId.toInt() % 2 == 1, qPrintable(taskId)); // live ones only
            statusRead.insert(taskId);
        }
        QCOMPARE(statusRead.size(), 25); // of the first page
        for (const auto &request : f.api->server.requestsTo(LaunchBackend::taskListPath))
            QCOMPARE(LaunchBackend::queryInt(request, "index"), 1);
    }

    // A kept creation whose loss time lies a day ahead of the clock is
    // checked as one lost now: it fails a settle window from now.
    void lossTimeAheadOfTheClockCountsAsNow()
    {
        SettingsSandbox sandbox;
        QVERIFY(sandbox.isValid());
        const std::unique_ptr<QSettings> settings = sandbox.settings();
        const QDateTime now = f.api->clock.now();
        const QDateTime ahead = now.addDays(1);
        UnsettledCreates::write(*settings, UnsettledCreate{1, 1, 0, ahead, QStringLiteral("旧的"), ahead});
        f.store->keepUnsettledIn(settings.get());
        f.backend.copies.append(LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)));
        f.backend.readyAccount(1);
        f.reload();
        QCOMPARE(f.row(1).submit, SubmitState::checking(QStringLiteral("旧的")));
        const auto settledAt = watchSettle(1);
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::failed(QStringLiteral("旧的")));
        const qint64 waited = now.msecsTo(**settledAt);
        QVERIFY2(waited >= f.store->settleWindowMs && waited < 2 * f.store->settleWindowMs, qPrintable(QString::number(waited)));
        QVERIFY(UnsettledCreates::read(*settings).isEmpty());
        f.store.reset(); // before the settings
    }

    // Reads that keep failing: the checking slows down and ends at its
    // bound, leaving the row unverified (not sent, not ticked, kept so by a
    // reload) and reading no more. The user's release makes it go again.
    void checkingEndsPastItsBound()
    {
        f.loadReadyRows(1);
        f.backend.taskReadsFail = true;
        const QDateTime lostAt = submitLosingTheAnswers();
        const auto endedAt = watchSettle(1);
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::unverified(kLostText));
        const qint64 waited = lostAt.msecsTo(**endedAt);
        QVERIFY2(waited >= f.store->settleGiveUpMs && waited < f.store->settleGiveUpMs + f.store->settleIntervalMaxMs,
                 qPrintable(QString::number(waited)));
        const int reads = f.countTo(LaunchBackend::taskListPath);
        QVERIFY2(reads >= 5 && reads <= 30, qPrintable(QString::number(reads)));
        QVERIFY(!f.row(1).isSubmittable());

        f.backend.taskReadsFail = false;
        f.api->clock.advance(f.store->settleGiveUpMs);
        f.quiet();
        QCOMPARE(f.countTo(LaunchBackend::taskListPath), reads);
        f.reload();
        QCOMPARE(f.row(1).submit, SubmitState::unverified(kLostText));
        f.store->toggleIncluded(1);
        QVERIFY(f.row(1).included);
        await(f.store->submit());
        QCOMPARE(createsOf(1), 1);

        f.store->releaseUnverified(1);
        QCOMPARE(f.row(1).submit, SubmitState::failed(kLostText));
        QVERIFY(f.row(1).isSubmittable());
        QVERIFY(f.store->unsettledCopyIds().isEmpty());
        f.backend.createAnswer = nullptr;
        await(f.store->submit());
        QCOMPARE(createsOf(1), 2);
        QVERIFY(f.row(1).submit.isDone());
    }

    // Reads that fail, or a status that cannot be read, show no absence.
    void failedReadsSettleNothing()
    {
        f.loadReadyRows(1);
        f.backend.taskReadsFail = true;
        const QDateTime lostAt = submitLosingTheAnswers();
        QVERIFY(drive([&] {
            return lostAt.msecsTo(f.api->clock.now()) > 3 * f.store->settleWindowMs
                && f.countTo(LaunchBackend::taskListPath) > 3;
        }));
        QCOMPARE(f.row(1).submit, SubmitState::checking(kLostText));
        f.backend.taskReadsFail = false;
        QVERIFY(drive([&] { return !f.row(1).submit.isChecking(); }));
        QCOMPARE(f.row(1).submit, SubmitState::failed(kLostText));
    }

    void sessionEndsWhileTheCreationIsOnTheWire_data()
    {
        QTest::addColumn<bool>("commits");
        QTest::newRow("made") << true;
        QTest::newRow("never made") << false;
    }

    // A sign-out destroys the store while a creation is on the wire; the
    // next period's store shows that copy as being checked (the history
    // lists it as unused) until the task list settles it.
    void sessionEndsWhileTheCreationIsOnTheWire()
    {
        QFETCH(bool, commits);
        SettingsSandbox sandbox;
        QVERIFY(sandbox.isValid());
        const std::unique_ptr<QSettings> settings = sandbox.settings();
        f.store->keepUnsettledIn(settings.get());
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
        QCOMPARE(UnsettledCreates::read(*settings).size(), 2);
        QCOMPARE(UnsettledCreates::read(*settings).value(1).lostAt, lostAt);
        QCOMPARE(UnsettledCreates::read(*settings).value(1).batchId, quint64(77));

        remakeStore();
        f.store->keepUnsettledIn(settings.get());
        f.backend.holdPaths.insert(LaunchBackend::taskListPath); // the first check waits
        f.backend.createAnswer = nullptr;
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
        const qint64 waited = lostAt.msecsTo(**settledAt);
        if (commits) {
            QVERIFY(f.row(1).submit.isDone());
            QVERIFY(f.row(2).submit.isDone());
            QVERIFY(waited < f.store->settleWindowMs);
        } else {
            QCOMPARE(f.row(1).submit, SubmitState::failed(QStringLiteral("提交状态丢失,请重试")));
            QVERIFY(f.row(2).isSubmittable());
            QVERIFY(waited >= f.store->settleWindowMs);
        }
        QVERIFY(UnsettledCreates::read(*settings).isEmpty());
        f.store.reset(); // before the settings
    }

    // Known answers leave nothing in the settings; a history that lists a
    // kept copy as used forgets it, and one that does not list it (another
    // user's) forgets it after a week.
    void knownAnswersLeaveNothingKept()
    {
        SettingsSandbox sandbox;
        const std::unique_ptr<QSettings> settings = sandbox.settings();
        const QDateTime now = f.api->clock.now();
        UnsettledCreates::write(*settings, UnsettledCreate{2, 2, 70, now, QStringLiteral("旧的"), QDateTime()});
        UnsettledCreates::write(*settings, UnsettledCreate{8, 2, 70, now.addDays(-8), QStringLiteral("旧的"), QDateTime()});
        UnsettledCreates::write(*settings, UnsettledCreate{9, 2, 70, now.addDays(-6), QStringLiteral("旧的"), QDateTime()});
        f.store->keepUnsettledIn(settings.get());
        f.backend.copies.append(LaunchBackend::copy(2, 2, LaunchFixture::spoken(40), QStringLiteral("2024-05-01 10:00:00"), 600));
        f.loadReadyRows(1);
        QCOMPARE(f.store->unsettledCopyIds(), QList<quint64>{9}); // copy 2 is used by a task
        QCOMPARE(UnsettledCreates::read(*settings).keys(), QList<quint64>{9});
        UnsettledCreates::remove(*settings, 9);
        f.backend.createAnswer = [](const QJsonObject &) -> std::optional<TestServer::Response> {
            return LaunchBackend::fail(5000, QStringLiteral("文案含敏感词"));
        };
        await(f.store->submit());
        QCOMPARE(f.row(1).submit, SubmitState::failed(QStringLiteral("文案含敏感词")));
        QVERIFY(UnsettledCreates::read(*settings).isEmpty());
        f.store.reset();
    }

    void keptCreatesReadBack()
    {
        SettingsSandbox sandbox;
        const std::unique_ptr<QSettings> settings = sandbox.settings();
        const QDateTime at = QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15, 250), Qt::UTC);
        const UnsettledCreate create{9007199254740993ULL, 4, 0, at, QStringLiteral("网络异常,请重试"), QDateTime()};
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

        // With its send time; one that does not read is not known.
        const UnsettledCreate sent{7, 4, 70, at, QStringLiteral("x"), at.addMSecs(-1500)};
        UnsettledCreates::write(*settings, sent);
        QCOMPARE(UnsettledCreates::read(*settings).value(7), sent);
        settings->setValue(UnsettledCreates::settingsGroup + QStringLiteral("/8"),
                           QStringLiteral("{\"tpa_id\":4,\"batch_id\":0,\"lost_at\":\"2024-03-01T08:30:15.250Z\",\"sent_at\":\"soon\"}"));
        QCOMPARE(UnsettledCreates::read(*settings).value(8), (UnsettledCreate{8, 4, 0, at, QString(), QDateTime()}));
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
        SettingsSandbox sandbox;
        const std::unique_ptr<QSettings> settings = sandbox.settings();
        f.store->keepUnsettledIn(settings.get());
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
            QVERIFY(QTest::qWaitFor([&] { return f.countTo(LaunchBackend::taskListPath) == 1 && f.api->server.openCount() == 0; }));
        QVERIFY(f.row(1).submit.isChecking());
        f.store.reset();
        f.api->server.releaseHeld();
        f.quiet();
        f.api->clock.advance(120000);
        f.quiet();
        QCOMPARE(f.countTo(LaunchBackend::taskListPath), 1);
        QCOMPARE(UnsettledCreates::read(*settings).keys(), QList<quint64>{1});
    }
};

TESSARAN_TEST_MAIN(TestLaunchSettle)
#include "tst_launchsettle.moc"
