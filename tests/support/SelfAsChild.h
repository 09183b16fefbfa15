#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

// How this test program, run again as a child process that goes one way,
// ended, and what it wrote.
struct ChildEnd
{
    bool ended = false; // by itself, within the time it is given
    int exitCode = -1;  // -1 unless it ended by itself
    QByteArray out;
    QByteArray err;
};

// Runs this test program again with `mode` in the environment variable
// `variable` (which its main() reads to go that way) and `extra` added to its
// environment; a child that has not ended within `limitMs` (a minute unless
// given) is killed.
inline ChildEnd runSelfAsChild(const char *variable, const QByteArray &mode,
                               const QProcessEnvironment &extra = QProcessEnvironment(), int limitMs = 60000)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QString::fromLatin1(mode));
    environment.insert(extra);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    const bool ended = child.waitForFinished(limitMs) && child.exitStatus() == QProcess::NormalExit;
    if (!ended)
        child.kill();
    child.waitForFinished(10000);
    return {ended, ended ? child.exitCode() : -1, child.readAllStandardOutput(), child.readAllStandardError()};
}
