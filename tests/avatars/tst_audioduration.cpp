// Whole seconds of an audio file, read through TagLib within a budget.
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

// A mono 16-bit PCM WAV of frames sample frames at rate whose format chunk
// is followed by `empty` empty chunks, then its data.
QByteArray wav(quint32 frames, quint32 rate, qsizetype empty = 0)
{
    const quint32 data = frames * 2;
    QByteArray b("RIFF");
    put32(b, quint32(36 + 8 * empty + data));
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, rate);
    put32(b, rate * 2);
    put16(b, 2);
    put16(b, 16);
    b.reserve(b.size() + 8 * empty + 8 + data);
    for (qsizetype i = 0; i < empty; ++i) {
        b.append("JUNK");
        put32(b, 0);
    }
    b.append("data");
    put32(b, data);
    b.append(QByteArray(qsizetype(data), '\0'));
    return b;
}

void put32BE(QByteArray &b, quint32 v)
{
    char raw[4];
    qToBigEndian(v, raw);
    b.append(raw, 4);
}

// An AIFF file of one second whose header is followed by empty chunks.
QByteArray aiffWithEmptyChunks(qsizetype empty)
{
    QByteArray chunks;
    chunks.append("COMM");
    put32BE(chunks, 18);
    chunks.append("\x00\x01", 2);                 // channels
    put32BE(chunks, 8000);                         // sample frames
    chunks.append("\x00\x10", 2);                 // bits
    chunks.append("\x40\x0B\xFA\x00\x00\x00\x00\x00\x00\x00", 10); // 8000 Hz
    for (qsizetype i = 0; i < empty; ++i) {
        chunks.append("JUNK");
        put32BE(chunks, 0);
    }
    chunks.append("SSND");
    put32BE(chunks, 8 + 16000);
    chunks.append(QByteArray(8 + 16000, '\0'));
    QByteArray b("FORM");
    put32BE(b, quint32(4 + chunks.size()));
    b.append("AIFF");
    b.append(chunks);
    return b;
}

// An MP4 file of nothing but empty atoms.
QByteArray mp4OfEmptyAtoms(qsizetype atoms)
{
    QByteArray b;
    b.reserve(8 * atoms);
    for (qsizetype i = 0; i < atoms; ++i) {
        put32BE(b, 8);
        b.append("free");
    }
    return b;
}

// The bytes this process has read from files so far (its I/O count).
qint64 bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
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

    // A file built to make the reader walk without end (the size of the
    // upload limit, of empty 8-byte chunks or atoms) is answered within the
    // budget, far from reading all of it: it has no length.
    void endlessWalkIsCut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        const qsizetype pieces = (qsizetype(5) * 1024 * 1024) / 8;
        QTest::newRow("WAV of empty chunks") << wav(16000, 8000, pieces) << "a.wav";
        QTest::newRow("AIFF of empty chunks") << aiffWithEmptyChunks(pieces) << "b.aiff";
        QTest::newRow("MP4 of empty atoms") << mp4OfEmptyAtoms(pieces) << "c.m4a";
    }

    void endlessWalkIsCut()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QUrl url = write(dir, name, bytes);
        // The module is opened first: what it reads of itself is not counted.
        (void)audioDurationSeconds(write(dir, QStringLiteral("warm.wav"), wav(8000, 8000)));
        const qint64 before = bytesReadByProcess();
        const AudioLengthRead read = readAudioLength(url);
        const qint64 readByProcess = bytesReadByProcess() - before;
        qInfo("%s: %lld reads, %lld bytes read of %lld (the process read %lld)", qPrintable(name),
              qint64(read.reads), qint64(read.bytes), qint64(bytes.size()), readByProcess);
        QCOMPARE(read.seconds, std::nullopt);
        QVERIFY(read.reads <= kAudioLengthMaxReads);
        QVERIFY(read.bytes < bytes.size() / 8);
        QVERIFY2(readByProcess >= 0 && readByProcess < bytes.size() / 4, qPrintable(QString::number(readByProcess)));
    }

    // Files within the budget read their lengths as before, with few reads:
    // one of the upload limit's size, one with a hundred empty chunks before
    // its data.
    void ordinaryFilesWithinTheBudget_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<qint64>>("seconds");
        // 5 MB of 16-bit mono samples at 8000 Hz: 327.68 s.
        QTest::newRow("5 MB WAV") << wav(2621440 - 22, 8000) << "a.wav" << std::optional<qint64>(328);
        QTest::newRow("WAV with 100 empty chunks") << wav(36000, 8000, 100) << "b.wav"
                                                   << std::optional<qint64>(5);
        QTest::newRow("AIFF with 100 empty chunks") << aiffWithEmptyChunks(100) << "c.aiff" << std::optional<qint64>(1);
    }

    void ordinaryFilesWithinTheBudget()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(std::optional<qint64>, seconds);
        QTemporaryDir dir;
        const AudioLengthRead read = readAudioLength(write(dir, name, bytes));
        qInfo("%s: %lld reads, %lld bytes", qPrintable(name), qint64(read.reads), qint64(read.bytes));
        QCOMPARE(read.seconds, seconds);
        QVERIFY(read.reads <= 300);
        QVERIFY(read.bytes < 64 * 1024);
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
