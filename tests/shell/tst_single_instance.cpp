/*
 * Checks how the single-instance socket gets its path and how a later launch reaches the first one
 * through it. Candidate folders come from XDG_RUNTIME_DIR, TMPDIR and /tmp, in that order, and the
 * first that can be made private and keeps the path short enough is used. One object then has to
 * listen on the path before another with the same name can notify it. The environment is changed
 * only for a scope, and the cases with another user's files need root.
 */
#include "shell/SingleInstance.h"
#include "support/SocketFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable (or removes it) for the scope.
class EnvironmentOverride
{
public:
    // The old value is read while the members are initialised, before set() changes it. It is
    // nullopt if the variable was not set, so a missing variable is later removed again and not
    // left behind empty. Only the pointer to name is kept, so the text must outlive the object, as
    // a literal does.
    EnvironmentOverride(const char *name, std::optional<QByteArray> value)
        : m_name(name)
        , m_previous(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    // Locals are destroyed in reverse order, so overrides of the same variable can be nested, as
    // folderCandidates does with TMPDIR.
    ~EnvironmentOverride() { set(m_previous); }
    // A copy would restore the old value a second time, at the end of some other scope.
    Q_DISABLE_COPY_MOVE(EnvironmentOverride)

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }

    const char *m_name;
    std::optional<QByteArray> m_previous;
};

// Gives the per-user folder expected under a shared root: for root /tmp and user id 1000 it is
// /tmp/tessaran-1000.
QString userFolder(const QString &root)
{
    return root + QStringLiteral("/tessaran-") + QString::number(::geteuid());
}

bool isPrivateFolder(const QString &path)
{
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link that leads to a private folder is not
    // taken for one.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // The mode must be exactly 0700 within the nine permission bits; the mask leaves out others
    // such as the sticky bit.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

// A folder path of at least `length` bytes under base (not made).
QString longPath(const QString &base, int length)
{
    QString path = base;
    // Adds whole names of 26 characters, slash included, so the result can pass the wanted length
    // by up to 25.
    while (path.size() < length)
        path += QStringLiteral("/a-rather-long-folder-name");
    return path;
}

} // namespace

class SingleInstanceTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderCandidates();
    void firstUsableFolder_data();
    void firstUsableFolder();
    void longFoldersFallBackToAShortName();
    void withoutRuntimeFolderTheSocketIsPrivate();
    void anotherUsersSocketIsNeverAnswered();
    void noNameTurnsTheCheckOff();
};

void SingleInstanceTest::folderCandidates()
{
    QTemporaryDir temp;
    EnvironmentOverride tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    {
        EnvironmentOverride runtime("XDG_RUNTIME_DIR", QByteArray("/run/user/4242/"));
        // The runtime folder is used as it is, only without its trailing slash, while the two
        // temporary roots each get a per-user folder inside.
        QCOMPARE(SingleInstance::socketFolderCandidates(),
                 (QStringList{QStringLiteral("/run/user/4242"), userFolder(temp.path()), userFolder(QStringLiteral("/tmp"))}));
    }
    // Unset, empty and relative values are all passed over, leaving just the temporary folders.
    for (const std::optional<QByteArray> &unusable : {std::optional<QByteArray>(), std::optional<QByteArray>(""),
                                                       std::optional<QByteArray>("run/relative")}) {
        EnvironmentOverride runtime("XDG_RUNTIME_DIR", unusable);
        QCOMPARE(SingleInstance::socketFolderCandidates(),
                 (QStringList{userFolder(temp.path()), userFolder(QStringLiteral("/tmp"))}));
    }
    {
        EnvironmentOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
        EnvironmentOverride plainTmp("TMPDIR", QByteArray("/tmp"));
        // With TMPDIR set to /tmp both temporary candidates are the same folder, which must be
        // listed once.
        QCOMPARE(SingleInstance::socketFolderCandidates(), QStringList{userFolder(QStringLiteral("/tmp"))});
    }
}

void SingleInstanceTest::firstUsableFolder_data()
{
    QTest::addColumn<int>("kind");
    // False means that the first folder is refused and the path must land in the second one.
    QTest::addColumn<bool>("firstUsed");
    QTest::newRow("private folder") << 0 << true;
    QTest::newRow("missing folder is made") << 1 << true;
    QTest::newRow("open folder is made private") << 2 << true;
    QTest::newRow("path too long for a socket") << 3 << false;
    QTest::newRow("symbolic link") << 4 << false;
    QTest::newRow("a file") << 5 << false;
    QTest::newRow("another user's folder") << 6 << false;
}

