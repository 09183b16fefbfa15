// The voice preview player on the real media backend: a generated WAV from
// the loopback server plays to its end; a missing sample fails once; the
// sound stops when the player goes.
#include "avatars/QtVoicePlayback.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

// A mono 16-bit 8000 Hz WAV of a 440 Hz tone, seconds long.
QByteArray toneWAV(double seconds)
{
    const quint32 frames = quint32(seconds * 8000);
    QByteArray data;
    data.reserve(qsizetype(frames) * 2);
    for (quint32 i = 0; i < frames; ++i) {
        const auto sample = qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * i / 8000.0)));
        char raw[2];
        qToLittleEndian(sample, raw);
        data.append(raw, 2);
    }
    auto put32 = [](QByteArray &b, quint32 v) {
        char raw[4];
        qToLittleEndian(v, raw);
        b.append(raw, 4);
    };
    auto put16 = [](QByteArray &b, quint16 v) {
        char raw[2];
        qToLittleEndian(v, raw);
        b.append(raw, 2);
    };
    QByteArray b("RIFF");
    put32(b, quint32(36 + data.size()));
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, 8000);
    put32(b, 16000);
    put16(b, 2);
    put16(b, 16);
    b.append("data");
    put32(b, quint32(data.size()));
    return b + data;
}

// The playback streams the sound server holds (its sink inputs), as its
// command-line client lists them; -1 when the client could not ask.
int playbackStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(30000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return -1;
    int streams = 0;
    for (const QByteArray &line : pactl.readAllStandardOutput().split('\n'))
        streams += line.trimmed().isEmpty() ? 0 : 1;
    return streams;
}

} // namespace

class MediaVoicePlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playsToItsEnd()
    {
        const QByteArray wav = toneWAV(1.0);
        TestServer server;
        server.setHandler([wav](const TestServer::RecordedRequest &r) {
            if (r.path == QLatin1String("/voice/tone.wav"))
                return TestServer::Response::make(200, wav, "audio/wav");
            return TestServer::Response::make(404);
        });
        auto player = makeVoicePreviewPlayer();
        const QString url = server.url(QStringLiteral("/voice/tone.wav")).toString();
        QSignalSpy errors(player.get(), &VoicePreviewPlayer::errorTextChanged);
        player->toggle(url);
        QVERIFY(player->isPlaying(url));
        QTRY_VERIFY_WITH_TIMEOUT(!player->playingURL(), 15000);
        QCOMPARE(player->errorText(), std::nullopt);
        QCOMPARE(errors.size(), 0);
        QVERIFY(!server.requestsTo(QStringLiteral("/voice/tone.wav")).isEmpty());
    }

    void missingSampleFailsOnce()
    {
        TestServer server; // every path answers 404
        auto player = makeVoicePreviewPlayer();
        QSignalSpy errors(player.get(), &VoicePreviewPlayer::errorTextChanged);
        const QString url = server.url(QStringLiteral("/voice/expired.m4a")).toString();
        player->toggle(url);
        QTRY_VERIFY_WITH_TIMEOUT(player->errorText().has_value(), 15000);
        QCOMPARE(*player->errorText(), VoicePreviewPlayer::failureLine());
        QCOMPARE(player->playingURL(), std::nullopt);
        // The failed playback is gone with its report: once the reports
        // already posted have run, nothing can report again.
        Settle::runPending();
        QCOMPARE(errors.size(), 1);
    }

    // The player goes while a sample plays: the sound stops with it. The
    // sample lasts two minutes, longer than any wait here, so the stream the
    // sound server loses is ended by the player, not by the sample's end.
    void destroyedWhilePlaying()
    {
        constexpr int waitMs = 60000;
        // The earlier cases' streams have gone.
        QTRY_COMPARE_WITH_TIMEOUT(playbackStreams(), 0, waitMs);
        const QByteArray wav = toneWAV(120.0);
        TestServer server;
        server.setHandler([wav](const TestServer::RecordedRequest &) {
            return TestServer::Response::make(200, wav, "audio/wav");
        });
        auto player = makeVoicePreviewPlayer();
        QSignalSpy errors(player.get(), &VoicePreviewPlayer::errorTextChanged);
        const QString url = server.url(QStringLiteral("/voice/long.wav")).toString();
        player->toggle(url);
        QTRY_COMPARE_WITH_TIMEOUT(playbackStreams(), 1, waitMs);
        QVERIFY(player->isPlaying(url));
        QCOMPARE(errors.size(), 0);
        player.reset();
        QTRY_COMPARE_WITH_TIMEOUT(playbackStreams(), 0, waitMs);
        TestMain::drainEvents();
    }
};

TESSARAN_MEDIA_TEST_MAIN(MediaVoicePlayer)
#include "media_voiceplayer.moc"
