// The toggle rules of the voice preview player over a fake playback.
#include "avatars/VoicePreviewPlayer.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The playbacks the player made, by sample; each reports when the test says.
struct FakeBackend
{
    // What the test can see and steer of one playback. It is shared between the backend's list and
    // the playback, so its flags can be read after the player has destroyed the playback.
    struct Made
    {
        QUrl url;
        // The callbacks the player handed over; calling one plays the part of the media backend
        // reporting an end or a failure.
        VoicePlayback::Events events;
        // Set by play() and not reset afterwards; that a playback has stopped is seen from
        // destroyed.
        bool playing = false;
        bool destroyed = false;
    };

    class Playback final : public VoicePlayback
    {
    public:
        explicit Playback(std::shared_ptr<Made> made)
            : m_made(std::move(made))
        {
        }
        // The interface is used here without a stop call: the player ends a playback by destroying
        // it, and this flag makes that visible.
        ~Playback() override { m_made->destroyed = true; }
        void play() override { m_made->playing = true; }

    private:
        std::shared_ptr<Made> m_made;
    };

    // In order of creation, so index 1 is the second playback started. Entries are not removed,
    // and the size therefore also tells how many were started.
    QList<std::shared_ptr<Made>> made;

    VoicePlaybackFactory factory()
    {
        // Captures this, so the backend must outlive the player that holds the factory. The tests
        // declare it first for that reason.
        return [this](const QUrl &url, VoicePlayback::Events events) -> std::unique_ptr<VoicePlayback> {
            auto entry = std::make_shared<Made>(Made{url, std::move(events)});
            made.append(entry);
            return std::make_unique<Playback>(entry);
        };
    }
};

const QString kA = QStringLiteral("https://cdn.example/a.m4a");
const QString kB = QStringLiteral("https://cdn.example/b.m4a");

} // namespace

class TestVoicePreviewPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Accepts http and https with surrounding whitespace ignored. Blank text, text without a
    // scheme, local files, inline data, resources and ftp are refused.
    void playableURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("playable");
        QTest::newRow("https") << kA << true;
        QTest::newRow("http") << "http://cdn.example/a.wav" << true;
        QTest::newRow("spaces around") << "  https://cdn.example/a.wav \n" << true;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("no scheme") << "abc" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:audio/wav;base64,UklGRg==" << false;
        QTest::newRow("qrc") << "qrc:/voice.wav" << false;
        QTest::newRow("ftp") << "ftp://cdn.example/a.wav" << false;
    }

    void playableURL()
    {
        QFETCH(QString, text);
        QFETCH(bool, playable);
        QCOMPARE(VoicePreviewPlayer::playableURL(text).has_value(), playable);
    }

    void toggleStartsAndStops()
    {
        FakeBackend backend;
        VoicePreviewPlayer player(backend.factory());
        player.toggle(kA);
        // Checked without running pending work: toggle takes effect at once, unlike the reports of
        // a playback.
        QCOMPARE(player.playingURL(), std::optional<QString>(kA));
        QVERIFY(player.isPlaying(kA));
        QCOMPARE(backend.made.size(), 1);
        QVERIFY(backend.made.at(0)->playing);
        QCOMPARE(backend.made.at(0)->url, QUrl(kA));
        player.toggle(kA);
        QCOMPARE(player.playingURL(), std::nullopt);
        QVERIFY(backend.made.at(0)->destroyed);
        QCOMPARE(backend.made.size(), 1); // nothing new started
    }

    void anotherSampleReplacesAndClearsFailure()
    {
        FakeBackend backend;
        VoicePreviewPlayer player(backend.factory());
        player.toggle(kA);
        // Playback 0 fails; the retry of A then makes playback 1 and the spaced B makes playback
        // 2, which explains the indices below.
        backend.made.at(0)->events.failed();
        Settle::runPending();
        QCOMPARE(player.errorText(), std::optional<QString>(VoicePreviewPlayer::failureLine()));
        player.toggle(kA);
        const QString spaced = kB + QStringLiteral(" ");
        player.toggle(spaced);
        QCOMPARE(player.playingURL(), std::optional<QString>(spaced)); // exactly as passed
        // The comparison is by exact text, so B without its trailing space does not count as
        // playing, although the playback itself was given the trimmed address.
        QVERIFY(!player.isPlaying(kB));
        QCOMPARE(player.errorText(), std::nullopt);
        QVERIFY(backend.made.at(1)->destroyed);
        QCOMPARE(backend.made.at(2)->url, QUrl(kB));
    }

    void unplayableStopsAndKeepsError()
    {
        FakeBackend backend;
        VoicePreviewPlayer player(backend.factory());
        player.toggle(kA);
        backend.made.at(0)->events.failed();
        Settle::runPending();
        // Starting B clears the line left by A, which the check for no error further down builds
        // on.
        player.toggle(kB);
        for (const QString &bad : {QStringLiteral("   "), QStringLiteral("abc"), QStringLiteral("file:///tmp/a.wav")}) {
            // The first bad text stops B; the other two arrive while nothing plays and must leave
            // it that way.
            player.toggle(bad);
            QCOMPARE(player.playingURL(), std::nullopt);
        }
        QCOMPARE(backend.made.size(), 2); // only A and B reached the backend
        QVERIFY(backend.made.at(1)->destroyed);
        // A report from a playback that was already stopped must not bring up an error line.
        backend.made.at(1)->events.failed();
        Settle::runPending();
        QCOMPARE(player.errorText(), std::nullopt); // B started, then was stopped: no line
        player.toggle(kA);
        backend.made.at(2)->events.failed();
        Settle::runPending();
        // A text that cannot be played starts nothing, and the line is cleared by a start, so the
        // failure of A stays on view.
        player.toggle(QStringLiteral("abc"));
        QCOMPARE(player.errorText(), std::optional<QString>(VoicePreviewPlayer::failureLine()));
    }

    void endStopsWithoutLine()
    {
        FakeBackend backend;
        VoicePreviewPlayer player(backend.factory());
        player.toggle(kA);
        backend.made.at(0)->events.ended();
        QVERIFY(player.isPlaying(kA)); // handled on a later turn
        Settle::runPending();
        QCOMPARE(player.playingURL(), std::nullopt);
        QCOMPARE(player.errorText(), std::nullopt);
        QVERIFY(backend.made.at(0)->destroyed);
    }

    void replacedPlaybackIsIgnored()
    {
        FakeBackend backend;
        VoicePreviewPlayer player(backend.factory());
        player.toggle(kA);
        // Copied, so the old callbacks can be called after the switch to B, as a backend with a
        // late report would do.
        auto oldEvents = backend.made.at(0)->events;
        player.toggle(kB);
        oldEvents.failed(); // the old item's late failure
        oldEvents.ended();
        Settle::runPending();
        QVERIFY(player.isPlaying(kB));
        QCOMPARE(player.errorText(), std::nullopt);
        // A failure of the same address started again counts only for the new one.
        player.toggle(kB);
        player.toggle(kB);
        // Playback 1 was B's first run, stopped by the toggle before; the second run is playback
        // 2. Both have the same address, so the player has to tell them apart by playback and not
        // by URL.
        backend.made.at(1)->events.failed();
        Settle::runPending();
        QVERIFY(player.isPlaying(kB));
    }

    void failureReportedOnce()
    {
        FakeBackend backend;
        VoicePreviewPlayer player(backend.factory());
        QSignalSpy errors(&player, &VoicePreviewPlayer::errorTextChanged);
        player.toggle(kA);
        backend.made.at(0)->events.failed();
        // Both reports are made before pending work runs, so the second is already queued when the
        // first is handled. It must not be announced again.
        backend.made.at(0)->events.failed();
        Settle::runPending();
        QCOMPARE(errors.size(), 1);
        // Retrying clears the line when the sample starts.
        player.toggle(kA);
        QCOMPARE(player.errorText(), std::nullopt);
        // The spy counts every change: one for the line appearing, one for it being cleared.
        QCOMPARE(errors.size(), 2);
    }

    void stopPublishesEvenWhenIdle()
    {
        FakeBackend backend;
        VoicePreviewPlayer player(backend.factory());
        QSignalSpy playing(&player, &VoicePreviewPlayer::playingURLChanged);
        // Nothing was started, yet the signal has to come once, so listeners must expect it
        // without any change of value.
        player.stop();
        QCOMPARE(playing.size(), 1);
        QCOMPARE(player.playingURL(), std::nullopt);
    }

    void destroyedWithReportsQueued()
    {
        FakeBackend backend;
        // Lives outside the inner scope, so the callbacks can still be called after the player is
        // gone.
        auto events = std::make_shared<VoicePlayback::Events>();
        {
            VoicePreviewPlayer player(backend.factory());
            player.toggle(kA);
            *events = backend.made.at(0)->events;
            // Queued but not handled when the scope ends, so the player is destroyed with this
            // report outstanding.
            events->failed();
        }
        // Reported after the player's end. Neither this report nor the queued one may reach the
        // destroyed player once pending work runs.
        events->ended();
        Settle::runPending();
        QVERIFY(backend.made.at(0)->destroyed);
    }
};

TESSARAN_TEST_MAIN(TestVoicePreviewPlayer)
#include "tst_voicepreviewplayer.moc"
