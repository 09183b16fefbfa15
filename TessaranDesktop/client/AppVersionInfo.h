#pragma once

#include <QString>

// The program's version and build as shown to the user and sent with error
// reports. Neither field is ever empty: a missing or blank value is "—".
struct AppVersionInfo
{
    QString marketing;
    QString build;

    // The version of this build (generated from the CMake project).
    static AppVersionInfo current();
    // Each value trimmed of spaces and tabs; empty becomes "—".
    static AppVersionInfo from(const QString &marketing, const QString &build);

    bool operator==(const AppVersionInfo &) const = default;
};
