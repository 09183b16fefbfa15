/*
 * Drives DownloadManager with a FakeDownloader whose transfers the test ends by hand, at a limit
 * of two transfers at a time. A test enqueues jobs, lets Settle::runPending() carry out waiting
 * work, then reports progress, success, failure or cancellation through the fake and checks the
 * resulting DownloadState. The states change inside enqueue, pause and resume, but the tests run
 * pending work before they index the fake's calls. Those entries are in start order, so an index
 * stands for a transfer, not an id, and a restarted job has a second entry.
 */
#include "outputs/DownloadManager.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "OutputsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace OutputsTest;

namespace {

const QString kWriteText = QStringLiteral("写入下载目录失败,请检查磁盘空间");

// The member order matters: dir is declared first and so is removed last, and downloader has to
// come before manager, whose initialiser reads it.
struct Fixture
{
    Fixture()
        : downloader(std::make_shared<FakeDownloader>())
        , manager(std::make_unique<DownloadManager>(downloader, 2))
    {
        // The signal is taken without an id, so every state is looked at each time. One equal to
        // the last entry is skipped; otherwise progress on one job would add duplicate entries for
        // the others.
        QObject::connect(manager.get(), &DownloadManager::statesChanged, [this] {
            for (auto it = manager->states().cbegin(); it != manager->states().cend(); ++it) {
                if (history.value(it.key()).isEmpty() || history.value(it.key()).last() != describe(it.value()))
                    history[it.key()].append(describe(it.value()));
            }
        });
    }

    // Members are destroyed in reverse order, so without the reset history would be gone before
    // the manager, and a statesChanged sent during its destruction would write into a dead hash.
    // Transfers still open are ended only once no manager is left to react.
    ~Fixture()
    {
        manager.reset();
        downloader->endAll();
    }

    // Gives an equal job for the same id each time, so lastJob() can be compared with a fresh one.
    // The last value is the root folder that the destination has to stay inside.
    DownloadManager::Job job(const QString &id) const
    {
        return {id, QUrl(QStringLiteral("https://cdn.example/") + id + QStringLiteral(".mp4")),
                dir.filePath(QStringLiteral("out/") + id + QStringLiteral(".mp4")), dir.path()};
    }

    // An id the manager does not know reads as idle here; a check for an unknown id has to ask
    // manager->state() itself.
    DownloadState state(const QString &id) const { return manager->state(id).value_or(DownloadState::idle()); }

    QTemporaryDir dir;
    std::shared_ptr<FakeDownloader> downloader;
    std::unique_ptr<DownloadManager> manager;
    QHash<QString, QStringList> history;
};

// Opening a QFile does not create parent folders, so they are made first. The bytes are flushed
// when file goes out of scope. A failing QVERIFY returns from this helper only, and the calling
// test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestDownloadManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void existingContentIsDoneAtOnce()
    {
        Fixture f;
        const auto job = f.job(QStringLiteral("a"));
        writeFile(job.destination, "x");
        f.manager->enqueue(job);
        // Checked before pending work runs: enqueue itself finds the file. The job is still
        // recorded, as lastJob shows below, though no transfer starts.
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::done(job.destination));
        Settle::runPending();
        QCOMPARE(f.downloader->calls.size(), std::size_t(0));
        QCOMPARE(f.manager->lastJob(QStringLiteral("a")), std::optional(job));

