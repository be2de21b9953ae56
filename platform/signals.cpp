// Signal handlers and the flags they set. Nothing here touches curses or allocates in a handler.
#include "platform/signals.h"

#include <csignal>
#include <string_view>
#include <unistd.h>

#include "support/exit_chain.h"
#include "term/console.h"

namespace halyard {
namespace {

volatile std::sig_atomic_t breakSeen = 0;
volatile std::sig_atomic_t terminateSignal = 0;
volatile std::sig_atomic_t resizeRequested = 0;
EmergencyRestore emergencyRestore = nullptr;
bool installed = false;

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousCrashAction[sizeof(CrashSignals) / sizeof(CrashSignals[0])];

void OnBreak(int) {
  // A second break before the first was acted on while checking is on: the program is stuck
  // somewhere that never reads or writes the console, so it ends here.
  if (breakSeen && BreakChecking()) {
    if (emergencyRestore) emergencyRestore();
    _exit(255);
  }
  breakSeen = 1;
  NoteBreak();
}

void OnTerminate(int signal) {
  if (terminateSignal) {  // the first one was never acted on: end at once
    if (emergencyRestore) emergencyRestore();
    _exit(128 + terminateSignal);
  }
  terminateSignal = signal;
}

void OnResize(int) { resizeRequested = 1; }

void OnCrash(int signal, siginfo_t* info, void*) {
  if (emergencyRestore) emergencyRestore();
  emergencyRestore = nullptr;
  for (std::size_t i = 0; i < std::size(CrashSignals); ++i)
    if (CrashSignals[i] == signal) sigaction(signal, &previousCrashAction[i], nullptr);
  // A real fault happens again on return and reaches the previous handler with its own context;
  // a signal that was sent (kill, raise, abort) is raised again.
  if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) raise(signal);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (installed) return;
  installed = true;
  Install(SIGINT, OnBreak);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
  Install(SIGWINCH, OnResize);
  for (std::size_t i = 0; i < std::size(CrashSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(CrashSignals[i], &action, &previousCrashAction[i]);
  }
}

void ServiceSignals() {
  if (terminateSignal) {
    const int signal = terminateSignal;
    terminateSignal = 0;  // the exit steps may write to the console and come back here
    ExitProgram(128 + signal);
  }
  if (breakSeen) {
    breakSeen = 0;
    // The console acts on a noted break at its next write; an empty write is that write.
    if (BreakChecking()) ConsoleWrite(std::string_view());
  }
}

bool TakeResizeRequest() {
  if (!resizeRequested) return false;
  resizeRequested = 0;
  return true;
}

bool ResizePending() { return resizeRequested != 0; }

void SetEmergencyRestore(EmergencyRestore restore) { emergencyRestore = restore; }

void ResetSignalState() {
  breakSeen = 0;
  terminateSignal = 0;
  resizeRequested = 0;
}

}  // namespace halyard
