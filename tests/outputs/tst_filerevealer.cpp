#include "outputs/FileRevealer.h"
#include "support/TestMain.h"

#include <QDBusConnection>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Without a file manager on the bus the folder is opened instead. The bus
// here is a connection that never connected, so the request fails at once.
class TestFileRevealer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fallsBackToTheFolder()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("day")));
        QFile file(dir.filePath(QStringLiteral("day/a.mp4")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        QList<QUrl> opened;
        FileRevealer revealer(QDBusConnection(QStringLiteral("no-bus")), [&](const QUrl &folder) {
            opened.append(folder);
            return true;
        });
        QSignalSpy revealed(&revealer, &FileRevealer::revealed);
        int notShown = 0;
        revealer.reveal(file.fileName(), [&] { ++notShown; });
        QVERIFY(opened.isEmpty()); // never inside the call
        QTRY_COMPARE(revealed.size(), 1);
        QCOMPARE(notShown, 0);
        QCOMPARE(revealed.at(0).at(1).toBool(), false);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("day")))});

        // A folder opens itself.
        revealer.reveal(dir.filePath(QStringLiteral("day")));
        QTRY_COMPARE(revealed.size(), 2);
        QCOMPARE(opened.last(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("day"))));
    }

    void tellsWhenNothingOpensTheFolder()
    {
        // No file manager and nothing that opens folders: the caller hears
        // so, on a later turn, once.
        QTemporaryDir dir;
        QList<QUrl> tried;
        FileRevealer revealer(QDBusConnection(QStringLiteral("no-bus")), [&](const QUrl &folder) {
            tried.append(folder);
            return false;
        });
        QSignalSpy revealed(&revealer, &FileRevealer::revealed);
        int notShown = 0;
        revealer.reveal(dir.path(), [&] { ++notShown; });
        QCOMPARE(notShown, 0);
        QTRY_COMPARE(notShown, 1);
        QCOMPARE(tried, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
        QCOMPARE(revealed.size(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(notShown, 1);

        // Without a callback a failure is quiet.
        revealer.reveal(dir.path());
        QTRY_COMPARE(tried.size(), 2);
        QCOMPARE(revealed.size(), 0);
    }

    void destroyedBeforeTheAnswer()
    {
        QTemporaryDir dir;
        int notShown = 0;
        int tried = 0;
        {
            FileRevealer revealer(QDBusConnection(QStringLiteral("no-bus")), [&](const QUrl &) {
                ++tried;
                return false;
            });
            revealer.reveal(dir.path(), [&] { ++notShown; });
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(tried, 0);
        QCOMPARE(notShown, 0);
    }
};

TESSARAN_TEST_MAIN(TestFileRevealer)
#include "tst_filerevealer.moc"