        // A file of zero bytes does not count.
        const auto empty = f.job(QStringLiteral("b"));
        writeFile(empty.destination, QByteArray());
        f.manager->enqueue(empty);
        QCOMPARE(f.state(QStringLiteral("b")), DownloadState::downloading(0));
        Settle::runPending();
        QCOMPARE(f.downloader->calls.size(), std::size_t(1));
    }

    // The first job for an id stays in force while it is downloading, queued or done; a later one
    // with another url or destination is dropped. After a failure a new enqueue is accepted, see
    // twoAtATime.
    void repeatedEnqueueKeepsTheOlderJob()
    {
        Fixture f;
        auto first = f.job(QStringLiteral("a"));
        f.manager->enqueue(first);
        Settle::runPending();
        auto second = first;
        second.url = QUrl(QStringLiteral("https://cdn.example/other.mp4"));
        f.manager->enqueue(second); // downloading
        QCOMPARE(f.manager->lastJob(QStringLiteral("a")), std::optional(first));
        f.manager->enqueue(f.job(QStringLiteral("b")));
        f.manager->enqueue(f.job(QStringLiteral("c"))); // queued
        auto third = f.job(QStringLiteral("c"));
        third.destination += QStringLiteral(".2");
        f.manager->enqueue(third);
        QCOMPARE(f.manager->lastJob(QStringLiteral("c"))->destination, f.job(QStringLiteral("c")).destination);
        QCOMPARE(f.manager->pending().size(), 1);
        f.downloader->succeed(0);
        Settle::runPending();
        QVERIFY(f.state(QStringLiteral("a")).isDone());
        f.manager->enqueue(second); // done
        QCOMPARE(f.manager->lastJob(QStringLiteral("a")), std::optional(first));
        QCOMPARE(f.manager->generation(QStringLiteral("a")), 1);
    }

    void twoAtATime()
    {
        Fixture f;
        for (const char *id : {"a", "b", "c"})
            f.manager->enqueue(f.job(QString::fromLatin1(id)));
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0));
        QCOMPARE(f.state(QStringLiteral("b")), DownloadState::downloading(0));
        QCOMPARE(f.state(QStringLiteral("c")), DownloadState::queued());
        Settle::runPending();
        QCOMPARE(f.downloader->calls.size(), std::size_t(2));

        // A failure frees a slot just as a success does.
        f.downloader->fail(1, APIError::http(404));
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("b")), DownloadState::failed(QStringLiteral("下载失败(HTTP 404)")));
        QCOMPARE(f.state(QStringLiteral("c")), DownloadState::downloading(0));
        QCOMPARE(f.downloader->calls.size(), std::size_t(3));
        QCOMPARE(f.downloader->calls.at(2)->destination, f.job(QStringLiteral("c")).destination);

        // After a failure, enqueue starts over with a new generation.
        f.manager->enqueue(f.job(QStringLiteral("b")));
        // a and c hold both slots now, so b waits until a succeeds and only then starts its second
        // run.
        QCOMPARE(f.state(QStringLiteral("b")), DownloadState::queued());
        f.downloader->succeed(0);
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("b")), DownloadState::downloading(0));
        QCOMPARE(f.manager->generation(QStringLiteral("b")), 2);
    }

    void pauseRunningFreesTheSlotOnlyWhenTheTransferEnds()
    {
        Fixture f;
        // By default the fake ends a cancelled transfer when pending work runs. Switched off, the
        // transfer stays open until cancelled(0), which lets the test look at the time between the
        // pause and the real end.
        f.downloader->answerCancellation = false;
        f.manager->enqueue(f.job(QStringLiteral("a")));
        f.manager->enqueue(f.job(QStringLiteral("b")));
        f.manager->enqueue(f.job(QStringLiteral("c")));
        Settle::runPending();
        f.downloader->calls.at(0)->progress(0.42);
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0.42));
        f.manager->pause(QStringLiteral("a"));
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::paused(0.42));
        QVERIFY(f.downloader->calls.at(0)->cancel.isCancelled());
        Settle::runPending();
        // The slot is still taken: c waits.
        QCOMPARE(f.state(QStringLiteral("c")), DownloadState::queued());
        // The two are b and the cancelled transfer of a, although a already shows paused. Starting
        // c now would mean three open transfers.
        QCOMPARE(f.manager->runningCount(), 2);

        // Resumed before the cancelled transfer wound down: queued behind c.
        f.manager->resume(QStringLiteral("a"));
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::queued());
        f.downloader->cancelled(0);
        Settle::runPending();
        // The freed slot goes to the oldest waiting job (c); a stays queued
        // (never idle while it waits) and follows when the next slot frees.
        QCOMPARE(f.history.value(QStringLiteral("a")),
                 (QStringList{QStringLiteral("queued"), QStringLiteral("downloading(0)"), QStringLiteral("downloading(0.42)"),
                              QStringLiteral("paused(0.42)"), QStringLiteral("queued")}));
        // The history above begins with queued because a job passes through the queue even when a
        // slot is free and enqueue returns with it at downloading(0).
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::queued());
        QCOMPARE(f.state(QStringLiteral("c")), DownloadState::downloading(0));
        QCOMPARE(f.manager->pending().size(), 1);
        f.downloader->succeed(1);
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0));
        QCOMPARE(f.manager->generation(QStringLiteral("a")), 2);
    }

    // One slot is free all along, as a is the only job. What holds the restart back is the old
    // transfer of the same id: two at once would write to one destination.
    void resumeBeforeWindDownRestartsFromZero()
    {
        Fixture f;
        f.downloader->answerCancellation = false;
        f.manager->enqueue(f.job(QStringLiteral("a")));
        Settle::runPending();
        f.downloader->calls.at(0)->progress(0.3);
        f.manager->pause(QStringLiteral("a"));
        f.manager->resume(QStringLiteral("a"));
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::queued());
        Settle::runPending();
        QCOMPARE(f.downloader->calls.size(), std::size_t(1)); // never two transfers of one id
        f.downloader->cancelled(0);
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0));
        QCOMPARE(f.downloader->calls.size(), std::size_t(2));
        // Queued while the cancelled run wound down, never idle.
        QVERIFY(!f.history.value(QStringLiteral("a")).contains(QStringLiteral("idle")));

        // A late report of the cancelled run changes nothing.
        f.downloader->calls.at(0)->progress(0.9);
        // Both calls belong to a, so the id alone cannot tell them apart: 0.9 from the ended run
        // is dropped, 0.1 from the current run is taken.
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0));
        f.downloader->calls.at(1)->progress(0.1);
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0.1));
    }

    void pauseQueuedAndResumeAtTheEnd()
    {
        Fixture f;
        for (const char *id : {"a", "b", "c"})
            f.manager->enqueue(f.job(QString::fromLatin1(id)));
        // c has no transfer to cancel, so pausing takes it out of the queue at once and its
        // progress is 0.
        f.manager->pause(QStringLiteral("c"));
        QCOMPARE(f.state(QStringLiteral("c")), DownloadState::paused(0));
        QVERIFY(f.manager->pending().isEmpty());
        f.manager->enqueue(f.job(QStringLiteral("d")));
        // A resumed job joins the end of the queue: c was enqueued before d but now waits behind
        // it.
        f.manager->resume(QStringLiteral("c"));
        QCOMPARE(f.manager->pending().size(), 2);
        QCOMPARE(f.manager->pending().at(0).taskId, QStringLiteral("d"));
        QCOMPARE(f.manager->pending().at(1).taskId, QStringLiteral("c"));
        // Pause and resume where they do not apply.
        f.manager->resume(QStringLiteral("a"));
        f.manager->pause(QStringLiteral("zzz"));
        f.manager->resume(QStringLiteral("zzz"));
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0));
        QVERIFY(!f.manager->state(QStringLiteral("zzz")));
    }

    // A transfer may still report after its cancellation was requested. Neither the 0.8 nor the
    // end of the transfer may change the 0.5 the job was paused at; the end only frees the slot.
    void latePausedProgressIsIgnored()
    {
        Fixture f;
        f.manager->enqueue(f.job(QStringLiteral("a")));
        Settle::runPending();
        f.downloader->calls.at(0)->progress(0.5);
        f.manager->pause(QStringLiteral("a"));
        f.downloader->calls.at(0)->progress(0.8);
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::paused(0.5));
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::paused(0.5));
        QCOMPARE(f.manager->runningCount(), 0);
    }

    // Values outside 0 to 1 go to the nearer limit: -0.5 becomes 0 and 1.7 becomes 1. A job at 1
    // is still downloading, not done.
    void progressIsClamped()
    {
        Fixture f;
        f.manager->enqueue(f.job(QStringLiteral("a")));
        Settle::runPending();
        f.downloader->calls.at(0)->progress(-0.5);
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0));
        f.downloader->calls.at(0)->progress(1.7);
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(1));
    }

    void pauseNeverUndoesDone()
    {
        // A paused run whose file turned out complete: the late cancellation
        // leaves the file's done state alone.
        Fixture f;
        f.downloader->answerCancellation = false;
        const auto job = f.job(QStringLiteral("a"));
        f.manager->enqueue(job);
        Settle::runPending();
        f.manager->pause(QStringLiteral("a"));
        writeFile(job.destination, "complete");
        // enqueue looks at the destination even for a paused id whose transfer is still open,
        // finds the content just written and reports done.
        f.manager->enqueue(job);
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::done(job.destination));
        f.downloader->cancelled(0);
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::done(job.destination));
        // The cancelled transfer kept its slot under the done state, and its end has to give that
        // slot back.
        QCOMPARE(f.manager->runningCount(), 0);
    }

    // kind picks the case in failures(), so keep the two in step: a number without a case ends no
    // transfer and leaves downloading(0). A text carried by a network or business error is shown
    // as it is; without one, each of the two has its own general message.
    void failures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("http") << 0 << QStringLiteral("下载失败(HTTP 404)");
        QTest::newRow("network") << 1 << QStringLiteral("网络异常,请重试");
        QTest::newRow("network text") << 2 << QStringLiteral("连接被重置");
        QTest::newRow("business") << 3 << QStringLiteral("文件已删除");
        QTest::newRow("business empty") << 4 << QStringLiteral("下载失败,请重试");
        QTest::newRow("decode") << 5 << QStringLiteral("下载失败,请重试");
        QTest::newRow("write") << 6 << kWriteText;
        QTest::newRow("other") << 7 << QStringLiteral("下载失败,请重试");
        QTest::newRow("timeout") << 8 << QStringLiteral("网络异常,请重试");
    }

    void failures()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        Fixture f;
        f.manager->enqueue(f.job(QStringLiteral("a")));
        Settle::runPending();
        switch (kind) {
        case 0: f.downloader->fail(0, APIError::http(404)); break;
        case 1: f.downloader->fail(0, APIError::network(QString())); break;
        case 2: f.downloader->fail(0, APIError::network(QStringLiteral("连接被重置"))); break;
        case 3: f.downloader->fail(0, APIError::business(7, QStringLiteral("文件已删除"))); break;
        case 4: f.downloader->fail(0, APIError::business(7, QString())); break;
        case 5: f.downloader->fail(0, APIError::decode()); break;
        case 6: f.downloader->fail(0, DownloadWriteError()); break;
        case 7: f.downloader->fail(0, std::runtime_error("x")); break;
        // This carries Qt's code for an aborted request, yet nobody paused the job, so it has to
        // end as failed and not as paused.
        case 8: f.downloader->fail(0, APIError::network(QString(), QNetworkReply::OperationCanceledError, true)); break;
        }
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::failed(text));
        QCOMPARE(f.manager->runningCount(), 0);
        QCOMPARE(f.manager->lastJob(QStringLiteral("a")), std::optional(f.job(QStringLiteral("a"))));
    }

    void unwritableFolderFails()
    {
        Fixture f;
        // The destination's folder would have to be made where a file is.
        writeFile(f.dir.filePath(QStringLiteral("blocker")), "x");
        // This path lies inside the root, so it is the making of the folder that fails, not the
        // check tried in destinationOutsideTheRootFails.
        DownloadManager::Job job{QStringLiteral("a"), QUrl(QStringLiteral("https://cdn.example/a.mp4")),
                                 f.dir.filePath(QStringLiteral("blocker/sub/a.mp4")), f.dir.path()};
        f.manager->enqueue(job);
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::failed(kWriteText));
        QCOMPARE(f.downloader->calls.size(), std::size_t(0));
    }

    // Starting a transfer does no file-system work on the manager's thread
    // (a mkdir there waits behind another transfer's flush and rename): the
    // downloader makes the folder.
    void startingATransferLeavesTheFolderToTheDownloader()
    {
        Fixture f;
        // With the fake making no folders, an out folder could come only from the manager, so its
        // absence below proves the point.
        f.downloader->makeFolders = false;
        f.manager->enqueue(f.job(QStringLiteral("a")));
        Settle::runPending();
        QCOMPARE(f.downloader->calls.size(), std::size_t(1));
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::downloading(0));
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("out"))));
    }

    void destinationOutsideTheRootFails()
    {
        Fixture f;
        // The path begins with the text of the root, but its ".." leads to a folder beside it. A
        // prefix comparison that does not resolve ".." would accept it. The refusal comes before a
        // transfer or a folder is made.
        DownloadManager::Job job{QStringLiteral("a"), QUrl(QStringLiteral("https://cdn.example/a.mp4")),
                                 f.dir.filePath(QStringLiteral("root/../elsewhere/a.mp4")),
                                 f.dir.filePath(QStringLiteral("root"))};
        f.manager->enqueue(job);
        Settle::runPending();
        QCOMPARE(f.state(QStringLiteral("a")), DownloadState::failed(kWriteText));
        QCOMPARE(f.downloader->calls.size(), std::size_t(0));
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("elsewhere"))));
    }

    // The local shared_ptr keeps the fake readable after the manager is gone. The cancel flags are
    // set by the time the destructor returns, while the transfers themselves end when pending work
    // runs.
    void destroyedMidDownloadAbortsTransfers()
    {
        auto downloader = std::make_shared<FakeDownloader>();
        auto manager = std::make_unique<DownloadManager>(downloader, 2);
        QTemporaryDir dir;
        manager->enqueue({QStringLiteral("a"), QUrl(QStringLiteral("https://cdn.example/a.mp4")),
                          dir.filePath(QStringLiteral("a.mp4")), dir.path()});
        manager->enqueue({QStringLiteral("b"), QUrl(QStringLiteral("https://cdn.example/b.mp4")),
                          dir.filePath(QStringLiteral("b.mp4")), dir.path()});
        Settle::runPending();
        QCOMPARE(downloader->openCount(), 2);
        manager.reset();
        QVERIFY(downloader->calls.at(0)->cancel.isCancelled());
        QVERIFY(downloader->calls.at(1)->cancel.isCancelled());
        Settle::runPending();
        QCOMPARE(downloader->openCount(), 0);
        downloader->endAll();
    }
};

TESSARAN_TEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
