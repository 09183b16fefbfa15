#pragma once

// What the program sets up around its application object. The program's
// entry, the tests' and the benchmarks' all call it, so that they run the
// program that ships: the same fonts, text rendering and style.
namespace ProgramSetup {

// First thing, before the application object: starts reading the font
// configuration on a helper thread (see FontWarmUp.h). The environment is
// left as the user's: the programs this one starts inherit it unchanged.
void beforeApplication();

// Right after the application object is made, before any widget: glyphs
// drawn unhinted (see DesignFont.h), the program's style (ClientStyle) and
// the keyboard focus ring (KeyboardFocus.h).
void afterApplication();

// For hosts that may build widgets at any moment from here on (tests,
// benchmarks): waits for the font configuration read by the helper thread,
// as the program does before it builds its window. Fontconfig must not read
// its configuration on two threads at once.
void beforeAnyWidget();

// Last thing, once the program's own objects are gone (the application
// object with them): ends the process with `code` without running the
// libraries' exit-time teardown. Qt Multimedia 6.4 closes its PulseAudio
// connection there without that connection's lock while the connection's
// thread may still be handling an event, which now and then aborts the
// process as it quits. Builds with the leak checker run it first.
[[noreturn]] void endProcess(int code);

} // namespace ProgramSetup
