/*
 * Turns the command line and environment into switches and file hooks for test runs. The functions
 * that take an argument list work on that list alone, while those without one apply them to
 * processArguments() and mostly keep the first answer in a function-local static. File hooks give
 * none unless what they name exists on disk.
 */
#include "client/LaunchArgs.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <limits>

const QStringList &processArguments()
{
    // QCoreApplication must exist before the first call: without it arguments() is empty, and that
    // empty list would be kept for the whole run.
    static const QStringList args = QCoreApplication::arguments();
    return args;
}

std::optional<QString> launchArgumentValue(const QString &flag, const QStringList &arguments)
{
    // Only the first exact match counts: "-f -x -f a" gives none for "-f", as the later pair is
    // not tried.
    const qsizetype index = arguments.indexOf(flag);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    const QString &value = arguments.at(index + 1);
    if (value.isEmpty() || value.startsWith(u'-'))
        return std::nullopt;
    return value;
}

std::optional<QString> launchArgumentValue(const QString &flag)
{
    return launchArgumentValue(flag, processArguments());
}

bool isUITestRunFor(const QStringList &arguments, bool hasTestEnvironmentKey)
{
    if (hasTestEnvironmentKey)
        return true;
    for (const QString &arg : arguments) {
        // A prefix match, so each "-uiTest..." switch read here, such as "-uiTestMockLogin", also
        // makes the run a test run.
        if (arg.startsWith(QLatin1String("-uiTest")))
            return true;
    }
    return false;
}

bool isUITestRun()
{
    static const bool value = isUITestRunFor(processArguments(), qEnvironmentVariableIsSet("XCTestConfigurationFilePath"));
    return value;
}

bool hasLaunchFlag(const QString &flag)
{
    return processArguments().contains(flag);
}

bool isMockLoginRun()
{
    static const bool value = processArguments().contains(QStringLiteral("-uiTestMockLogin"));
    return value;
}

// Gives 0 for a missing, malformed, negative or overflowing number, so callers need no error case.
qint64 mockDelayMsFor(const QStringList &arguments)
{
    const qsizetype index = arguments.indexOf(QStringLiteral("-uiTestMockDelayMs"));
    if (index < 0 || index + 1 >= arguments.size())
        return 0;
    const QString &text = arguments.at(index + 1);
    if (text.isEmpty())
        return 0;
    // An optional sign, then ASCII digits and nothing else.
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == u'+' || text.at(0) == u'-') {
        negative = text.at(0) == u'-';
        i = 1;
    }
    if (i >= text.size())
        return 0;
    quint64 magnitude = 0;
    // A negative number may reach one further, as qint64's minimum has magnitude 2^63.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const quint64 digit = c - u'0';
        // Tested before multiplying, so magnitude cannot wrap. With 922337203685477580 read so
        // far, a next digit 7 just fits the positive limit, but 8 lowers the bound to
        // 922337203685477579 and gives 0.
        if (magnitude > (limit - digit) / 10)
            return 0; // overflow
        magnitude = magnitude * 10 + digit;
    }
    if (negative || magnitude == 0)
        return 0;
    // The sleep is counted in nanoseconds in an unsigned 64-bit value; larger
    // delays are clamped to what it can hold.
    constexpr quint64 maxMs = std::numeric_limits<quint64>::max() / 1000000ULL;
    // maxMs is 18446744073709, well inside qint64, so the cast keeps the value.
    return qint64(std::min(magnitude, maxMs));
}

qint64 mockDelayMs()
{
    static const qint64 value = mockDelayMsFor(processArguments());
    return value;
}

std::optional<QUrl> uiTestTriviewDirectory(const QStringList &arguments)
{
    const auto path = launchArgumentValue(QStringLiteral("-uiTestTriviewDir"), arguments);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists() || !info.isDir())
        return std::nullopt;
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

std::optional<QList<QUrl>> uiTestTriviewAutoPick(const QStringList &arguments)
{
    // Needs both this switch and a valid "-uiTestTriviewDir".
    if (!arguments.contains(QStringLiteral("-uiTestTriviewAutoPick")))
        return std::nullopt;
    const auto dir = uiTestTriviewDirectory(arguments);
    if (!dir)
        return std::nullopt;
    QList<QUrl> urls;
    // The order of the slots is the order of the returned list. For "/tmp/set" the first is
    // "/tmp/set/front.jpg"; one absent picture gives none, never a partial list.
    for (const char *slot : {"front", "left", "right"}) {
        const QString path = dir->toLocalFile() + u'/' + QLatin1String(slot) + QLatin1String(".jpg");
        if (!QFileInfo::exists(path))
            return std::nullopt;
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

std::optional<QUrl> uiTestScenePick(const QStringList &arguments)
{
    const auto path = launchArgumentValue(QStringLiteral("-uiTestScenePick"), arguments);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists() || info.isDir())
        return std::nullopt;
    // A relative path is resolved against the current directory at the time of the call.
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

std::optional<QUrl> processTriviewDirectory()
{
    // The directory is checked once; one created later is not noticed.
    static const std::optional<QUrl> value = uiTestTriviewDirectory(processArguments());
    return value;
}

// Asking the dynamic linker needs no link to QtTest here. The first answer is kept, so loading the
// library later does not change it.
bool isQtTestHost()
{
    // Looked up by name: QTest::qExec(QObject *, int, char **).
    static const bool loaded = dlsym(RTLD_DEFAULT, "_ZN5QTest5qExecEP7QObjectiPPc") != nullptr;
    return loaded;
}