void SingleInstanceTest::firstUsableFolder()
{
    QFETCH(int, kind);
    QFETCH(bool, firstUsed);
    SocketFolder sockets;
    QVERIFY(sockets.isValid());
    QString first = sockets.filePath(QStringLiteral("first"));
    const QString second = sockets.filePath(QStringLiteral("second"));
    switch (kind) {
    case 0:
        QVERIFY(QDir().mkdir(first));
        QVERIFY(QFile::setPermissions(first, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        break;
    case 1:
        // The parent folder does not exist either, so more than the last level has to be made.
        first = sockets.filePath(QStringLiteral("made/first"));
        break;
    case 2:
        QVERIFY(QDir().mkdir(first));
        // Each hex digit of QFileDevice::Permissions is one class of users, and 7 grants read,
        // write and execute, so the folder starts out open to everyone.
        QVERIFY(QFile::setPermissions(first, QFileDevice::Permissions(0x7777)));
        break;
    case 3:
        // A folder of at least 100 bytes plus the 11 of "/x.instance" makes 111 or more, over the
        // 108 bytes that a Unix socket address holds on Linux.
        first = longPath(sockets.path(), 100);
        break;
    case 4:
        QVERIFY(QDir().mkdir(second + QStringLiteral("-target")));
        // The link leads to a real folder of this user, so it is the link itself that has to be
        // refused.
        QVERIFY(QFile::link(second + QStringLiteral("-target"), first));
        break;
    case 5: {
        QFile file(first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    default:
        // Only root can give a folder away, so this row is skipped for other users.
        if (::geteuid() != 0)
            QSKIP("needs to give a folder to another user");
        QVERIFY(QDir().mkdir(first));
        QCOMPARE(::chown(QFile::encodeName(first).constData(), 65534, 65534), 0);
        break;
    }
    const QString name = SingleInstance::socketPathIn({first, second}, QStringLiteral("x.instance"));
    const QString folder = firstUsed ? first : second;
    QCOMPARE(name, folder + QStringLiteral("/x.instance"));
    // The switch never creates the second folder itself, so in the rows that fall back to it this
    // also shows that socketPathIn() made it, and made it private.
    QVERIFY(isPrivateFolder(folder));
    QVERIFY(QFile::encodeName(name).size() <= SingleInstance::maxSocketPathBytes);
    SingleInstance instance(name);
    QVERIFY(instance.listen());
    QVERIFY(SingleInstance(name).notifyRunningInstance());

    // No usable folder: no name.
    QCOMPARE(SingleInstance::socketPathIn({longPath(sockets.path(), 120)}, QStringLiteral("x.instance")), QString());
}

void SingleInstanceTest::longFoldersFallBackToAShortName()
{
    // A checkout deep in the file system: the runtime and temporary folders
    // are both too long for a socket path.
    QTemporaryDir temp;
    // One path for both variables, already too long by itself, so only the per-user folder under
    // /tmp is left.
    const QString deep = longPath(temp.path(), 150);
    QVERIFY(QDir().mkpath(deep));
    EnvironmentOverride runtime("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    EnvironmentOverride tmpdir("TMPDIR", QFile::encodeName(deep));
    const QString name = SingleInstance::defaultName();
    QCOMPARE(name, userFolder(QStringLiteral("/tmp")) + QStringLiteral("/cc.vusk.TessaranDesktop.uitest.instance"));
    QVERIFY(QFile::encodeName(name).size() <= SingleInstance::maxSocketPathBytes);
    QVERIFY(isPrivateFolder(QFileInfo(name).absolutePath()));
}

void SingleInstanceTest::withoutRuntimeFolderTheSocketIsPrivate()
{
    SocketFolder temp; // a short temporary folder
    EnvironmentOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    EnvironmentOverride tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    const QString name = SingleInstance::defaultName();
    QCOMPARE(name, userFolder(temp.path()) + QStringLiteral("/cc.vusk.TessaranDesktop.uitest.instance"));
    // Not in the shared temporary folder itself, but in this user's own one.
    QVERIFY(isPrivateFolder(QFileInfo(name).absolutePath()));
    SingleInstance first(name);
    // Nobody listens yet, so the first launch must be told that there is no running instance. Once
    // listen() has succeeded, the same question from a second object gets a yes.
    QVERIFY(!first.notifyRunningInstance());
    QVERIFY(first.listen());
    QSignalSpy reopen(&first, &SingleInstance::reopenRequested);
    QVERIFY(SingleInstance(name).notifyRunningInstance());
    // The signal is delivered through the event loop, which wait() runs. It returns as soon as the
    // signal comes; the minute is only an upper limit.
    QVERIFY(reopen.wait(60000));
}

void SingleInstanceTest::anotherUsersSocketIsNeverAnswered()
{
    if (::geteuid() != 0)
        QSKIP("needs to give a socket to another user");
    SocketFolder sockets;
    const QString name = sockets.filePath(QStringLiteral("instance"));
    // Someone else's listener on the name.
    QLocalServer planted;
    QVERIFY(planted.listen(name));
    // Only the owner of the socket file changes. The planted server still listens, so a plain
    // connection would succeed, and the refusal below has to come from looking at the owner.
    QCOMPARE(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    QSignalSpy plantedConnections(&planted, &QLocalServer::newConnection);

    SingleInstance first(name);
    QVERIFY(!first.notifyRunningInstance());
    // The name is still taken by the planted socket file, so listen() has to replace it instead of
    // failing.
    QVERIFY(first.listen());
    // A connection made to it would be waiting to be taken: none is.
    bool timedOut = false;
    // A timeout of 0 looks once without waiting, and timedOut shows that the false result means no
    // connection and not an error.
    QVERIFY(!planted.waitForNewConnection(0, &timedOut));
    QVERIFY(timedOut);
    QCOMPARE(plantedConnections.size(), 0);
    // The socket is ours now, and answers later launches.
    QSignalSpy reopen(&first, &SingleInstance::reopenRequested);
    QVERIFY(SingleInstance(name).notifyRunningInstance());
    QVERIFY(reopen.wait(60000));
    // The planted server is still open, but the path now leads to the new socket, so the later
    // launch must not have reached it.
    QCOMPARE(plantedConnections.size(), 0);
}

void SingleInstanceTest::noNameTurnsTheCheckOff()
{
    // Has to be set up before the call that logs. QTest fails the test if the announced warning
    // does not come, so this checks the warning too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[SingleInstance\\] no private folder")));
    // An empty name is what socketPathIn() returns when no folder will do. The braces keep the
    // line from being read as a function declaration.
    SingleInstance instance{QString()};
    QVERIFY(!instance.notifyRunningInstance());
    QVERIFY(!instance.listen());
}

TESSARAN_TEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
