#pragma once

#include "client/PrivateTempDir.h"
#include "shell/ProgramSetup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTest>

#include <vector>

// Prepares the sandbox every test runs in (the HOME, XDG and TMPDIR folders
// that CTest points at, standard paths in test mode), then runs the test
// object inside a QApplication set up as the program sets up its own
// (ProgramSetup).
namespace TestMain {
void keepIdlePoolThreads();
void settleThreads();
void settleThreadsAtExit();

inline void prepareSandbox()
{
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString path = qEnvironmentVariable(var);
        if (path.isEmpty())
            continue;
        if (qstrcmp(var, "XDG_RUNTIME_DIR") == 0) {
            // Sockets live here: it must be this user's alone.
            if (!ensurePrivateFolder(path))
                qFatal("the runtime folder %s is not a private folder of this user", qPrintable(path));
        } else {
            QDir().mkpath(path);
        }
    }
    QStandardPaths::setTestModeEnabled(true);
    keepIdlePoolThreads();
    settleThreadsAtExit();
}

// Work ended by a destructor or a cancellation wakes on a later turn of the
// event loop: let those turns run before the application goes, so that no
// coroutine frame is left waiting on a loop that never turns again.
inline void drainEvents()
{
    ProgramSetup::runEndedWork();
}

// The application's own network managers (the media pictures' manager)
// close their connections and end their HTTP thread while the loop still
// turns: a request the test aborted near its end leaves nothing of that
// thread's for the application's teardown.
inline void endNetworkThreads()
{
    for (QNetworkAccessManager *manager : qApp->findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly))
        manager->clearConnectionCache();
    drainEvents();
}

// The program's launch flags are process arguments, read once: runs the
// test object in an application whose arguments also hold `flags` (QtTest
// reads only the program's own arguments), then lets ended work finish.
template<class TestObject>
int runWithLaunchFlags(int argc, char *argv[], QList<QByteArray> flags)
{
    prepareSandbox();
    std::vector<char *> args(argv, argv + argc);
    for (QByteArray &flag : flags)
        args.push_back(flag.data());
    int count = int(args.size());
    args.push_back(nullptr);
    QApplication app(count, args.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ProgramSetup::afterApplication();
    int rc = 0;
    {
        TestObject tc;
        rc = QTest::qExec(&tc, argc, argv);
    }
    drainEvents();
    endNetworkThreads();
    return rc;
}

// "-uiTestMockDelayMs" with the value of the environment variable `name`,
// or nothing when it is unset.
inline QList<QByteArray> mockDelayFlags(const char *name)
{
    const QByteArray delay = qgetenv(name);
    if (delay.isEmpty())
        return {};
    return {QByteArrayLiteral("-uiTestMockDelayMs"), delay};
}
} // namespace TestMain

#define TESSARAN_TEST_MAIN(TestObject)                                                                                 \
    int main(int argc, char *argv[])                                                                                   \
    TESSARAN_TEST_MAIN_BODY(TestObject)

// For tests on the real media backend: the test ends as the program does,
// without the libraries' exit-time teardown (see ProgramSetup::endProcess),
// once the threads have settled for the leak checker.
#define TESSARAN_MEDIA_TEST_MAIN(TestObject)                                                                           \
    static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(TestObject)                                   \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        const int rc = runTests(argc, argv);                                                                           \
        TestMain::settleThreads();                                                                                     \
        ProgramSetup::endProcess(rc);                                                                                  \
    }

#define TESSARAN_TEST_MAIN_BODY(TestObject)                                                                            \
    {                                                                                                                  \
        TestMain::prepareSandbox();                                                                                    \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        ProgramSetup::afterApplication();                                                                              \
        int rc = 0;                                                                                                    \
        {                                                                                                              \
            TestObject tc;                                                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            rc = QTest::qExec(&tc, argc, argv);                                                                        \
        }                                                                                                              \
        TestMain::drainEvents();                                                                                       \
        TestMain::endNetworkThreads();                                                                                 \
        return rc;                                                                                                     \
    }
