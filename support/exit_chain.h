// The process-wide chain of exit steps. A subsystem pushes its clean-up step at the head when it
// starts; every way out of the program (normal end, exit code, fatal I/O error, signal) runs the
// chain from the head, each step once.
#pragma once

#include <functional>
#include <string>

namespace halyard {

void PushExitStep(std::function<void()> step);
// Runs every step not yet run, newest first. Safe to call more than once.
void RunExitSteps();
// Runs the exit steps, flushes standard output and ends the process with the code.
[[noreturn]] void ExitProgram(int code);
// The run time's I/O error report: one line naming the file and the system's error text, then
// ExitProgram with the error number as exit code.
[[noreturn]] void FatalIoError(const std::string& fileName, int errorNumber);
// Forgets every step without running it (tests).
void ClearExitSteps();

}  // namespace halyard
