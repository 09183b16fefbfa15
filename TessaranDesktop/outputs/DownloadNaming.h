#pragma once

#include "client/Graphemes.h"
#include "client/PrivateTempDir.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where a finished video goes on disk: the default download folder, the day
// and account folders and the file name. None of these fails; unusable
// input falls back to "未标注账号", "成片" or "mp4".
namespace DownloadNaming {

// The longest name of one folder or file, in UTF-8 bytes (file systems
// refuse more than 255).
inline constexpr int kMaxNameBytes = 200;

// The fallback of an absent or unusable component.
QString unnamedComponent();

// The default download folder: with "-uiTestMockLogin" the folder
// "tessaran-uitest-outputs/Quellit" inside the private (0700) temporary
// folder of this user that privateFolder makes or checks, and none when it
// gives none (never a folder of that name another user could have made);
// otherwise "Quellit" inside the user's Movies folder (or ~/Movies when the
// system names none).
std::optional<QString> outputsRootPath(const QStringList &arguments,
                                       const std::function<std::optional<QString>()> &privateFolder = privateTempFolder);

// The day folder: "yyyy-MM-dd" in the local time zone.
QString outputDayFolderName(const QDateTime &date);

// A text made fit for one folder or file name: forbidden characters (path
// separators, ":*?\"<>|", NUL, control and format characters) become "_",
// dots and space characters (any Unicode space) at either end go together
// until none is left there, at most 60 characters, at most kMaxNameBytes
// bytes; empty, absent or made only of dots and spaces gives "未标注账号".
// The result never starts with "." (no ".", "..", nor a hidden name).
QString sanitizeFileNameComponent(const std::optional<QString> &text);

// The lower-cased extension of the video address's path when it is one to
// five ASCII letters or digits, else "mp4" (so at most five bytes).
QString outputFileExtension(const QString &videoURL);

// "<title>-<task id>.<extension>": the sanitised title (or "成片"), at most
// 40 characters; the whole name at most kMaxNameBytes bytes, the title cut
// first and then the task id.
QString outputFileName(const QString &title, const QString &taskId, const QString &videoURL);

// Whether path lies strictly inside folder once both are cleaned ("." and
// ".." resolved, repeated separators joined). Both must be absolute.
bool isInsideFolder(const QString &folder, const QString &path);

// Whether a file exists at path and its size is above 0.
bool fileHasContent(const QString &path);

} // namespace DownloadNaming
