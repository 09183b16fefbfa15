// The loadable modules: Qt Multimedia and TagLib are not loaded with the
// program but by the first use of what needs them, once.
#include "avatars/AudioDuration.h"
#include "client/LoadableModule.h"
#include "client/MediaEngine.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Whether a library whose file name starts with name is mapped into this
// process.
bool mapped(const QString &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromLocal8Bit(maps.readAll());
    return text.contains(QLatin1Char('/') + name);
}

// A mono 16-bit PCM WAV of frames sample frames at rate.
QByteArray wav(quint32 frames, quint32 rate)
{
    QByteArray b("RIFF");
    const auto put = [&b](quint32 value, int size) {
        char raw[4];
        qToLittleEndian(value, raw);
        b.append(raw, size);
    };
    put(36 + frames * 2, 4);
    b.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    b.append("data");
    put(frames * 2, 4);
    b.append(QByteArray(int(frames * 2), '\0'));
    return b;
}

} // namespace

class TestLoadableModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Nothing of the program has touched sound yet: Qt Multimedia is not
    // loaded; the first engine loads it, and every later call returns the
    // same engine.
    void mediaIsLoadedOnFirstUse()
    {
        QVERIFY(!mapped(QStringLiteral("libQt6Multimedia.so")));
        MediaEngine *engine = mediaEngine();
        QVERIFY(engine);
        QVERIFY(mapped(QStringLiteral("libQt6Multimedia.so")));
        QCOMPARE(mediaEngine(), engine);
        std::unique_ptr<MediaPlayerHandle> player = engine->makePlayer(false);
        QVERIFY(player);
        QCOMPARE(player->state(), MediaPlayerHandle::State::stopped);
    }

    // TagLib comes with the first length read, and reads it.
    void audioLengthLoadsTagLibOnFirstRead()
    {
        QVERIFY(!mapped(QStringLiteral("libtag.so")));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("take.wav")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wav(3 * 8000, 8000));
        file.close();
        QCOMPARE(audioDurationSeconds(QUrl::fromLocalFile(file.fileName())), std::optional<qint64>(3));
        QVERIFY(mapped(QStringLiteral("libtag.so")));
    }

    // A module that is not there, or a function it lacks, is none; the
    // missing module is looked for and reported once.
    void missingModuleOrFunction()
    {
        const QString missing = QStringLiteral("tessaran_no_such_module.so");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("tessaran_no_such_module.so was not found")));
        QVERIFY(!loadableModuleFunction(missing, "anything"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QVERIFY(!loadableModuleFunction(missing, "anything"));
        QVERIFY(!loadableModuleFunction(QStringLiteral(TESSARAN_TEST_MEDIA_MODULE), "noSuchFunction"));
        QVERIFY(loadableModuleFunction(QStringLiteral(TESSARAN_TEST_MEDIA_MODULE), "tessaranMediaEngine"));
    }
};

TESSARAN_TEST_MAIN(TestLoadableModule)
#include "tst_loadablemodule.moc"
