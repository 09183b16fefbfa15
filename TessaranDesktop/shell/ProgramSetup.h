#pragma once

// What the program sets up around its application object. The program's
// entry, the tests' and the benchmarks' all call it, so that they run the
// program that ships: the same fonts, text rendering and style. The
// environment is left as the user's: the programs this one starts inherit it
// unchanged. Where each step stands in the start-up: Program.cpp.
namespace ProgramSetup {

// Right after the application object is made, before any widget: glyphs
// drawn unhinted (see DesignFont.h), the program's style (ClientStyle) and
// the keyboard focus ring (KeyboardFocus.h).
void afterApplication();

// Once the program's own objects are gone, before the application object:
// work ended by a destructor or a cancellation wakes on a later turn of the
// event loop (no waiter is resumed from inside a destructor), and the loop
// no longer turns by itself. This lets those turns run, so that no
// coroutine is left suspended, its frame never freed.
void runEndedWork();

// Last thing, once the program's own objects are gone (the application
// object with them): ends the process with `code` without running the
// libraries' exit-time teardown. Qt Multimedia 6.4 closes its PulseAudio
// connection there without that connection's lock while the connection's
// thread may still be handling an event, which now and then aborts the
// process as it quits. Builds with the leak checker run it first.
[[noreturn]] void endProcess(int code);

} // namespace ProgramSetup
