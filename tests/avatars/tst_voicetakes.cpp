/*
 * Checks which leftover takes are swept from a folder, and how a recorder settles the length of a
 * finished take. The sweep tests lay out files, a folder and a link, then compare the count
 * removeLeftoverVoiceTakes returns with what is left on disk. The recorder tests run
 * QtAudioRecorder over InstantEngine, whose recorders write a small real file on stop, and pass in
 * the length reader as a lambda, so a test sees whether the file was read and on which thread.
 * Start must have finished before stop is called.
 */
#include "avatars/QtAudioRecorder.h"
#include "client/MediaEngine.h"
#include "client/PrivateTempDir.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QUuid>

#include <atomic>

namespace {

// The UUID is upper-cased because that is the form the sweep takes as its own; the same name in
// lower case is among the files that must survive. A fresh UUID for each call keeps names in one
// folder apart.
QString takeName()
{
    return QStringLiteral("vusk-voice-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".m4a");
}

bool writeFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("take"))
{
    // The file closes when it leaves scope, so its bytes are on disk by the time a caller lists
    // the folder.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A recorder that records at once and reports `reportedMs` of sound; it
// writes its take's file when stopped.
class InstantRecorder final : public MediaRecorderHandle
{
public:
    explicit InstantRecorder(qint64 reportedMs)
        : m_reportedMs(reportedMs)
    {
    }
    void record(const QUrl &location, int, int) override
    {
        m_location = location;
        m_state = State::recording;
    }
    void stop() override
    {
        // The file is written before the state turns to stopped, so whoever sees the stop finds
        // the take already there.
        writeFile(m_location.toLocalFile());
        m_state = State::stopped;
    }
    State state() const override { return m_state; }
    // Fixed at construction and independent of the time between record and stop, so a test picks
    // the length the backend claims.
    qint64 duration() const override { return m_reportedMs; }
    QUrl actualLocation() const override { return m_location; }

private:
    qint64 m_reportedMs;
    QUrl m_location;
    State m_state = State::stopped;
};

class InstantEngine final : public MediaEngine
{
public:
    // One millisecond is far below the half second under which the length comes from the file.
    // makeRecorder copies the value, so a test changes it before the recorder is made.
    qint64 reportedMs = 1;
    std::unique_ptr<MediaPlayerHandle> makePlayer(bool) override { return nullptr; }
    std::unique_ptr<MediaRecorderHandle> makeRecorder() override
    {
        return std::make_unique<InstantRecorder>(reportedMs);
    }
    qsizetype audioInputCount() override { return 1; }
};

} // namespace

// Takes of earlier runs swept from the private temporary folder at start.
class TestVoiceTakes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sweepRemovesOnlyOurTakes()
    {
        QTemporaryDir sandbox;
        QVERIFY(sandbox.isValid());
        const QDir folder(sandbox.path());
        const QStringList ours{takeName(), takeName()};
        for (const QString &name : ours)
            QVERIFY(writeFile(folder.filePath(name)));
        const QString lowerCase = QStringLiteral("vusk-voice-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
            + QStringLiteral(".m4a");
        // Near misses: the right prefix without a UUID, the UUID in lower case, a take's name with
        // one more suffix, and two plain recordings.
        const QStringList others{QStringLiteral("vusk-voice-notes.m4a"), lowerCase, takeName() + QStringLiteral(".part"),
                                 QStringLiteral("song.m4a"), QStringLiteral("rec.wav")};
        for (const QString &name : others)
            QVERIFY(writeFile(folder.filePath(name)));
        // A folder and a link named like takes: neither is a take of ours.
        const QString folderLike = takeName();
        QVERIFY(folder.mkdir(folderLike));
        // The link's target lies outside the swept folder, which lets the test tell a removed link
        // from a removed target.
        QTemporaryDir elsewhere;
        const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("keep.m4a"));
        QVERIFY(writeFile(target));
        const QString linkLike = takeName();
        QVERIFY(QFile::link(target, folder.filePath(linkLike)));

