// Whole seconds of an audio file, read through TagLib.
#include "avatars/AudioDuration.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

void put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

void put16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

// A mono 16-bit PCM WAV of frames sample frames at rate.
QByteArray wav(quint32 frames, quint32 rate)
{
    const quint32 data = frames * 2;
    QByteArray b("RIFF");
    put32(b, 36 + data);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, rate);
    put32(b, rate * 2);
    put16(b, 2);
    put16(b, 16);
    b.append("data");
    put32(b, data);
    b.append(QByteArray(qsizetype(data), '\0'));
    return b;
}

QUrl write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return QUrl::fromLocalFile(path);
}

} // namespace

class TestAudioDuration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seconds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<qint64>>("seconds");
        QTest::newRow("4.4 s") << wav(35200, 8000) << "a.wav" << std::optional<qint64>(4);
        QTest::newRow("4.5 s") << wav(36000, 8000) << "b.wav" << std::optional<qint64>(5);
        QTest::newRow("4.5 s at 44100 Hz") << wav(198450, 44100) << "c.wav" << std::optional<qint64>(5);
        QTest::newRow("0.4 s") << wav(3200, 8000) << "d.wav" << std::optional<qint64>(0);
        QTest::newRow("0 frames") << wav(0, 8000) << "e.wav" << std::optional<qint64>();
        QTest::newRow("rate 0") << wav(8000, 0) << "f.wav" << std::optional<qint64>();
        QTest::newRow("text named .mp3") << QByteArray("just some words, not audio at all\n").repeated(50) << "g.mp3"
                                         << std::optional<qint64>();
        QTest::newRow("text named .wav") << QByteArray("hello") << "h.wav" << std::optional<qint64>();
        QTest::newRow("empty .m4a") << QByteArray() << "i.m4a" << std::optional<qint64>();
    }

    void seconds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(std::optional<qint64>, seconds);
        QTemporaryDir dir;
        QCOMPARE(audioDurationSeconds(write(dir, name, bytes)), seconds);
    }

    void unreadableOrMissing()
    {
        QTemporaryDir dir;
        QCOMPARE(audioDurationSeconds(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav")))), std::nullopt);
        QCOMPARE(audioDurationSeconds(QUrl::fromLocalFile(dir.path())), std::nullopt); // a folder
        QCOMPARE(audioDurationSeconds(QUrl(QStringLiteral("https://cdn.example/a.wav"))), std::nullopt);
        const QUrl locked = write(dir, QStringLiteral("locked.wav"), wav(16000, 8000));
        QFile::setPermissions(locked.toLocalFile(), QFileDevice::Permissions());
        QFile probe(locked.toLocalFile());
        // (A user that reads every file, such as root, cannot test this.)
        if (!probe.open(QIODevice::ReadOnly))
            QCOMPARE(audioDurationSeconds(locked), std::nullopt);
    }
};

TESSARAN_TEST_MAIN(TestAudioDuration)
#include "tst_audioduration.moc"
