#pragma once

class QWidget;

// An opt-in diagnostic of the start-up, for measuring it from outside the
// process (bench/bench_startup). With TESSARAN_STARTUP_TRACE set in the
// environment it writes one line to stderr for each moment:
//   "startup-trace: window-shown" the program's window was just shown
//   "startup-trace: first-frame"  the window's first frame has been painted
//                                 and flushed to its exposed surface
//   "startup-trace: <event>"      any other moment the program names
// Without the variable nothing is installed or written. It uses Qt Widgets
// and the kit's frame watch (ui/WindowFrameWatch) only, so the benchmark's
// minimal window builds the same files.
namespace StartupTrace {

bool enabled();
// Writes "first-frame" once, after the first paint of window (or of anything
// in it) has been flushed while the window is exposed.
void watchFirstFrame(QWidget *window);
void write(const char *event);

} // namespace StartupTrace
