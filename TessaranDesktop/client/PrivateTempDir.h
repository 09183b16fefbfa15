#pragma once

#include <QString>

#include <optional>

// A per-user folder inside the temporary folder, mode 0700, for the fixed
// temporary paths of the scripted mode. None when it cannot be created, is a
// symbolic link, is not a folder, or is not owned by this user (another user
// could otherwise read or swap its contents).
std::optional<QString> privateTempFolder();
// Its path, "<root>/tessaran-<user id>", without making it; root is the
// temporary folder when empty.
QString privateTempFolderPath(const QString &root = QString());
// The same check for a given absolute folder path (created when missing,
// with any missing parent folders).
std::optional<QString> ensurePrivateFolder(const QString &path);
