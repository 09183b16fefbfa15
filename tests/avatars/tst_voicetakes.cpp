#include "avatars/QtAudioRecorder.h"
#include "client/PrivateTempDir.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

QString takeName()
{
    return QStringLiteral("vusk-voice-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".m4a");
}

bool writeFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("take"))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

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
        const QStringList others{QStringLiteral("vusk-voice-notes.m4a"), lowerCase, takeName() + QStringLiteral(".part"),
                                 QStringLiteral("song.m4a"), QStringLiteral("rec.wav")};
        for (const QString &name : others)
            QVERIFY(writeFile(folder.filePath(name)));
        // A folder and a link named like takes: neither is a take of ours.
        const QString folderLike = takeName();
        QVERIFY(folder.mkdir(folderLike));
        QTemporaryDir elsewhere;
        const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("keep.m4a"));
        QVERIFY(writeFile(target));
        const QString linkLike = takeName();
        QVERIFY(QFile::link(target, folder.filePath(linkLike)));

        QCOMPARE(removeLeftoverVoiceTakes(sandbox.path()), 2);
        for (const QString &name : ours)
            QVERIFY2(!QFileInfo::exists(folder.filePath(name)), qPrintable(name));
        for (const QString &name : others)
            QVERIFY2(QFileInfo::exists(folder.filePath(name)), qPrintable(name));
        QVERIFY(QFileInfo(folder.filePath(folderLike)).isDir());
        QVERIFY(QFileInfo(folder.filePath(linkLike)).isSymLink());
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(removeLeftoverVoiceTakes(sandbox.path()), 0);
    }

    void sweepDefaultsToThePrivateFolder()
    {
        // The test's own temporary folder (ctest gives each test one).
        const std::optional<QString> privateFolder = privateTempFolder();
        QVERIFY(privateFolder);
        QVERIFY(QDir::cleanPath(*privateFolder).startsWith(QDir::cleanPath(QDir::tempPath())));
        const QString take = QDir(*privateFolder).filePath(takeName());
        QVERIFY(writeFile(take));
        QVERIFY(removeLeftoverVoiceTakes() >= 1);
        QVERIFY(!QFileInfo::exists(take));
    }

    void missingFolderRemovesNothing()
    {
        QTemporaryDir sandbox;
        QCOMPARE(removeLeftoverVoiceTakes(QDir(sandbox.path()).filePath(QStringLiteral("absent"))), 0);
    }
};

TESSARAN_TEST_MAIN(TestVoiceTakes)
#include "tst_voicetakes.moc"
