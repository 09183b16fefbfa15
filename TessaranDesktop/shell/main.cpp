/*
 * Runs the whole program and ends the process with its result.
 */
#include "shell/Program.h"
#include "shell/ProgramSetup.h"

int main(int argc, char *argv[])
{
    ProgramSetup::endProcess(Program::run(argc, argv));
}
