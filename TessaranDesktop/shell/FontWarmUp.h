#pragma once

// Loads the desktop's font configuration (fontconfig's FcInit, which parses
// every configuration file) on a helper thread, so that it overlaps with the
// start of the application object instead of delaying the first text the
// window lays out. Call the start first thing in main() and the finish before
// the first widget is built: it waits for the helper, so the font database
// finds the configuration ready instead of loading it a second time. The font
// library is looked up in the running process; without it nothing happens.
void startFontConfigurationWarmUp();
void finishFontConfigurationWarmUp();
