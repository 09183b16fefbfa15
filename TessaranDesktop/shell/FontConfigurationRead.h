#pragma once

#include <thread>

// fontconfig's configuration (FcInit: every configuration file parsed and
// the font caches opened, some milliseconds), read on a helper thread while
// the main thread makes the application object, which needs no fonts. The
// window's first text would otherwise read it on the main thread.
//
// Made first thing, before the application object; finish() once that object
// is made, before anything could lay out text: from there on only the main
// thread uses fontconfig, through Qt, and finds the configuration read
// (fontconfig's own initialisation is safe on two threads at once, should a
// platform theme read fonts while the application object is made). The
// library is looked up in the running process (Qt's font database links it);
// without it, or with the helper switched off (StartupHelpers), nothing is
// started and Qt reads the configuration when it first needs it. The
// destructor finishes too.
class FontConfigurationRead
{
public:
    FontConfigurationRead();
    ~FontConfigurationRead();
    FontConfigurationRead(const FontConfigurationRead &) = delete;
    FontConfigurationRead &operator=(const FontConfigurationRead &) = delete;

    // Waits for the helper. Returns whether it read the configuration.
    bool finish();

private:
    std::thread m_reader;
    bool m_read = false; // read once the helper is joined
};
