// Plays a one-second H.264/AAC file of our own from the loopback server
// through the real media backend to a first video frame.
#include "board/PlayerSurface.h"
#include "board/VideoPlayerSheet.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include <QFile>
#include <QTest>

// Runs on the system clock with the media file named by TESSARAN_PLAYER_FIXTURE at build time, so
// its waits take real time.
class PlayerSmoke : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playsToFirstFrame()
    {
        QFile file(QStringLiteral(TESSARAN_PLAYER_FIXTURE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray video = file.readAll();
        // Catches an empty or cut-off fixture here, before it could look like a playback failure.
        QVERIFY(video.size() > 1000);

        TestServer server;
        server.setHandler([video](const TestServer::RecordedRequest &) {
            return TestServer::Response::make(200, video, "video/mp4");
        });
        const VideoPlayTarget target{"smoke", "第1段", "", server.url("/v/one-second.mp4")};
        QStringList failures;
        VideoPlayerSheet sheet(target, Clock::system());
        QObject::connect(&sheet, &VideoPlayerSheet::failed, &sheet,
                         [&failures](const QString &text) { failures.append(text); });
        sheet.show();

        auto *surface = sheet.findChild<PlayerSurface *>(QStringLiteral("player.surface"));
        QVERIFY(surface);
        // Waits for a frame or a failure, whichever is first, so a failure ends the wait early and
        // the next check prints its text instead of a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(surface->hasFrame() || !failures.isEmpty(), 14000);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(" | ")));
        QCOMPARE(sheet.model().phase(), VideoPlayerModel::Phase::ready());
        QVERIFY(sheet.findChild<QWidget *>(QStringLiteral("player.controls"))->isVisible());
        QVERIFY(!sheet.findChild<QWidget *>(QStringLiteral("player.loading"))->isVisible());
        // Closing the sheet stops playback; the last check makes sure that this is not reported as
        // a failure.
        sheet.reject();
        QVERIFY(failures.isEmpty());
    }
};

TESSARAN_MEDIA_TEST_MAIN(PlayerSmoke)
#include "player_smoke.moc"
