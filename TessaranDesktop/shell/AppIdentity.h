#pragma once

#include <QIcon>
#include <QString>

// The program's identity on the desktop: the name of its desktop entry
// (without ".desktop"), which is also the name of its icon in the theme.
inline constexpr char applicationIdentifier[] = "cc.vusk.TessaranDesktop";

// Sets the application's names, version, desktop entry and window icon.
// Call once, right after the application object exists.
void applyApplicationIdentity();

// The installed icon from the theme, else the film drawing.
QIcon applicationIcon();
