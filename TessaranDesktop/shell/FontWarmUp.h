#pragma once

// Reads the desktop's fonts on a helper thread while the main thread makes
// the application object and the window, instead of at the window's first
// text:
// - the font configuration (fontconfig's FcInit, which parses every
//   configuration file), from the start of main() on;
// - once the application object is there, Qt's font database (the list of
//   every installed face) and the fall-back faces for Chinese text, which Qt
//   keeps for every thread.
// The font library is looked up in the running process; without it only the
// database is read.
//
// startFontConfigurationWarmUp: first thing in main().
// finishFontConfigurationWarmUp: before the first text is laid out; waits for
//   the configuration only (fontconfig must not read it on two threads at
//   once). Qt's font database is shared under its own lock: text laid out
//   while the helper still reads it waits for it there.
// FontDatabaseWarmUp: made right after the application object and destroyed
//   before it; its end waits for the helper, which must not use the font
//   database once the application object is gone.
void startFontConfigurationWarmUp();
void finishFontConfigurationWarmUp();

class FontDatabaseWarmUp
{
public:
    FontDatabaseWarmUp();
    ~FontDatabaseWarmUp();
    FontDatabaseWarmUp(const FontDatabaseWarmUp &) = delete;
    FontDatabaseWarmUp &operator=(const FontDatabaseWarmUp &) = delete;
};
