#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Launch switches. Each is read from the process arguments (and environment)
// once, on first use, and never changes during the run.

// The argument after the first occurrence of flag; none when the flag is
// absent or last, or when the next argument is empty or begins with "-".
std::optional<QString> launchArgumentValue(const QString &flag, const QStringList &arguments);
std::optional<QString> launchArgumentValue(const QString &flag);

// True when "XCTestConfigurationFilePath" is in the environment (any value)
// or any argument begins with "-uiTest". While true the token stays in memory.
bool isUITestRun();
bool isUITestRunFor(const QStringList &arguments, bool hasTestEnvironmentKey);

// Whether the QtTest library is part of this process.
bool isQtTestHost();

// True when the arguments contain "-uiTestMockLogin": every service is scripted.
bool isMockLoginRun();
bool hasLaunchFlag(const QString &flag);

// The scripted services' per-call delay in milliseconds, never negative.
qint64 mockDelayMs();
qint64 mockDelayMsFor(const QStringList &arguments);

// File hooks with which test runs hand prepared files to the pickers.
std::optional<QUrl> uiTestTriviewDirectory(const QStringList &arguments);
std::optional<QList<QUrl>> uiTestTriviewAutoPick(const QStringList &arguments);
std::optional<QUrl> uiTestScenePick(const QStringList &arguments);
std::optional<QUrl> processTriviewDirectory();

// Process arguments as captured at first use.
const QStringList &processArguments();
