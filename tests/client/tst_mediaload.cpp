/*
 * Runs MediaLoad against a loopback server and checks that a load ends with one loaded or failed
 * signal, or with neither once it is aborted. Bytes cross real sockets while the rate and deadline
 * rules run on a FakeClock, so a test has to wait for the network before it moves the clock. The
 * server's answer is set before the load is built, because constructing the load is what starts
 * the request. A pending count of zero on the clock shows that an ended load has left nothing
 * scheduled.
 */
#include "client/MediaNetwork.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include <QSignalSpy>
#include <QTest>

// The one picture loader against a loopback media host.
class TestMediaLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The kind selects a case in the switch of outcomes(). Kind 0 has no case and keeps the plain
    // 200 response built before the switch.
    void outcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("loads");
        QTest::newRow("whole") << 0 << true;
        QTest::newRow("chunked") << 1 << true;
        QTest::newRow("404") << 2 << false;
        QTest::newRow("short body") << 3 << false;
        QTest::newRow("dropped") << 4 << false;
        QTest::newRow("at the cap") << 5 << true;
        QTest::newRow("one byte over the cap") << 6 << false;
    }

    void outcomes()
    {
        QFETCH(int, kind);
        QFETCH(bool, loads);
        TestServer server;
        const qint64 cap = 300000;
        QByteArray body(200000, 'p');
        TestServer::Response response = TestServer::Response::make(200, body, "image/png");
        switch (kind) {
        case 1:
            response.asChunked();
            break;
        case 2:
            response = TestServer::Response::make(404, "no");
            break;
        case 3:
            response = TestServer::Response::partial(200, body, 1000);
            break;
        case 4:
            response = TestServer::Response::drop();
            break;
        // A chunked answer announces no length, so the cap can be judged only by the bytes that
        // arrive. Exactly 300000 bytes still load, while 300001 in the next case fail: the cap is
        // inclusive.
        case 5:
            body = QByteArray(cap, 'p');
            response = TestServer::Response::make(200, body, "image/png").asChunked();
            break;
        case 6:
            body = QByteArray(cap + 1, 'p');
            response = TestServer::Response::make(200, body, "image/png").asChunked();
            break;
        }
        server.setDefaultResponse(response);
        // The load holds on to this clock, so the clock is declared first and destroyed last.
        FakeClock clock;
        MediaLoad load(server.url(QStringLiteral("/p.png")), clock, nullptr, cap);
        QSignalSpy loaded(&load, &MediaLoad::loaded);
        QSignalSpy failed(&load, &MediaLoad::failed);
        // Waiting for the sum, not for the expected signal, ends the wait on a wrong outcome too;
        // the separate count below then tells which signal came.
        QTRY_COMPARE(loaded.size() + failed.size(), 1);
        // What the ended load had queued runs; none of it says more.
        QVERIFY(Settle::drain());
        QCOMPARE(loaded.size() + failed.size(), 1);
        QCOMPARE(clock.pendingCount(), 0);
        QCOMPARE(loaded.size(), loads ? 1 : 0);
        if (loads)
            QCOMPARE(loaded.constFirst().constFirst().toByteArray(), body);
        QVERIFY(!load.isRunning());
    }

    // Over the cap, announced or while arriving: aborted at once (the host
    // sees its connection close), never read to the end.
    void oversizedIsAborted_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced") << true;
        QTest::newRow("received") << false;
    }

    void oversizedIsAborted()
    {
        QFETCH(bool, announced);
        TestServer server;
        // The announced size is 1 GiB, and -1 stands for no announced length. The load gets no cap
        // argument, so its default cap applies.
        server.setDefaultResponse(TestServer::Response::stream(200, "image/png", announced ? qint64(1) << 30 : -1));
        // The cap ends it, never the clock's rules.
        FakeClock clock;
        MediaLoad load(server.url(QStringLiteral("/p.png")), clock, nullptr);
        QSignalSpy failed(&load, &MediaLoad::failed);
        QVERIFY(server.waitForStreams(1));
        // With an announced length nothing is pushed: the headers alone must be enough to end the
        // load.
        if (!announced)
            server.pushWhileOpen(QByteArray(4 * 1024 * 1024, 'x'), 10);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
        // The failed signal alone would not show that the transfer stopped; the server losing its
        // stream does.
        QTRY_COMPARE(server.streamCount(), 0);
    }

    // A host that drips its picture, or sends it too slowly to finish in
    // time, loses the load: the minimum rate after the grace time, then
    // the deadline, on the load's clock.
    void slowHostsLoseTheLoad_data()
    {
        // In a failing row the list must have as many entries as failsAfterWindows. A longer list
        // trips the check at the top of the loop, and a shorter one leaves the clock short of the
        // expected time.
        QTest::addColumn<QList<int>>("bytesPerWindow"); // pushed before each 10 s of the clock
        QTest::addColumn<int>("failsAfterWindows");     // 0: loads
        QTest::newRow("silent after its headers") << QList<int>{0} << 1;
        QTest::newRow("one byte, then silent") << QList<int>{1} << 1;
        // 25000 bytes in the first 10 s are enough to go on; the 19000 that follow are not, so the
        // load fails at 20 s.
        QTest::newRow("a drip under the rate") << QList<int>{25000, 19000} << 2;
        // 30000 bytes per window satisfy the rate each time, so only the deadline can end this
        // load, after six windows or 60 s.
        QTest::newRow("steady but never done") << QList<int>{30000, 30000, 30000, 30000, 30000, 30000} << 6;
        QTest::newRow("done in time") << QList<int>{30000, 30000, 30000, 10000} << 0;
    }

    void slowHostsLoseTheLoad()
    {
        QFETCH(QList<int>, bytesPerWindow);
        QFETCH(int, failsAfterWindows);
        TestServer server;
        qint64 total = 0;
        for (const int n : bytesPerWindow)
            total += n;
        // Only the loading row announces its length, here 100000 bytes, which lets the load see
        // that its body is complete. The failing rows leave the end open.
        server.setDefaultResponse(TestServer::Response::stream(200, "image/png", failsAfterWindows ? -1 : total));
        FakeClock clock;
        MediaLoadLimits limits;
        limits.clock = &clock;
        MediaLoad load(server.url(QStringLiteral("/p.png")), nullptr, limits);
        QSignalSpy loaded(&load, &MediaLoad::loaded);
        QSignalSpy failed(&load, &MediaLoad::failed);
        QVERIFY(server.waitForStreams(1));
        qint64 pushed = 0;
        for (int window = 0; window < bytesPerWindow.size(); ++window) {
            QVERIFY2(failed.isEmpty(), qPrintable(QString::number(window)));
            if (const int n = bytesPerWindow.at(window)) {
                server.pushChunk(QByteArray(n, 'p'));
                pushed += n;
            }
            // The load must have counted the pushed bytes before the clock moves; otherwise the
            // rate would be judged while they are still in the socket.
            QTRY_COMPARE(load.receivedBytes(), pushed);
            // The last push of the loading row completes the body at 30 s on the clock. Leaving
            // here avoids advancing a clock that the finished load no longer needs.
            if (pushed == total && !failsAfterWindows)
                break;
            clock.advance(10000);
        }
        if (failsAfterWindows) {
            QTRY_COMPARE(failed.size(), 1);
            // The failure has to come in the very window the row names: 2 windows mean 20000 ms.
            QCOMPARE(clock.elapsedMs(), qint64(failsAfterWindows) * 10000);
            QTRY_COMPARE(server.streamCount(), 0);
            QCOMPARE(loaded.size(), 0);
        } else {
            QTRY_COMPARE(loaded.size(), 1);
            QCOMPARE(failed.size(), 0);
            // Nothing of the load is left on the clock.
            QCOMPARE(clock.pendingCount(), 0);
        }
    }

    void abortedOrDestroyedSaysNothing()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::stream(200, "image/png", 1000));
        FakeClock clock;
        MediaLoad aborted(server.url(QStringLiteral("/a.png")), clock, nullptr);
        QSignalSpy loaded(&aborted, &MediaLoad::loaded);
        QSignalSpy failed(&aborted, &MediaLoad::failed);
        auto destroyed = std::make_unique<MediaLoad>(server.url(QStringLiteral("/b.png")), clock, nullptr);
        // Both requests must have reached the server first, so that abort() and the destructor
        // each have a live transfer to end.
        QVERIFY(server.waitForStreams(2));
        aborted.abort();
        destroyed.reset();
        QTRY_COMPARE(server.streamCount(), 0);
        QVERIFY(Settle::drain());
        // The spies watch the aborted load only; for the destroyed one, the closed stream and the
        // empty clock are the evidence.
        QCOMPARE(loaded.size() + failed.size(), 0);
        // Nothing of either load is left on the clock.
        QCOMPARE(clock.pendingCount(), 0);
    }
};

TESSARAN_TEST_MAIN(TestMediaLoad)
#include "tst_mediaload.moc"
