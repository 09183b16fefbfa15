#pragma once

// The program, from its application object to the last of its own objects:
// the start-up in the order Program.cpp gives (the one place it is written),
// the event loop, and what is finished before the process ends. main() runs
// it and ends the process with its code (ProgramSetup::endProcess); the
// start-up check of the tests runs it in a child of its own.
namespace Program {

int run(int argc, char *argv[]);

} // namespace Program
