/*
 * Runs the HTTP downloader, its stub and the download manager against a test server and temporary
 * folders, then judges the bytes on disk, the error the caller gets and what is left in the
 * folder. Simple transfers go through the download() helper, which folds one awaited task into a
 * Run. Tests that must act midway hold the task themselves: they wait for the server or the
 * received-byte count, act, and await last. Manager tests queue jobs and watch their states. Where
 * a period matters, FakeClock is advanced by hand, and only after the bytes it should count have
 * arrived.
 */
#include "OutputsTestSupport.h"
#include "client/APIError.h"
#include "client/Spawn.h"
#include "outputs/DownloadManager.h"
#include "outputs/HTTPFileDownloader.h"
#include "outputs/StubFileDownloader.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include <QDir>
#include <QSettings>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace OutputsTest;

namespace {

// Byte i is (i * 31 + 7) mod 256: 7, 38, 69 and so on. As 31 is odd, 256 neighbouring bytes all
// differ before the pattern repeats, so a body with one byte lost or two neighbours swapped no
// longer compares equal. A constant fill would reveal only a wrong length.
QByteArray body(qsizetype size)
{
    // Left uninitialized because the loop writes each index from 0 to size - 1; a size of 0 gives
    // an empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xff);
    return bytes;
}

// A file that cannot be opened reads as empty, just like one of zero bytes. The callers compare
// with content that is not empty, so a missing file fails their check.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Everything in the folder (temporary files included).
QStringList entries(const QString &folder)
{
    // Without QDir::Hidden a leftover whose name starts with a dot would go unseen. Subfolders are
    // not listed, and a folder that does not exist gives an empty list too.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// At most one of error, writeError and otherError is set, since a single exception ends the task.
// With none of them set the transfer completed.
struct Run
{
    std::optional<APIError> error;
    bool writeError = false;
    bool otherError = false;
    QList<double> progress;
};

// Turns the exception of a transfer into fields a test can compare. It returns only once the task
// has ended, so with a response that waits for the test to push bytes it would block, unless the
// transfer fails first. Tests that feed or cancel a running transfer therefore call the downloader
// directly.
Run download(HTTPFileDownloader &downloader, const QUrl &url, const QString &destination,
             CancelToken cancel = CancelToken())
{
    Run run;
    // Shared with the callback, so the list stays alive for as long as the downloader holds on to
    // that callback, even past the end of this function.
    auto progress = std::make_shared<QList<double>>();
    try {
        awaitTask(downloader.download(url, destination, [progress](double f) { progress->append(f); }, cancel));
    } catch (const APIError &e) {
        run.error = e;
    } catch (const DownloadWriteError &) {
        run.writeError = true;
    } catch (...) {
        run.otherError = true;
    }
    // Pending work runs before the list is copied; a report delivered after the copy would be
    // missing from the Run.
    Settle::runPending();
    run.progress = *progress;
    return run;
}

} // namespace

class TestFileDownloaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The plain success case: 300,000 bytes must arrive unchanged, under the final name alone,
    // with the query string passed on and no credentials sent.
    void exactBytesWithoutAuthorization()
    {
        TestServer server;
        const QByteArray bytes = body(300000);
        server.enqueue(QStringLiteral("/v/a.mp4"), TestServer::Response::make(200, bytes, "video/mp4"));
        QTemporaryDir dir;
        // The folders day/acct do not exist yet in the fresh temporary folder, so the download has
        // to create them.
        const QString destination = dir.filePath(QStringLiteral("day/acct/a-t1.mp4"));
        HTTPFileDownloader downloader(&Clock::system());
        const Run run = download(downloader, server.url(QStringLiteral("/v/a.mp4?sig=x")), destination);
        QVERIFY(!run.error && !run.writeError && !run.otherError);
        QCOMPARE(readAll(destination), bytes);
        QCOMPARE(entries(QFileInfo(destination).absolutePath()), QStringList{QStringLiteral("a-t1.mp4")});
        // value(0) gives a default request when none was recorded, where at(0) would be out of
        // range. The header and query checks below then fail in the ordinary way.
        const auto request = server.requestsTo(QStringLiteral("/v/a.mp4")).value(0);
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(request.rawQuery, QByteArray("sig=x"));
        // Thinned reports, rising, ending at 1.0.
        QVERIFY(!run.progress.isEmpty());
        QCOMPARE(run.progress.last(), 1.0);
        QVERIFY(run.progress.size() <= 102);
        // Equal neighbours count as sorted, so a fraction reported twice passes while a step
        // backwards does not.
        QVERIFY(std::is_sorted(run.progress.cbegin(), run.progress.cend()));
    }

