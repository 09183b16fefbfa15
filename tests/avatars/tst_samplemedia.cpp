// The scripted picker's sample files, the scripted recorder and the
// recorder's whole seconds.
#include "avatars/AudioDuration.h"
#include "avatars/AudioRecorder.h"
#include "avatars/SampleMediaFiles.h"
#include "avatars/TriviewFilePicker.h"
#include "client/PrivateTempDir.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Reads an unsigned little-endian value at a byte offset, whatever the machine's own byte order.
// Nothing checks the range, so at + 4 must not go past the end; the caller compares the size of
// the file first.
quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The two-byte counterpart, with the same duty on the caller: at + 2 must lie within the bytes.
quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// A file that cannot be opened gives empty bytes, which then fail the caller's check of size,
// signature or image.
QByteArray readAll(const QUrl &url)
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Not anchored, so it matches anywhere in a name; prefix and suffix are checked separately. It
// accepts lower-case hex digits and no others.
const QRegularExpression kUUID(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));

} // namespace

class TestSampleMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pickVoiceIsTwelveSilentSeconds()
    {
        MockTriviewFilePicker picker;
        const auto url = picker.pickVoice();
        // Stops the test on an empty result, because the lines below dereference it.
        QVERIFY(url);
        QCOMPARE(QFileInfo(url->toLocalFile()).absolutePath(), *privateTempFolder());
        const QString name = url->fileName();
        QVERIFY(name.startsWith(QStringLiteral("vusk-sample-pick-")));
        QVERIFY(name.endsWith(QStringLiteral(".wav")));
        QVERIFY(kUUID.match(name).hasMatch());
        const QByteArray bytes = readAll(*url);
        // Twelve seconds at 8000 samples of 2 bytes make 12 * 16000 = 192000 bytes of sound, and
        // the header adds 44. This check also keeps the fixed offsets below within the data.
        QCOMPARE(bytes.size(), 192044);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out the first 8 bytes of the file: 192044 - 8 = 192036.
        QCOMPARE(le32(bytes, 4), quint32(36 + 192000));
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le32(bytes, 16), quint32(16));
        // From here on the header has to describe mono 16-bit PCM, and its fields have to agree: 1
        // channel of 2 bytes gives a block of 2, and 8000 blocks a second give 16000 bytes a
        // second.
        QCOMPARE(le16(bytes, 20), quint16(1));
        QCOMPARE(le16(bytes, 22), quint16(1));
        QCOMPARE(le32(bytes, 24), quint32(8000));
        QCOMPARE(le32(bytes, 28), quint32(16000));
        QCOMPARE(le16(bytes, 32), quint16(2));
        QCOMPARE(le16(bytes, 34), quint16(16));
        QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(bytes, 40), quint32(192000));
        // Zero is silence for signed 16-bit samples.
        QCOMPARE(bytes.mid(44), QByteArray(192000, '\0'));
        // Reads the length back from the file through the program's own code: 192000 / 16000 = 12.
        QCOMPARE(audioDurationSeconds(*url), std::optional<qint64>(12));
    }

    void wavSeconds_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("bytes"); // -1: none
        // Zero and negative lengths are raised to one second: 16000 + 44 = 16044 bytes. Three
        // seconds give 48000 + 44.
        QTest::newRow("0 is one second") << qint64(0) << qint64(16044);
        QTest::newRow("negative is one second") << qint64(-5) << qint64(16044);
        QTest::newRow("3") << qint64(3) << qint64(48044);
        // The first length that does not fit a 32-bit size field: 268436 * 16000 = 4294976000,
        // above 4294967295. One second less gives 4294960000, which still fits with the header's
        // 36 added.
        QTest::newRow("too big for 32 bits") << qint64(268436) << qint64(-1);
        // Multiplying this by 16000 would overflow 64 bits as well, so the length has to be
        // rejected before the product is formed.
        QTest::newRow("far too big") << std::numeric_limits<qint64>::max() << qint64(-1);
    }

    void wavSeconds()
    {
        QFETCH(qint64, seconds);
        QFETCH(qint64, bytes);
        const auto url = makeSampleWAVFile(seconds, QStringLiteral("t"));
        // The -1 of the data rows stands for no file, so there is no size to compare.
        if (bytes < 0) {
            QVERIFY(!url);
            return;
        }
        QVERIFY(url);
        QCOMPARE(QFileInfo(url->toLocalFile()).size(), bytes);
    }

    void triviewAndOutfitPhotos()
    {
        MockTriviewFilePicker picker;
        const auto first = picker.pickTriview();
        const auto second = picker.pickTriview();
        QVERIFY(first && second);
        const QList<QUrl> files{first->front, first->left, first->right, second->front, second->left, second->right};
        // As a set the six URLs must still number six: no two sides share a file, and a second
        // pick does not reuse the files of the first.
        QCOMPARE(QSet<QUrl>(files.cbegin(), files.cend()).size(), 6);
        const QList<std::pair<QString, QRgb>> expected{
            {"front", 0xE8D5B5}, {"left", 0xDDC9A8}, {"right", 0xD2BD9A}};
        // Goes through the first pick; expected follows the same order as the start of files:
        // front, left, right.
        for (int i = 0; i < 3; ++i) {
            const QUrl url = files.at(i);
            const QString name = url.fileName();
            QVERIFY2(name.startsWith(QStringLiteral("vusk-sample-") + expected.at(i).first + u'-'), qPrintable(name));
            QVERIFY(name.endsWith(QStringLiteral(".png")));
            QVERIFY(kUUID.match(name).hasMatch());
            const QByteArray bytes = readAll(url);
            // The escape ends at P, which is no hex digit, so this is the byte 0x89 followed by
            // PNG.
            QVERIFY(bytes.startsWith("\x89PNG"));
            const QImage image = QImage::fromData(bytes, "PNG");
            QCOMPARE(image.size(), QSize(240, 320));
            // The expected colours carry no alpha, so full opacity is added before comparing. The
            // opposite corner is checked next, since a single pixel would not show that the fill
            // reaches across the image.
            QCOMPARE(image.pixel(0, 0) & 0xFFFFFFFF, 0xFF000000u | expected.at(i).second);
            QCOMPARE(image.pixel(239, 319) & 0xFFFFFFFF, 0xFF000000u | expected.at(i).second);
        }
        const auto outfit = picker.pickOutfit();
        QVERIFY(outfit);
        QVERIFY(outfit->fileName().startsWith(QStringLiteral("vusk-sample-fullbody-")));
        const QImage image = QImage::fromData(readAll(*outfit), "PNG");
        QCOMPARE(image.size(), QSize(240, 320));
        QCOMPARE(image.pixel(120, 160), QRgb(0xFFC8D5E8));
    }

    void unwritableFolderGivesNothing()
    {
        QTemporaryDir dir;
        // A file where the folder should be: nothing can be written below it.
        const QString notAFolder = dir.filePath(QStringLiteral("plain-file"));
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Two ways to fail: a path that is a plain file, and a folder that does not exist and must
        // not be created on the fly.
        for (const QString &folder : {notAFolder, dir.filePath(QStringLiteral("missing"))}) {
            MockTriviewFilePicker picker(folder);
            QVERIFY(!picker.pickTriview());
            QVERIFY(!picker.pickOutfit());
            QVERIFY(!picker.pickVoice());
            StubAudioRecorder recorder(folder);
            // Stays false if start() returns normally or fails for another reason, so both cases
            // are caught by the check after the try block.
            bool cannotStart = false;
            try {
                await(recorder.start());
            } catch (const AudioRecorderError &error) {
                cannotStart = error.kind() == AudioRecorderError::Kind::cannotStart;
            }
            QVERIFY(cannotStart);
            // A start that failed leaves no recording behind, so stopping gives nothing.
            QCOMPARE(await(recorder.stop()), std::nullopt);
        }
    }

    void stubRecorderGivesTwelveSeconds()
    {
        StubAudioRecorder recorder;
        QVERIFY(!recorder.needsSystemMicAuthorization());
        QCOMPARE(await(recorder.stop()), std::nullopt); // nothing recording
        await(recorder.start());
        // No time passes between start and stop, so the twelve seconds are the fixed length of the
        // sample and not a measured one.
        const auto take = await(recorder.stop());
        QVERIFY(take);
        QCOMPARE(take->seconds, qint64(12));
        QVERIFY(take->url.fileName().startsWith(QStringLiteral("vusk-sample-rec-")));
        QCOMPARE(QFileInfo(take->url.toLocalFile()).size(), qint64(192044));
        QCOMPARE(await(recorder.stop()), std::nullopt); // a second stop
    }

    // Milliseconds are rounded to the nearest second with halves going up: 4500 gives 5, where
    // rounding halves to even would give 4. Negative input ends at 0.
    void wholeSeconds_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("4.4") << qint64(4400) << qint64(4);
        QTest::newRow("4.5") << qint64(4500) << qint64(5);
        QTest::newRow("15.5") << qint64(15500) << qint64(16);
        QTest::newRow("2.499") << qint64(2499) << qint64(2);
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("negative") << qint64(-3000) << qint64(0);
    }

    void wholeSeconds()
    {
        QFETCH(qint64, ms);
        QFETCH(qint64, seconds);
        QCOMPARE(wholeSecondsOfMs(ms), seconds);
    }
};

TESSARAN_TEST_MAIN(TestSampleMedia)
#include "tst_samplemedia.moc"
