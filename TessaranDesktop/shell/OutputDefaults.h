#pragma once

#include <QString>

class QSettings;

// The settings store of the shell's and the download settings: in the
// scripted mode the separate suite "cc.vusk.uitest.video.output", emptied the
// first time it is opened in a process; otherwise the program's settings
// (organization "cc.vusk", application "TessaranDesktop"). Every call returns
// the same store. Main thread only.
QSettings &outputDefaults();

namespace OutputDefaults {
inline const QString scriptedSuiteName = QStringLiteral("cc.vusk.uitest.video.output");
// The scripted suite's own file (INI, user scope).
QSettings *openScriptedSuite();
} // namespace OutputDefaults
