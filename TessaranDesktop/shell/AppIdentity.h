#pragma once

#include <QIcon>
#include <QString>

// The program's identity on the desktop: the name of its desktop entry
// (without ".desktop"), which is also the name of its icon in the theme.
inline constexpr char applicationIdentifier[] = "cc.vusk.TessaranDesktop";

// Sets the application's names, version, desktop entry and the drawn window
// icon. Call once, right after the application object exists. No icon theme
// is read here: looking through it loads the icon engines and reads the
// theme's index, which the first frame does not wait for.
void applyApplicationIdentity();

// Gives the window the installed icon from the theme when there is one (else
// it keeps the drawing). Called once the window has shown its first frame.
void applyThemedApplicationIcon();

// The installed icon from the theme, else the film drawing.
QIcon applicationIcon();
