// The exit chain: a stack of steps, popped and run from the head.
#include "support/exit_chain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/console_out.h"

namespace halyard {
namespace {
std::vector<std::function<void()>>& Steps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}
}  // namespace

void PushExitStep(std::function<void()> step) { Steps().push_back(std::move(step)); }

void RunExitSteps() {
  auto& steps = Steps();
  while (!steps.empty()) {
    auto step = std::move(steps.back());
    steps.pop_back();  // popped first, so a step that exits again does not run itself twice
    if (step) step();
  }
}

void ExitProgram(int code) {
  RunExitSteps();
  std::fflush(stdout);
  std::exit(code);
}

void FatalIoError(const std::string& fileName, int errorNumber) {
  ConsoleLine("I/O error " + std::to_string(errorNumber) + ": " + fileName + ": " + std::strerror(errorNumber));
  ExitProgram(errorNumber == 0 ? 1 : (errorNumber & 0xFF));
}

void ClearExitSteps() { Steps().clear(); }

}  // namespace halyard
