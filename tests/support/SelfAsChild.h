#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

// How this test program, run again as a child process that goes one way,
// ended, and what it wrote.
struct ChildEnd
{
    bool ended = false; // by itself, within the minute it is given
    int exitCode = -1;  // -1 unless it ended by itself
    QByteArray out;
    QByteArray err;
};

// Runs this test program again with `mode` in the environment variable
// `variable` (which its main() reads to go that way) and `extra` added to its
// environment; a child that has not ended within a minute is killed.
inline ChildEnd runSelfAsChild(const char *variable, const QByteArray &mode,
                               const QProcessEnvironment &extra = QProcessEnvironment())
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QString::fromLatin1(mode));
    environment.insert(extra);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    const bool ended = child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit;
    if (!ended)
        child.kill();
    child.waitForFinished(10000);
    return {ended, ended ? child.exitCode() : -1, child.readAllStandardOutput(), child.readAllStandardError()};
}
