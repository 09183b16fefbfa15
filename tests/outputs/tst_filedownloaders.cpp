#include "client/APIError.h"
#include "outputs/DownloadManager.h"
#include "outputs/HTTPFileDownloader.h"
#include "outputs/StubFileDownloader.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestServer.h"
#include "OutputsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace OutputsTest;

namespace {

QByteArray body(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xff);
    return bytes;
}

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
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

struct Run
{
    std::optional<APIError> error;
    bool writeError = false;
    bool otherError = false;
    QList<double> progress;
};

Run download(HTTPFileDownloader &downloader, const QUrl &url, const QString &destination,
             CancelToken cancel = CancelToken())
{
    Run run;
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
    settle();
    run.progress = *progress;
    return run;
}

} // namespace

class TestFileDownloaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exactBytesWithoutAuthorization()
    {
        TestServer server;
        const QByteArray bytes = body(300000);
        server.enqueue(QStringLiteral("/v/a.mp4"), TestServer::Response::make(200, bytes, "video/mp4"));
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("day/acct/a-t1.mp4"));
        HTTPFileDownloader downloader;
        const Run run = download(downloader, server.url(QStringLiteral("/v/a.mp4?sig=x")), destination);
        QVERIFY(!run.error && !run.writeError && !run.otherError);
        QCOMPARE(readAll(destination), bytes);
        QCOMPARE(entries(QFileInfo(destination).absolutePath()), QStringList{QStringLiteral("a-t1.mp4")});
        const auto request = server.requestsTo(QStringLiteral("/v/a.mp4")).value(0);
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(request.rawQuery, QByteArray("sig=x"));
        // Thinned reports, rising, ending at 1.0.
        QVERIFY(!run.progress.isEmpty());
        QCOMPARE(run.progress.last(), 1.0);
        QVERIFY(run.progress.size() <= 102);
        QVERIFY(std::is_sorted(run.progress.cbegin(), run.progress.cend()));
    }

    void failuresLeaveNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("404") << 0;
        QTest::newRow("short") << 1;
        QTest::newRow("dropped") << 2;
        QTest::newRow("broken stream") << 3;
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
        }
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("a.mp4"));
        HTTPFileDownloader downloader;
        std::optional<Run> run;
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
        QVERIFY(run->error);
        if (kind == 0) {
            QCOMPARE(*run->error, APIError::http(404));
            QCOMPARE(DownloadManager::errorMessage(std::make_exception_ptr(*run->error)),
                     QStringLiteral("下载失败(HTTP 404)"));
        } else {
            QVERIFY(run->error->isNetwork());
            QCOMPARE(DownloadManager::errorMessage(std::make_exception_ptr(*run->error)),
                     QStringLiteral("网络异常,请重试"));
        }
        settle();
        QCOMPARE(entries(dir.path()), QStringList());
    }

    void abortedLeavesNothing()
    {
        TestServer server;
        const QByteArray bytes = body(200000);
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", bytes.size()));
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("a.mp4"));
        HTTPFileDownloader downloader;
        CancelToken cancel;
        auto task = downloader.download(server.url(QStringLiteral("/v/a.mp4")), destination, {}, cancel);
        QVERIFY(server.waitForStreams(1));
        server.pushChunk(bytes.left(50000));
        QTest::qWait(50);
        cancel.cancel();
        bool cancelled = false;
        try {
            awaitTask(std::move(task));
        } catch (const APIError &e) {
            cancelled = e.isCancelled();
        }
        QVERIFY(cancelled);
        settle();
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
            QFile f(full);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
            QFile e(empty);
            QVERIFY(e.open(QIODevice::WriteOnly));
        }
        HTTPFileDownloader downloader;
        const Run kept = download(downloader, server.url(QStringLiteral("/v/a.mp4")), full);
        QVERIFY(!kept.error);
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
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HTTPFileDownloader downloader;
        const Run run = download(downloader, server.url(QStringLiteral("/v/a.mp4")),
                                 dir.filePath(QStringLiteral("blocker/a.mp4")));
        QVERIFY(run.writeError);
        QCOMPARE(server.requestCount(), 0);
    }

    void threeJobsTwoRequests()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, "video-bytes").asHeld());
        QTemporaryDir dir;
        DownloadManager manager(std::make_shared<HTTPFileDownloader>(), 2);
        for (const char *id : {"a", "b", "c"}) {
            const QString name = QString::fromLatin1(id);
            manager.enqueue({name, server.url(QStringLiteral("/v/") + name), dir.filePath(name + QStringLiteral(".mp4")),
                             dir.path()});
        }
        QVERIFY(server.waitForHeld(2));
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), 2);
        QVERIFY(manager.state(QStringLiteral("c"))->isQueued());
        server.releaseHeld(0);
        QVERIFY(server.waitForRequests(3));
        QTRY_VERIFY(manager.state(QStringLiteral("a"))->isDone());
        QVERIFY(manager.state(QStringLiteral("c"))->isDownloading());
        QVERIFY(server.waitForHeld(2));
        server.releaseHeld();
        QTRY_VERIFY(manager.state(QStringLiteral("b"))->isDone());
        QTRY_VERIFY(manager.state(QStringLiteral("c"))->isDone());
        QCOMPARE(readAll(dir.filePath(QStringLiteral("c.mp4"))), QByteArray("video-bytes"));
        QCOMPARE(server.maxConcurrentOpen(), 2);
    }

    void destroyedMidTransfer()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "video/mp4", 100000));
        QTemporaryDir dir;
        auto manager = std::make_unique<DownloadManager>(std::make_shared<HTTPFileDownloader>(), 2);
        manager->enqueue({QStringLiteral("a"), server.url(QStringLiteral("/v/a")), dir.filePath(QStringLiteral("a.mp4")),
                          dir.path()});
        QVERIFY(server.waitForStreams(1));
        server.pushChunk(QByteArray(1000, 'x'));
        QTest::qWait(20);
        manager.reset();
        settle(20);
        QTRY_COMPARE(entries(dir.path()), QStringList());
    }

    void stubSteps()
    {
        FakeClock clock;
        StubFileDownloader stub(StubFileDownloader::defaultStepDelayMs, StubFileDownloader::defaultPayload(), &clock);
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("d/e/a.mp4"));
        QList<double> progress;
        bool finished = false;
        const FileDownloader::Progress report = [&](double f) { progress.append(f); };
        auto run = [&]() -> QCoro::Task<void> {
            co_await stub.download(QUrl(), destination, report, CancelToken());
            finished = true;
        };
        auto task = run();
        QCOMPARE(progress, QList<double>{0.35});
        clock.advance(59);
        QCOMPARE(progress, QList<double>{0.35});
        clock.advance(1);
        QCOMPARE(progress, (QList<double>{0.35, 0.7}));
        QVERIFY(!finished);
        clock.advance(60);
        settle();
        QVERIFY(finished);
        QCOMPARE(progress, (QList<double>{0.35, 0.7, 1.0}));
        QCOMPARE(readAll(destination), QByteArray("tessaran-stub-video"));
        QCOMPARE(readAll(destination).size(), 19);
    }

    void stubCancelled()
    {
        FakeClock clock;
        StubFileDownloader stub(60, StubFileDownloader::defaultPayload(), &clock);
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
        cancel.cancel();
        settle();
        QVERIFY(cancelled);
        QCOMPARE(entries(dir.path()), QStringList());
    }
};

TESSARAN_TEST_MAIN(TestFileDownloaders)
#include "tst_filedownloaders.moc"