    void failuresLeaveNothing_data()
    {
        // The number selects the server's behaviour in the switch of failuresLeaveNothing(). Row 0
        // must end as an HTTP error with its status, rows 1 to 5 as network errors.
        QTest::addColumn<int>("kind");
        QTest::newRow("404") << 0;
        QTest::newRow("short") << 1;
        QTest::newRow("dropped") << 2;
        QTest::newRow("broken stream") << 3;
        // Neither Content-Length nor chunked: the end of the body cannot be
        // told from a broken connection.
        QTest::newRow("no length, stopped early") << 4;
        QTest::newRow("no length, whole") << 5;
    }

    void failuresLeaveNothing()
    {
        QFETCH(int, kind);
        TestServer server;
        const QByteArray bytes = body(100000);
        switch (kind) {
        case 0:
            server.setDefaultResponse(TestServer::Response::make(404, "not here"));
            break;
        case 1:
            server.setDefaultResponse(TestServer::Response::partial(200, bytes, 4000));
            break;
        case 2:
            server.setDefaultResponse(TestServer::Response::drop());
            break;
        case 3:
            server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", bytes.size()));
            break;
        case 4:
            server.setDefaultResponse(TestServer::Response::partial(200, bytes, 5000).asCloseDelimited());
            break;
        case 5:
            // All 100,000 bytes are sent here, but only the closing of the connection marks their
            // end, so the download must fail as it does in case 4.
            server.setDefaultResponse(TestServer::Response::make(200, bytes).asCloseDelimited());
            break;
        }
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("a.mp4"));
        HTTPFileDownloader downloader(&Clock::system());
        std::optional<Run> run;
        // This case needs a hand on the server while the transfer runs: wait for the stream, send
        // 5,000 of the 100,000 announced bytes, then break it. The helper would wait for the end
        // before the test could do so.
        if (kind == 3) {
            auto task = downloader.download(server.url(QStringLiteral("/v/a.mp4")), destination, {}, CancelToken());
            QVERIFY(server.waitForStreams(1));
            server.pushChunk(bytes.left(5000));
            server.breakStream();
            Run r;
            try {
                awaitTask(std::move(task));
            } catch (const APIError &e) {
                r.error = e;
            }
            run = r;
        } else {
            run = download(downloader, server.url(QStringLiteral("/v/a.mp4")), destination);
        }
        // QVERIFY leaves the test when it fails, so the dereferences of run->error below are
        // reached only when there is an error.
        QVERIFY(run->error);
        // The status has to survive into the user's text for a 404, while the various broken
        // transfers share one network text.
        if (kind == 0) {
            QCOMPARE(*run->error, APIError::http(404));
            QCOMPARE(DownloadManager::errorMessage(std::make_exception_ptr(*run->error)),
                     QStringLiteral("下载失败(HTTP 404)"));
        } else {
            QVERIFY(run->error->isNetwork());
            QCOMPARE(DownloadManager::errorMessage(std::make_exception_ptr(*run->error)),
                     QStringLiteral("网络异常,请重试"));
        }
        // The hand-driven case does not pass through the helper, which settles by itself, so
        // pending cleanup gets its turn here before the folder is listed.
        Settle::runPending();
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // Chunked encoding has no Content-Length either, but its last chunk marks the end of the body.
    // That separates it from the close-delimited cases of failuresLeaveNothing(): here
    // completeness can be proved, so the file is kept.
    void completedChunkedBodyIsKept()
    {
        TestServer server;
        const QByteArray bytes = body(150000);
        server.setDefaultResponse(TestServer::Response::make(200, bytes, "video/mp4").asChunked());
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("a.mp4"));
        HTTPFileDownloader downloader(&Clock::system());
        const Run run = download(downloader, server.url(QStringLiteral("/v/a.mp4")), destination);
        QVERIFY(!run.error && !run.writeError && !run.otherError);
        QCOMPARE(readAll(destination), bytes);
    }

    // An answer larger than the cap fails as a network error and leaves no
    // file, whether its length is announced or only received.
    void sizeCap_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced") << true;
        QTest::newRow("received") << false;
    }

    void sizeCap()
    {
        QFETCH(bool, announced);
        TestServer server;
        // With the announced length of 10,000,000,000 the transfer must fail although no body byte
        // is pushed. The -1 stands for a response without a length, where only counting the
        // received bytes can find the excess.
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", announced ? 10'000'000'000 : -1));
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("a.mp4"));
        HTTPFileDownloader::Limits limits;
        limits.maxBytes = 100000;
        limits.readBufferBytes = 16384;
        HTTPFileDownloader downloader(&Clock::system(), limits);
        auto task = downloader.download(server.url(QStringLiteral("/v/a.mp4")), destination, {}, CancelToken());
        QVERIFY(server.waitForStreams(1));
        // Twelve pieces of 10,000 bytes would come to 120,000. Ten of them reach the cap of
        // 100,000 exactly and the eleventh goes past it, so the transfer must end before the last
        // one is needed.
        if (!announced)
            server.pushWhileOpen(body(10000), 12);
        std::optional<APIError> error;
        try {
            awaitTask(std::move(task));
        } catch (const APIError &e) {
            error = e;
        }
        QVERIFY(error && error->isNetwork());
        QCOMPARE(DownloadManager::errorMessage(std::make_exception_ptr(*error)), QStringLiteral("网络异常,请重试"));
        Settle::runPending();
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // Too little free space fails with the disk message: before the request,
    // or once the announced length is known.
    void freeSpaceIsChecked_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("requests");
        // With 1,000 bytes free no request may go out. With 50,000,000 free one request is needed,
        // because only its answer tells that 60,000,000 bytes are coming.
        QTest::newRow("nearly full before starting") << qint64(1000) << 0;
        QTest::newRow("less than announced") << qint64(50'000'000) << 1;
    }

    void freeSpaceIsChecked()
    {
        QFETCH(qint64, free);
        QFETCH(int, requests);
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", 60'000'000));
        QTemporaryDir dir;
        HTTPFileDownloader::Limits limits;
        // Replaces the query of the real disk, so the outcome does not depend on the machine. The
        // value is captured by copy and the folder argument is ignored.
        limits.freeSpace = [free](const QString &) { return free; };
        HTTPFileDownloader downloader(&Clock::system(), limits);
        const Run run = download(downloader, server.url(QStringLiteral("/v/a.mp4")), dir.filePath(QStringLiteral("a.mp4")));
        QVERIFY(run.writeError);
        // Run keeps only a flag for write errors, so the text is checked on a new exception of the
        // same type.
        QCOMPARE(DownloadManager::errorMessage(std::make_exception_ptr(DownloadWriteError())),
                 QStringLiteral("写入下载目录失败,请检查磁盘空间"));
        QCOMPARE(server.requestCount(), requests);
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // A host that drips bytes fails after the grace period with the network
    // text and frees its slot for the next job; a steady one is left alone.
    void slowTransferFreesItsSlot()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", 100000));
        QTemporaryDir dir;
        FakeClock clock;
        HTTPFileDownloader::Limits limits;
        // At 100 bytes per second the 20 s of grace ask for 2,000 bytes, and 2,500 are sent. A
        // later window of 10 s asks for 1,000 and gets 5, so the transfer fails at the 30 s mark.
        limits.minBytesPerSecond = 100;
        limits.graceMs = 20000;
        limits.rateWindowMs = 10000;
        auto downloader = std::make_shared<HTTPFileDownloader>(&clock, limits);
        // One slot only: job b can start downloading solely because a has failed and given its
        // slot back. The manager sits in a unique_ptr so that the test can destroy it before the
        // downloader and the clock.
        auto owner = std::make_unique<DownloadManager>(downloader, 1);
        DownloadManager &manager = *owner;
        for (const char *id : {"a", "b"}) {
            const QString name = QString::fromLatin1(id);
            manager.enqueue({name, server.url(QStringLiteral("/v/") + name), dir.filePath(name + QStringLiteral(".mp4")),
                             dir.path()});
        }
        QVERIFY(server.waitForStreams(1));
        // Enough during the grace period (2,000 bytes in 20 s)...
        QVERIFY(server.pushChunk(body(2500)));
        // The bytes cross a real connection while the clock stands still. Advancing before they
        // are counted would make a fast enough host look slow.
        QTRY_COMPARE(downloader->receivedBytes(), qint64(2500));
        clock.advance(20000);
        Settle::runPending();
        QVERIFY(manager.state(QStringLiteral("a"))->isDownloading());
        // ...then 5 bytes in the next 10 s.
        QVERIFY(server.pushChunk("12345"));
        QTRY_COMPARE(downloader->receivedBytes(), qint64(2505));
        clock.advance(10000);
        QTRY_VERIFY(manager.state(QStringLiteral("a"))->isFailed());
        QCOMPARE(manager.state(QStringLiteral("a"))->message(), QStringLiteral("网络异常,请重试"));
        QTRY_VERIFY(manager.state(QStringLiteral("b"))->isDownloading());
        // Job b is downloading by now but has been sent no bytes, so the folder must become empty
        // once the partial file of a is removed.
        QTRY_COMPARE(entries(dir.path()), QStringList());
        // Every transfer winds down before the clock goes.
        owner.reset();
        // A count of 1 means that the test holds the last reference, so no task still uses the
        // downloader, which points to the clock on the stack.
        QTRY_COMPARE(downloader.use_count(), 1);
    }

    // Two transfers run on two threads of their own.
    void eachTransferHasItsOwnWorker()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, "video-bytes").asHeld());
        QTemporaryDir dir;
        auto downloader = std::make_shared<HTTPFileDownloader>(&Clock::system());
        DownloadManager manager(downloader, 2);
        for (const char *id : {"a", "b"}) {
            const QString name = QString::fromLatin1(id);
            manager.enqueue({name, server.url(QStringLiteral("/v/") + name), dir.filePath(name + QStringLiteral(".mp4")),
                             dir.path()});
        }
        // The responses are held back, so two held at once prove that both requests are open
        // together. Answered at once, one transfer could end before the other began and the worker
        // count would prove little.
        QVERIFY(server.waitForHeld(2));
        QCOMPARE(downloader->workerCount(), 2);
        server.releaseHeld();
        QTRY_VERIFY(manager.state(QStringLiteral("b"))->isDone());
        QTRY_VERIFY(manager.state(QStringLiteral("a"))->isDone());
    }

    void abortedLeavesNothing()
    {
        TestServer server;
        const QByteArray bytes = body(200000);
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", bytes.size()));
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("a.mp4"));
        HTTPFileDownloader downloader(&Clock::system());
        CancelToken cancel;
        auto task = downloader.download(server.url(QStringLiteral("/v/a.mp4")), destination, {}, cancel);
        QVERIFY(server.waitForStreams(1));
        QVERIFY(server.pushChunk(bytes.left(50000)));
        // The cancel must meet a transfer that has already taken in data, here 50,000 of 200,000
        // bytes. Cancelled earlier, there might be no partial file to clean up and the empty
        // folder would prove nothing.
        QTRY_COMPARE(downloader.receivedBytes(), qint64(50000));
        cancel.cancel();
        bool cancelled = false;
        try {
            awaitTask(std::move(task));
        } catch (const APIError &e) {
            cancelled = e.isCancelled();
        }
        QVERIFY(cancelled);
        Settle::runPending();
        QCOMPARE(entries(dir.path()), QStringList());
    }

    void existingContentMakesNoRequest()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, "new body"));
        QTemporaryDir dir;
        const QString full = dir.filePath(QStringLiteral("full.mp4"));
        const QString empty = dir.filePath(QStringLiteral("empty.mp4"));
        {
            // Both files are closed by the end of this block. QFile buffers what it writes, so
            // while the file stayed open its size on disk could still be 0 and it would be taken
            // for an empty one.
            QFile f(full);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
            QFile e(empty);
            QVERIFY(e.open(QIODevice::WriteOnly));
        }
        HTTPFileDownloader downloader(&Clock::system());
        const Run kept = download(downloader, server.url(QStringLiteral("/v/a.mp4")), full);
        QVERIFY(!kept.error);
        // A file that is kept still reports completion: one report of 1.0, with no request made.
        QCOMPARE(kept.progress, QList<double>{1.0});
        QCOMPARE(server.requestCount(), 0);
        QCOMPARE(readAll(full), QByteArray("old"));

        // A file of zero bytes is fetched again and replaced.
        const Run refetched = download(downloader, server.url(QStringLiteral("/v/b.mp4")), empty);
        QVERIFY(!refetched.error);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(readAll(empty), QByteArray("new body"));
    }

    void unwritableFolderIsAWriteError()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, "x"));
        QTemporaryDir dir;
        // A plain file stands where the destination needs a folder, so creating the folder fails
        // for any user. Removing write permission would not stop root.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HTTPFileDownloader downloader(&Clock::system());
        const Run run = download(downloader, server.url(QStringLiteral("/v/a.mp4")),
                                 dir.filePath(QStringLiteral("blocker/a.mp4")));
        QVERIFY(run.writeError);
        // The folder has to be tried before the server is asked, so no request may have been
        // counted.
        QCOMPARE(server.requestCount(), 0);
    }

    void threeJobsTwoRequests()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, "video-bytes").asHeld());
        QTemporaryDir dir;
        const auto downloader = std::make_shared<HTTPFileDownloader>(&Clock::system());
        DownloadManager manager(downloader, 2);
        for (const char *id : {"a", "b", "c"}) {
            const QString name = QString::fromLatin1(id);
            manager.enqueue({name, server.url(QStringLiteral("/v/") + name), dir.filePath(name + QStringLiteral(".mp4")),
                             dir.path()});
        }
        QVERIFY(server.waitForHeld(2));
        // No third transfer, with what the manager queued run: the
        // downloader was asked for two (a third would have made a third
        // worker), so no third request is on its way.
        Settle::runPending();
        QCOMPARE(manager.runningCount(), 2);
        QCOMPARE(downloader->workerCount(), 2);
        QCOMPARE(server.requestCount(), 2);
        QVERIFY(manager.state(QStringLiteral("c"))->isQueued());
        // The two transfers run on two threads: either may have asked first.
        const QString first = server.heldRequests().at(0).path.section(u'/', -1);
        const QString second = first == QStringLiteral("a") ? QStringLiteral("b") : QStringLiteral("a");
        server.releaseHeld(0);
        // Ending the first transfer frees a slot, and the third request is the proof that c took
        // it. After that, the second job and c are the two held ones.
        QVERIFY(server.waitForRequests(3));
        QTRY_VERIFY(manager.state(first)->isDone());
        QVERIFY(manager.state(QStringLiteral("c"))->isDownloading());
        QVERIFY(server.waitForHeld(2));
        server.releaseHeld();
        QTRY_VERIFY(manager.state(second)->isDone());
        QTRY_VERIFY(manager.state(QStringLiteral("c"))->isDone());
        QCOMPARE(readAll(dir.filePath(QStringLiteral("c.mp4"))), QByteArray("video-bytes"));
        // The peak over the whole test, so a short overlap of three connections would show here
        // even if the earlier counts had missed it.
        QCOMPARE(server.maxConcurrentOpen(), 2);
    }

    void destroyedMidTransfer()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", 100000));
        QTemporaryDir dir;
        const auto downloader = std::make_shared<HTTPFileDownloader>(&Clock::system());
        auto manager = std::make_unique<DownloadManager>(downloader, 2);
        manager->enqueue({QStringLiteral("a"), server.url(QStringLiteral("/v/a")), dir.filePath(QStringLiteral("a.mp4")),
                          dir.path()});
        QVERIFY(server.waitForStreams(1));
        QVERIFY(server.pushChunk(QByteArray(1000, 'x')));
        QTRY_COMPARE(downloader->receivedBytes(), qint64(1000));
        // The test's own pointer keeps the downloader alive, so only the manager goes. Cleanup may
        // take a few turns of the event loop here; ownerGoneMidTransferStopsAtOnce() is the
        // stricter check without them.
        manager.reset();
        Settle::runPending();
        QTRY_COMPARE(entries(dir.path()), QStringList());
    }

    // The owner goes while a transfer runs, as at quit after the last turn
    // of the event loop: before its destructor returns, the transfer is
    // aborted, the worker threads are joined, the run has ended and let the
    // downloader go, and no file is left, temporary or final.
    void ownerGoneMidTransferStopsAtOnce()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", 100000));
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("a.mp4"));
        auto downloader = std::make_shared<HTTPFileDownloader>(&Clock::system());
        auto owner = std::make_unique<DownloadManager>(downloader, 2);
        // Taken before the job is queued and compared as a difference, so tasks that already exist
        // do not disturb the result.
        const int tasks = liveSpawnedTasks();
        owner->enqueue({QStringLiteral("a"), server.url(QStringLiteral("/v/a")), destination, dir.path()});
        QCOMPARE(liveSpawnedTasks(), tasks + 1);
        QVERIFY(server.waitForStreams(1));
        QVERIFY(server.pushChunk(body(1000)));
        QTRY_COMPARE(downloader->receivedBytes(), qint64(1000));
        QCOMPARE(downloader->runningWorkerCount(), 1);

        // The checks after this line use plain QCOMPARE and no waiting: with no turn of the event
        // loop between, they hold only if the destructor did all the work itself. Turning them
        // into QTRY_COMPARE would hide a late cleanup.
        owner.reset();
        QCOMPARE(downloader->runningWorkerCount(), 0);
        QCOMPARE(liveSpawnedTasks(), tasks);
        QCOMPARE(downloader.use_count(), 1);
        QCOMPARE(entries(dir.path()), QStringList());
        QVERIFY(!QFile::exists(destination));
        // The server learns of the closed connection through its own socket, so this check alone
        // needs to wait.
        QTRY_COMPARE(server.streamCount(), 0);
    }

    // shutdown() resumes a waiting caller before it returns, with what its
    // transfer reached: a running one is cancelled and leaves nothing; one
    // the worker completed before the caller heard of it stays complete.
    void shutdownResumesCallersAtOnce_data()
    {
        QTest::addColumn<bool>("completeFirst");
        QTest::newRow("mid-transfer") << false;
        QTest::newRow("complete, not yet told") << true;
    }
    void shutdownResumesCallersAtOnce()
    {
        QFETCH(bool, completeFirst);
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", 100000));
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("a.mp4"));
        if (completeFirst) {
            // Complete without a request: the worker settles it as soon as
            // it takes the transfer, which is before it takes the shutdown.
            QFile file(destination);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        HTTPFileDownloader downloader(&Clock::system());
        bool ended = false;
        bool cancelled = false;
        QList<double> progress;
        const FileDownloader::Progress report = [&](double f) { progress.append(f); };
        const QUrl url = server.url(QStringLiteral("/v/a"));
        // Kept in a named variable because the coroutine reaches its captures through the closure
        // object; a temporary lambda would be gone once the call returned while the coroutine was
        // still suspended. The task starts to run when called, up to its first suspension.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await downloader.download(url, destination, report);
            } catch (const APIError &e) {
                cancelled = e.isCancelled();
            }
            ended = true;
        };
        auto task = run();
        if (!completeFirst) {
            QVERIFY(server.waitForStreams(1));
            QVERIFY(server.pushChunk(body(1000)));
            QTRY_COMPARE(downloader.receivedBytes(), qint64(1000));
        }
        // In the completed case the event loop has not turned since the call, so the caller cannot
        // have been told yet, even if the worker is already finished.
        QVERIFY(!ended);

        downloader.shutdown();
        QVERIFY(ended);
        QCOMPARE(downloader.runningWorkerCount(), 0);
        // The mid-transfer caller sees a cancellation. The other one gets its normal result, with
        // the report of 1.0 and the old content untouched.
        QCOMPARE(cancelled, !completeFirst);
        if (completeFirst) {
            QCOMPARE(progress, QList<double>{1.0});
            QCOMPARE(readAll(destination), QByteArray("old"));
            QCOMPARE(server.requestCount(), 0);
        } else {
            QCOMPARE(entries(dir.path()), QStringList());
        }
        // Later calls end at once.
        bool refused = false;
        try {
            awaitTask(downloader.download(server.url(QStringLiteral("/v/b")), dir.filePath(QStringLiteral("b.mp4")), {}));
        } catch (const APIError &e) {
            refused = e.isCancelled();
        }
        QVERIFY(refused);
    }

    void stubSteps()
    {
        FakeClock clock;
        StubFileDownloader stub(&clock, StubFileDownloader::defaultStepDelayMs, StubFileDownloader::defaultPayload());
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("d/e/a.mp4"));
        QList<double> progress;
        bool finished = false;
        const FileDownloader::Progress report = [&](double f) { progress.append(f); };
        auto run = [&]() -> QCoro::Task<void> {
            co_await stub.download(QUrl(), destination, report, CancelToken());
            finished = true;
        };
        // The coroutine runs at once up to its first wait, so the report of 0.35 is there before
        // the clock moves.
        auto task = run();
        QCOMPARE(progress, QList<double>{0.35});
        // One millisecond short of the 60 ms step nothing may change; the next one brings 0.7. The
        // second step ends at 120 ms with 1.0 and the finished file.
        clock.advance(59);
        QCOMPARE(progress, QList<double>{0.35});
        clock.advance(1);
        // The extra parentheses keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(progress, (QList<double>{0.35, 0.7}));
        QVERIFY(!finished);
        clock.advance(60);
        Settle::runPending();
        QVERIFY(finished);
        QCOMPARE(progress, (QList<double>{0.35, 0.7, 1.0}));
        QCOMPARE(readAll(destination), QByteArray("tessaran-stub-video"));
        QCOMPARE(readAll(destination).size(), 19);
    }

    void stubCancelled()
    {
        FakeClock clock;
        StubFileDownloader stub(&clock, 60, StubFileDownloader::defaultPayload());
        QTemporaryDir dir;
        CancelToken cancel;
        bool cancelled = false;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await stub.download(QUrl(), dir.filePath(QStringLiteral("a.mp4")), {}, cancel);
            } catch (const APIError &e) {
                cancelled = e.isCancelled();
            }
        };
        auto task = run();
        // The clock is not advanced in this test, so the stub stays in its first wait and nothing
        // but the cancel can end it.
        cancel.cancel();
        Settle::runPending();
        QVERIFY(cancelled);
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // A disk that refuses part of the file (a small one that Qt's buffer
    // would take whole, or a large one part way): the download fails with
    // the disk text, and nothing is left in the folder.
    void aFullDiskFailsTheDownload_data()
    {
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::newRow("small file") << false << 150 << 64;
        QTest::newRow("large file") << false << 300000 << 100000;
        QTest::newRow("nothing fits") << false << 150 << 0;
        // 19 is the length of the stub's default payload as measured in stubSteps(), so a limit of
        // 10 cuts it part way.
        QTest::newRow("scripted") << true << 19 << 10;
    }

    void aFullDiskFailsTheDownload()
    {
        QFETCH(bool, scripted);
        QFETCH(int, size);
        QFETCH(int, limit);
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, body(size), "video/mp4"));
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("day/a.mp4"));
        std::exception_ptr failure;
        {
            FakeClock clock;
            HTTPFileDownloader::Limits limits;
            // Reports 1 TiB free (2 to the power 40 bytes), so the free space check passes and the
            // failure has to come from the write itself.
            limits.freeSpace = [](const QString &) { return qint64(1) << 40; };
            HTTPFileDownloader http(&Clock::system(), limits);
            // No step delay, since nobody advances this clock and a wait on it would not end.
            StubFileDownloader stub(&clock, 0);
            // The two classes are different types, so one side of the conditional is cast to the
            // base and the other converts to match it.
            FileDownloader &downloader = scripted ? static_cast<FileDownloader &>(stub) : http;
            // Declared last in the block, so it is the first to go when the block ends, ahead of
            // both downloaders.
            const FileSizeLimit fsize{rlim_t(limit)};
            try {
                awaitTask(downloader.download(server.url(QStringLiteral("/v/a.mp4")), destination, {}));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        Settle::runPending();
        QVERIFY(failure);
        QCOMPARE(DownloadManager::errorMessage(failure), QStringLiteral("写入下载目录失败,请检查磁盘空间"));
        QCOMPARE(entries(QFileInfo(destination).absolutePath()), QStringList());
    }

    // The size-cap setting stays within what the free space check can
    // judge: a huge value is no way to turn the cap off.
    void sizeCapSetting_data()
    {
        // Three outcomes: absent, zero, negative or unreadable values give the default cap; values
        // that are too large are cut to maxSettableBytes; a value in range such as 2 GiB is kept.
        // One byte is positive but too small and is raised to minFreeBytes.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("cap");
        const DownloadLimits defaults;
        QTest::newRow("absent") << QVariant() << defaults.maxBytes;
        QTest::newRow("2 GiB") << QVariant(qint64(2) << 30) << (qint64(2) << 30);
        QTest::newRow("2^63 - 1") << QVariant(std::numeric_limits<qint64>::max()) << DownloadLimits::maxSettableBytes;
        QTest::newRow("2^62") << QVariant(qint64(1) << 62) << DownloadLimits::maxSettableBytes;
        QTest::newRow("as text, 2^63 - 1") << QVariant(QStringLiteral("9223372036854775807"))
                                           << DownloadLimits::maxSettableBytes;
        QTest::newRow("one byte") << QVariant(qint64(1)) << defaults.minFreeBytes;
        QTest::newRow("zero") << QVariant(qint64(0)) << defaults.maxBytes;
        QTest::newRow("negative") << QVariant(qint64(-5)) << defaults.maxBytes;
        QTest::newRow("not a number") << QVariant(QStringLiteral("lots")) << defaults.maxBytes;
    }

    void sizeCapSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(qint64, cap);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        // An invalid QVariant means that the key is left out altogether, which is the absent row.
        if (stored.isValid())
            settings.setValue(DownloadLimits::maxBytesKey, stored);
        QCOMPARE(DownloadLimits::fromSettings(settings).maxBytes, cap);
    }
};

// The test class uses Q_OBJECT inside a .cpp file, so the moc output has to be included at the
// end; without it the class would not link.
TESSARAN_TEST_MAIN(TestFileDownloaders)
#include "tst_filedownloaders.moc"
