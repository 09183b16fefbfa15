// The microphone recorder on the real media backend, recording from the null
// source of a private PulseAudio daemon.
#include "avatars/AudioDuration.h"
#include "avatars/QtAudioRecorder.h"
#include "avatars/SystemMicrophoneAccess.h"
#include "client/PrivateTempDir.h"
#include "client/Spawn.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAudioDevice>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <taglib/mp4file.h>
#include <taglib/mp4properties.h>

namespace {

QSet<QString> filesBelow(const QString &folder)
{
    QSet<QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

// The voice takes in folder, by name (anything the backend named so).
QSet<QString> takesIn(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("vusk-voice-*")}, QDir::Files);
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

class MediaRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The private daemon's null source is the default input.
        QVERIFY(!QMediaDevices::audioInputs().isEmpty());
        QCOMPARE(SystemMicrophoneAccess().status(), MicrophoneAuthorization::authorized);
        // The media backend writes its plug-in registry into the cache
        // folder when it first starts: let it, before HOME is watched.
        QMediaCaptureSession session;
        QMediaRecorder recorder;
        session.setRecorder(&recorder);
    }

    void stopWithoutStartGivesNothing()
    {
        QtAudioRecorder recorder(&Clock::system());
        QVERIFY(recorder.needsSystemMicAuthorization());
        QCOMPARE(await(recorder.stop()), std::nullopt);
    }

    void twoSecondTake()
    {
        const QString home = QDir::homePath();
        const QSet<QString> before = filesBelow(home);
        QtAudioRecorder recorder(&Clock::system());
        await(recorder.start());
        QElapsedTimer recording;
        recording.start();
        QTest::qWait(2000);
        const qint64 recordedMs = recording.elapsed();
        const auto take = await(recorder.stop());
        QVERIFY(take);
        QCOMPARE(await(recorder.stop()), std::nullopt); // a second stop

        const QString path = take->url.toLocalFile();
        QVERIFY(take->url.isLocalFile());
        QCOMPARE(QFileInfo(path).absolutePath(), *privateTempFolder());
        static const QRegularExpression name(
            QStringLiteral("^vusk-voice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"));
        QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
        // A busy machine may record a little longer than asked: the take's
        // length follows the file, checked below.
        QVERIFY2(take->seconds >= 2, qPrintable(QString::number(take->seconds)));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(8).mid(4), QByteArray("ftyp")); // MPEG-4
        file.close();

        const QByteArray encoded = QFile::encodeName(path);
        TagLib::MP4::File mp4(encoded.constData(), true, TagLib::AudioProperties::Accurate);
        QVERIFY(mp4.isValid());
        const TagLib::MP4::Properties *properties = mp4.audioProperties();
        QVERIFY(properties);
        QCOMPARE(properties->codec(), TagLib::MP4::Properties::AAC);
        QCOMPARE(properties->sampleRate(), 44100);
        // About two seconds of sound: at least most of what was asked, at
        // most what the clock saw pass (plus the encoder's last frame).
        const int ms = properties->lengthInMilliseconds();
        QVERIFY2(ms >= 1700 && ms <= recordedMs + 500,
                 qPrintable(QStringLiteral("%1 ms of sound in %2 ms").arg(ms).arg(recordedMs)));
        const std::optional<qint64> fileSeconds = audioDurationSeconds(take->url);
        QVERIFY(fileSeconds);
        QVERIFY2(qAbs(*fileSeconds - take->seconds) <= 1,
                 qPrintable(QStringLiteral("%1 s in the file, %2 s taken").arg(*fileSeconds).arg(take->seconds)));

        // Nothing new in HOME (a URL without a scheme would put the take there).
        const QSet<QString> added = filesBelow(home) - before;
        QVERIFY2(added.isEmpty(), qPrintable(QStringList(added.cbegin(), added.cend()).join(u' ')));
    }

    void takeGoesWithARecorderDestroyedWhileRecording()
    {
        const QSet<QString> before = takesIn(*privateTempFolder());
        auto recorder = std::make_unique<QtAudioRecorder>(&Clock::system());
        await(recorder->start());
        // The recording has its file once the backend has started writing.
        QTRY_COMPARE((takesIn(*privateTempFolder()) - before).size(), 1);
        // The program quits while recording: the take goes with the recorder.
        recorder.reset();
        TestMain::drainEvents();
        QTRY_COMPARE(takesIn(*privateTempFolder()), before);
    }

    void takeGoesWhenStopCannotFinish()
    {
        const QSet<QString> before = takesIn(*privateTempFolder());
        auto recorder = std::make_unique<QtAudioRecorder>(&Clock::system());
        await(recorder->start());
        QTRY_COMPARE((takesIn(*privateTempFolder()) - before).size(), 1);
        // The recorder goes while its stop waits for the stopped state: the
        // stop ends without a take, and the take's file goes.
        std::optional<std::optional<RecordedTake>> outcome;
        auto stopping = [&outcome](QtAudioRecorder *r) -> QCoro::Task<void> { outcome = co_await r->stop(); };
        spawn(stopping(recorder.get()), "test.stop");
        recorder.reset();
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(*outcome, std::nullopt);
        TestMain::drainEvents();
        QTRY_COMPARE(takesIn(*privateTempFolder()), before);
    }

    void destroyedWhileStarting()
    {
        auto recorder = std::make_unique<QtAudioRecorder>(&Clock::system());
        spawn(recorder->start(), "test.start");
        recorder.reset();
        TestMain::drainEvents();
        QTRY_COMPARE(liveSpawnedTasks(), 0);
    }
};

TESSARAN_MEDIA_TEST_MAIN(MediaRecorder)
#include "media_recorder.moc"
