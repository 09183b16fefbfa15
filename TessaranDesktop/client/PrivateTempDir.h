#pragma once

#include <QString>

#include <optional>

// A per-user folder inside the temporary folder, mode 0700, for the fixed
// temporary paths of the scripted mode. None when it cannot be created, is a
// symbolic link, is not a folder, or is not owned by this user (another user
// could otherwise read or swap its contents).
std::optional<QString> privateTempFolder();
// The same check for a given folder path (created when missing).
std::optional<QString> ensurePrivateFolder(const QString &path);
