#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// QSettings reads a settings file whole on the thread that opens it, before
// the first value can be had, and reads long values slowly (one value of
// 60 MB, corrupt or foreign, holds the thread for tens of seconds and
// hundreds of MB). The program never writes a value longer than a folder
// path. So before the program opens its settings, each file QSettings would
// read for them is checked:
// - an entry (a key with its value, a group's header with its keys, a
//   comment) longer than maxEntryBytes is set aside, and then the longest
//   keys while what is left is longer than maxFileBytes, among those longer
//   than maxProgramEntryBytes only: a file of many entries of the program's
//   own length is left whole, so nothing the program wrote is ever dropped;
// - the file is kept as it was beside itself ("<name>.oversized", or
//   "<name>.oversized.N" when that name is taken), and written again with
//   every other entry unchanged and in its place; this is said once in the
//   log ("[Settings]");
// - a file longer than maxScanBytes is set aside whole, unread.
// A file no longer than maxEntryBytes is only measured. Entries are told
// apart as QSettings tells them (a line ends at a line break outside quotes
// and not after a backslash). What cannot be set aside (a folder the user
// cannot write) is said in the log and left to QSettings.
namespace SettingsFiles {

inline constexpr qint64 maxEntryBytes = 64 * 1024;
inline constexpr qint64 maxFileBytes = 1024 * 1024;
// The longest entry the program writes: a key with a folder path, escaped.
inline constexpr qint64 maxProgramEntryBytes = 16 * 1024;
inline constexpr qint64 maxScanBytes = qint64(256) * 1024 * 1024;

struct Checked
{
    int entriesSetAside = 0; // -1: the whole file
    QString keptCopy;        // the original as it was; empty when untouched
};

// Checks one file as above (a missing file is untouched).
Checked check(const QString &path);

// The files QSettings(format, UserScope, organization, application) reads:
// the application's and the organization's, for the user, then for the
// system (only the organization's when application is empty).
QStringList filesOf(QSettings::Format format, const QString &organization, const QString &application);

// Checks each of filesOf(...) the first time it is asked for in the process.
void guard(QSettings::Format format, const QString &organization, const QString &application);
// guard() for the files of QSettings(): the default format and the
// application's organization and name.
void guardDefault();

} // namespace SettingsFiles
