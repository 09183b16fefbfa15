#pragma once

#include <QLibrary>
#include <QString>

// A function of one of the program's loadable modules (a library opened on
// demand rather than at start, so what only it links is loaded only when
// first used). The module is looked for beside the program, where it is
// installed (the library folder's TessaranDesktop folder) and, in test
// builds, in the build tree; it is opened once and stays loaded. None when
// the module or the function is missing (logged once per module).
QFunctionPointer loadableModuleFunction(const QString &moduleFile, const char *function);