        // The folder holds nine entries here: two takes, five other files, a folder and a link.
        // Only the two takes count.
        QCOMPARE(removeLeftoverVoiceTakes(sandbox.path()), 2);
        for (const QString &name : ours)
            QVERIFY2(!QFileInfo::exists(folder.filePath(name)), qPrintable(name));
        for (const QString &name : others)
            QVERIFY2(QFileInfo::exists(folder.filePath(name)), qPrintable(name));
        QVERIFY(QFileInfo(folder.filePath(folderLike)).isDir());
        QVERIFY(QFileInfo(folder.filePath(linkLike)).isSymLink());
        QVERIFY(QFileInfo::exists(target));
        // A second sweep finds the seven survivors and still removes nothing.
        QCOMPARE(removeLeftoverVoiceTakes(sandbox.path()), 0);
    }

    void sweepDefaultsToThePrivateFolder()
    {
        // The test's own temporary folder (ctest gives each test one).
        const std::optional<QString> privateFolder = privateTempFolder();
        QVERIFY(privateFolder);
        // Both paths are cleaned first, so a doubled or trailing separator cannot spoil the prefix
        // comparison.
        QVERIFY(QDir::cleanPath(*privateFolder).startsWith(QDir::cleanPath(QDir::tempPath())));
        const QString take = QDir(*privateFolder).filePath(takeName());
        QVERIFY(writeFile(take));
        // At least one rather than exactly one, because this test does not create the folder and
        // other takes may lie in it.
        QVERIFY(removeLeftoverVoiceTakes() >= 1);
        QVERIFY(!QFileInfo::exists(take));
    }

    // A backend that reported less than half a second leaves the length to
    // the finished file, read on a worker: the window's turn never waits on
    // the disk.
    void reportedLengthOfNothingIsReadOffTheWindowsThread()
    {
        QTemporaryDir folder;
        FakeClock clock;
        InstantEngine engine;
        // Written on the worker and read on the test's thread, hence atomic.
        std::atomic<QThread *> readOn = nullptr;
        QtAudioRecorder recorder(&clock, folder.path(), &engine, [&readOn](const QUrl &) {
            readOn = QThread::currentThread();
            return std::optional<qint64>(7);
        });
        await(recorder.start());
        const std::optional<RecordedTake> take = await(recorder.stop());
        QVERIFY(take);
        // The engine claimed 1 ms, so the 7 can come only from the reader.
        QCOMPARE(take->seconds, 7);
        QVERIFY(readOn.load() != nullptr);
        QVERIFY(readOn.load() != QThread::currentThread());
        QVERIFY(QFileInfo(take->url.toLocalFile()).isFile());
    }

    // A length the backend reported is the take's: the file is not read.
    void reportedLengthIsTaken()
    {
        QTemporaryDir folder;
        FakeClock clock;
        InstantEngine engine;
        // 2600 ms must come out as 3 s; cutting off the fraction would give 2.
        engine.reportedMs = 2600;
        bool read = false;
        QtAudioRecorder recorder(&clock, folder.path(), &engine, [&read](const QUrl &) {
            read = true;
            return std::optional<qint64>(9);
        });
        await(recorder.start());
        const std::optional<RecordedTake> take = await(recorder.stop());
        QVERIFY(take);
        QCOMPARE(take->seconds, 3);
        QVERIFY(!read);
    }

    // The recorder going while its take's length is read: the stop gives
    // nothing and the take's file goes with it.
    void recorderGoneWhileReadingDropsTheTake()
    {
        QTemporaryDir folder;
        FakeClock clock;
        InstantEngine engine;
        // The first semaphore tells the test that the reader has begun, the second keeps the
        // reader blocked until the recorder is gone.
        QSemaphore reading;
        QSemaphore release;
        auto recorder = std::make_unique<QtAudioRecorder>(&clock, folder.path(), &engine,
                                                          [&reading, &release](const QUrl &) {
                                                              reading.release();
                                                              release.acquire();
                                                              return std::optional<qint64>(4);
                                                          });
        await(recorder->start());
        auto stopping = recorder->stop();
        // Blocks without running events, which works because the reader has a thread of its own.
        // Read on this thread, the take would leave the test stuck.
        reading.acquire();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);
        // Must come before the release: otherwise the reader could return its 4 s to a recorder
        // that is still alive.
        recorder.reset();
        release.release();
        QCOMPARE(await(std::move(stopping)), std::nullopt);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 0);
    }

    void missingFolderRemovesNothing()
    {
        QTemporaryDir sandbox;
        QCOMPARE(removeLeftoverVoiceTakes(QDir(sandbox.path()).filePath(QStringLiteral("absent"))), 0);
    }
};

TESSARAN_TEST_MAIN(TestVoiceTakes)
#include "tst_voicetakes.moc"
