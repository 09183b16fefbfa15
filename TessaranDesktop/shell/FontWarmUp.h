#pragma once

#include <thread>

// Reads the desktop's fonts on helper threads while the main thread makes
// the application object and the window, instead of at the window's first
// text:
// - the font configuration (fontconfig's FcInit, which parses every
//   configuration file), from the start of main() on;
// - once the application object is there, Qt's font database (the list of
//   every installed face) and the fall-back faces for Chinese text, which Qt
//   shares between threads.
// The font library is looked up in the running process; without it the
// configuration is left to Qt.
//
// startFontConfigurationWarmUp: first thing in main().
// finishFontConfigurationWarmUp: before the first text is laid out; waits for
//   the configuration (fontconfig must not read it on two threads at once).
// FontDatabaseWarmUp: made right after the application object and destroyed
//   before it. Its reader waits for the configuration, then reads the
//   database; text the main thread lays out meanwhile waits for the database
//   under Qt's own lock. Its end waits for the reader, which must not use the
//   font database once the application object is gone.
void startFontConfigurationWarmUp();
void finishFontConfigurationWarmUp();

class FontDatabaseWarmUp
{
public:
    FontDatabaseWarmUp();
    ~FontDatabaseWarmUp();
    FontDatabaseWarmUp(const FontDatabaseWarmUp &) = delete;
    FontDatabaseWarmUp &operator=(const FontDatabaseWarmUp &) = delete;

private:
    std::thread m_reader;
};
