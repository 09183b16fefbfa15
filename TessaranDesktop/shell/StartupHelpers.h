#pragma once

// The start-up's helpers: what the program does before and around its first
// frame that a bare Qt window does not, only to bring that frame (or the
// turns after it) sooner. Where each stands in the start-up: Program.cpp.
// Each is on. The start-up benchmark (bench/bench_startup --helpers) weighs
// what each gains by launching the program with one of them off, naming it
// in TESSARAN_STARTUP_HELPERS_OFF (names separated by commas); the variable
// is read here only, once per process, and nothing else sets or reads it.
namespace StartupHelpers {

enum class Helper {
    // The window's backing store made and mapped ahead on X11 (WindowSurface).
    WindowSurface,
    // The launch work (themed icon, updater, watchdog, close coordinator)
    // left until after the first frame, one step a turn (LaunchWork);
    // off, it runs before the window is shown.
    LaunchAfterFirstFrame,
};

inline constexpr Helper all[] = {Helper::WindowSurface, Helper::LaunchAfterFirstFrame};

// The name the benchmark and the variable use: "window-surface",
// "launch-after-first-frame".
const char *name(Helper helper);

bool isOn(Helper helper);

// The names in a TESSARAN_STARTUP_HELPERS_OFF value that switch `helper` off.
bool isNamedOff(Helper helper, const char *offList);

inline constexpr const char *offVariable = "TESSARAN_STARTUP_HELPERS_OFF";

} // namespace StartupHelpers
