/*
 * Runs whole-file replacement, appending and the staged writer against real files, and reads
 * content, names and permission bits back from disk. A full disk is imitated by capping the file
 * size around a single call, after the earlier content has been written without the cap. The main
 * promise checked is that a write either lands whole or leaves the earlier content as it was. Each
 * test makes its own temporary directory, so none depends on another.
 */
#include "client/DurableFile.h"

#include "support/FileSizeLimit.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

using FullDiskFiles::contentOf;
using FullDiskFiles::namesIn;

// Uses lstat, so a symbolic link is described by its own mode and not its target's. The mask
// leaves only the permission bits. The struct starts zeroed, so a missing path gives 0, which
// matches no mode expected here.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

class TestDurableFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacesOnlyWhenAllOfItIsOnDisk_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("written");
        // Qt's buffered writes take a small file whole and the refusal comes
        // at the flush; a large one is refused part way.
        QTest::newRow("fits") << 100000 << true;
        QTest::newRow("nothing fits") << 0 << false;
        QTest::newRow("small file cut") << 64 << false;
        QTest::newRow("large file cut") << 20000 << false;
    }
    void replacesOnlyWhenAllOfItIsOnDisk()
    {
        QFETCH(int, limit);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal"));
        const QByteArray old("the old content\n");
        QVERIFY(DurableFile::writeWhole(path, old));
        // The size goes with the row: 150 bytes pass the limit of 64 but still count as a small
        // file, while 50000 bytes pass 20000 part way and fit in 100000.
        const QByteArray next = QByteArray(limit == 64 ? 150 : 50000, 'x');
        // Starts at a value no row expects, so the comparison below passes only if the call sets
        // it, on success to none as well.
        DurableFile::Failure failure = DurableFile::Failure::other;
        bool ok = false;
        {
            const FileSizeLimit fsize{rlim_t(limit)};
            ok = DurableFile::writeWhole(path, next, DurableFile::Access::shared, &failure);
        }
        QCOMPARE(ok, written);
        QCOMPARE(contentOf(path), written ? next : old);
        QCOMPARE(failure, written ? DurableFile::Failure::none : DurableFile::Failure::diskFull);
        // Nothing is left beside it.
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("journal")});
    }

    void appendsAllOrNothing_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("written");
        QTest::newRow("fits") << 100000 << true;
        QTest::newRow("nothing fits") << 16 << false;
        QTest::newRow("cut part way") << 40 << false;
    }
    void appendsAllOrNothing()
    {
        QFETCH(int, limit);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diag/hang.log"));
        const QByteArray first("first line\n");
        QVERIFY(DurableFile::append(path, first, DurableFile::Access::ownerOnly));
        // The line is 51 bytes and the file already holds 11, so the result takes 62. The limits
        // of 16 and 40 lie between the two: the first line can stand, but the new one cannot be
        // completed and no part of it may remain.
        const QByteArray line = QByteArray(50, 'x') + '\n';
        DurableFile::Failure failure = DurableFile::Failure::other;
        bool ok = false;
        {
            const FileSizeLimit fsize{rlim_t(limit)};
            ok = DurableFile::append(path, line, DurableFile::Access::ownerOnly, &failure);
        }
        QCOMPARE(ok, written);
        QCOMPARE(contentOf(path), written ? first + line : first);
        QCOMPARE(failure, written ? DurableFile::Failure::none : DurableFile::Failure::diskFull);
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("diag"))), mode_t(0700));
    }

    void theUsersOwnFilesAreHisAlone()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/b"));
        const QString path = folder + QStringLiteral("/ledger");
        QVERIFY(DurableFile::writeWhole(path, "x", DurableFile::Access::ownerOnly));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("a"))), mode_t(0700));
        // A file of the user's own that was readable by others is narrowed.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        QVERIFY(DurableFile::writeWhole(path, "y", DurableFile::Access::ownerOnly));
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void aSharedFileKeepsItsMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.csv"));
        QVERIFY(DurableFile::writeWhole(path, "a"));
        // 0640 differs from the 0600 of a private file and from the 0644 a common umask gives, so
        // finding it again shows the mode was carried over.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QVERIFY(DurableFile::writeWhole(path, "b"));
        QCOMPARE(modeOf(path), mode_t(0640));
        QCOMPARE(contentOf(path), QByteArray("b"));
    }

    void aLinkInThePlaceIsReplacedNotItsTarget()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(DurableFile::writeWhole(target, "someone else's"));
        const QString path = dir.filePath(QStringLiteral("journal"));
        QVERIFY(QFile::link(target, path));
        QVERIFY(DurableFile::writeWhole(path, "mine", DurableFile::Access::ownerOnly));
        QCOMPARE(contentOf(target), QByteArray("someone else's"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(contentOf(path), QByteArray("mine"));
    }

    void aWriterCancelledOrGoneLeavesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QVERIFY(DurableFile::writeWhole(path, "kept"));
        {
            // Leaves scope without a commit, so destruction alone has to discard the half-written
            // content.
            DurableFile::Writer writer(path);
            QVERIFY(writer.open());
            QVERIFY(writer.write("half"));
        }
        DurableFile::Writer cancelled(path);
        QVERIFY(cancelled.open());
        QVERIFY(cancelled.write("half"));
        cancelled.cancel();
        QVERIFY(!cancelled.commit());
        QCOMPARE(contentOf(path), QByteArray("kept"));
        // The cancelled writer is still alive here, so its partial file has to be gone before its
        // destructor runs.
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("f")});
    }

    // A regular file stands where a folder is needed, so sub cannot be created under it. The
    // failure starts at none, so other has to come from the call, and not diskFull.
    void aFolderThatCannotBeMadeFails()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("file"));
        QVERIFY(DurableFile::writeWhole(blocker, "x"));
        DurableFile::Failure failure = DurableFile::Failure::none;
        QVERIFY(!DurableFile::writeWhole(blocker + QStringLiteral("/sub/f"), "y", DurableFile::Access::shared, &failure));
        QCOMPARE(failure, DurableFile::Failure::other);
    }
};

TESSARAN_TEST_MAIN(TestDurableFile)
#include "tst_durablefile.moc"
