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
        FileRevealer revealer(QDBusConnection(QStringLiteral("no-bus")), [&](const QUrl &folder) { opened.append(folder); });
        QSignalSpy revealed(&revealer, &FileRevealer::revealed);
        revealer.reveal(file.fileName());
        QVERIFY(opened.isEmpty()); // never inside the call
        QTRY_COMPARE(revealed.size(), 1);
        QCOMPARE(revealed.at(0).at(1).toBool(), false);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("day")))});

        // A folder opens itself.
        revealer.reveal(dir.filePath(QStringLiteral("day")));
        QTRY_COMPARE(revealed.size(), 2);
        QCOMPARE(opened.last(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("day"))));
    }
};

TESSARAN_TEST_MAIN(TestFileRevealer)
#include "tst_filerevealer.moc"
