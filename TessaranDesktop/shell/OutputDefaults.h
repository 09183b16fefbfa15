#pragma once

#include <QString>

class QSettings;

// The settings store of the shell's and the download settings: in the
// scripted mode the separate suite "cc.vusk.uitest.video.output", emptied the
// first time it is opened in a process; otherwise the program's settings
// (organization "cc.vusk", application "TessaranDesktop"). Every call returns
// the same store. Either is opened only after its files were checked for
// entries far longer than the program writes (SettingsFiles). Main thread
// only.
QSettings &outputDefaults();

namespace OutputDefaults {
inline const QString scriptedSuiteName = QStringLiteral("cc.vusk.uitest.video.output");
inline const QString organization = QStringLiteral("cc.vusk");
inline const QString application = QStringLiteral("TessaranDesktop");
// The scripted suite's own file (INI, user scope).
QSettings *openScriptedSuite();
// The program's settings (the platform's format, user scope).
QSettings *openProgramSettings();
} // namespace OutputDefaults
