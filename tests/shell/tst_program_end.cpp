// How the program ends: with its code and its buffered output, without the
// libraries' exit-time teardown, and (in builds with the leak checker) still
// checked for leaks. Each case runs this program again as a child that ends
// through ProgramSetup::endProcess.
#include "client/SanitizerBuild.h"
#include "shell/ProgramSetup.h"
#include "support/SelfAsChild.h"
#include "support/TestMain.h"

#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr char childVariable[] = "TESSARAN_PROGRAM_END_CHILD";

// A library's object that would be torn down at exit.
struct ExitTimeTeardown
{
    ~ExitTimeTeardown()
    {
        static const char text[] = "teardown ran\n";
        [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text, sizeof text - 1);
    }
};

void writeExitHandlerRan()
{
    static const char text[] = "exit handler ran\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text, sizeof text - 1);
}

// Blocks reachable from nowhere once this returns. Many, so that a stale
// copy of one pointer left on the stack does not hide them all.
[[gnu::noinline]] void loseBlocks()
{
    for (int i = 0; i < 100; ++i) {
        char *volatile lost = new char[64];
        lost[0] = char(i);
    }
}

[[noreturn]] void runChild(const QByteArray &mode)
{
    static ExitTimeTeardown teardown;
    std::atexit(writeExitHandlerRan);
    // Buffered and left unflushed: ending must not lose it.
    std::fputs("last words", stdout);
    if (mode == "leak")
        loseBlocks();
    ProgramSetup::endProcess(mode == "leak" ? 0 : 3);
}

#ifdef TESSARAN_LEAK_CHECKER
constexpr bool checksLeaks = true;
#else
constexpr bool checksLeaks = false;
#endif

ChildEnd runAsChild(const QByteArray &mode)
{
    return runSelfAsChild(childVariable, mode);
}

} // namespace

class ProgramEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsWithItsCodeAndOutputWithoutTeardown()
    {
        const ChildEnd end = runAsChild("plain");
        QCOMPARE(end.exitCode, 3);
        QCOMPARE(end.out, QByteArray("last words"));
    }

    void stillChecksForLeaks()
    {
        if (!checksLeaks)
            QSKIP("this build has no leak checker");
        const ChildEnd end = runAsChild("leak");
        QVERIFY2(end.exitCode != 0, end.err.constData());
        QVERIFY2(end.err.contains("LeakSanitizer"), end.err.constData());
        QVERIFY(!end.out.contains("teardown ran"));
    }
};

static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(ProgramEnd)

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv(childVariable);
    if (!mode.isEmpty())
        runChild(mode);
    return runTests(argc, argv);
}

#include "tst_program_end.moc"
