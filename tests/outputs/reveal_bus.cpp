// The revealer against a file manager of our own on a private session bus
// (run under dbus-run-session).

#include "outputs/FileRevealer.h"
#include "support/TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The class info exports the slots under the file manager interface instead of a name derived from
// the class. QDBusContext gives a slot access to the call it is serving, which the error reply
// needs.
class FakeFileManager final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;
    QStringList startupIds;
    bool refuse = false;

public Q_SLOTS:
    // Name and argument types form the D-Bus signature, a string list and a string, so changing
    // either makes the call miss this slot.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        if (refuse) {
            // An explicit error reply replaces the normal one. Returning here also keeps refused
            // calls out of the two lists.
            sendErrorReply(QDBusError::Failed, QStringLiteral("no window"));
            return;
        }
        shown.append(uris);
        startupIds.append(startupId);
    }
};

class TestRevealBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, not just this function.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
    }

    void showsTheFileSelected()
    {
        // A second, separately named connection gives the fake its own place on the bus, so the
        // revealer's call travels through the bus as it would to another process.
        QDBusConnection owner = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
        QVERIFY(owner.isConnected());
        FakeFileManager fake;
        // The object is registered before the name, so whoever sees the name owned also finds the
        // object.
        QVERIFY(owner.registerObject(FileRevealer::objectPath, &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(owner.registerService(FileRevealer::service));

        QTemporaryDir dir;
        // The file is not created. The space and the non-ASCII letters make the encoding checks
        // below meaningful: the space must arrive as %20.
        const QString path = dir.filePath(QStringLiteral("小王 a.mp4"));
        QList<QUrl> opened;
        FileRevealer revealer(QDBusConnection::sessionBus(), [&](const QUrl &folder) {
            opened.append(folder);
            return true;
        });
        QSignalSpy revealed(&revealer, &FileRevealer::revealed);
        revealer.reveal(path);
        // The wait also turns the event loop that runs the fake's slot, as the fake lives in this
        // thread.
        QTRY_COMPARE(revealed.size(), 1);
        QCOMPARE(revealed.at(0).at(1).toBool(), true);
        QCOMPARE(fake.shown.size(), 1);
        QCOMPARE(fake.shown.at(0), QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        QCOMPARE(QUrl(fake.shown.at(0).at(0)).toLocalFile(), path);
        QCOMPARE(fake.startupIds.at(0), QString());
        QVERIFY(opened.isEmpty());

        // An error answer falls back to the folder.
        fake.refuse = true;
        revealer.reveal(path);
        QTRY_COMPARE(revealed.size(), 2);
        QCOMPARE(revealed.at(1).at(1).toBool(), false);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

        // Nobody owns the name: the folder again.
        owner.unregisterService(FileRevealer::service);
        owner.unregisterObject(FileRevealer::objectPath);
        // The revealer uses the other connection, so wait until the bus reports the name as free
        // there too.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(FileRevealer::service).value());
        revealer.reveal(path);
        QTRY_COMPARE(revealed.size(), 3);
        QCOMPARE(revealed.at(2).at(1).toBool(), false);
        QCOMPARE(opened.size(), 2);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
    }
};

TESSARAN_TEST_MAIN(TestRevealBus)
#include "reveal_bus.moc"
