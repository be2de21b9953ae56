// Signal handlers and the flags they set. Nothing here touches curses or allocates in a handler.
#include "platform/signals.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <string_view>
#include <unistd.h>

#include "support/exit_chain.h"
#include "term/console.h"

namespace halyard {
namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the handlers note (the sig_atomic_t flags, the only fields a handler writes) and the
// set-up around them. One instance for the process.
struct SignalState {
  volatile std::sig_atomic_t breakSeen = 0;
  volatile std::sig_atomic_t terminateSignal = 0;
  volatile std::sig_atomic_t resizeRequested = 0;
  EmergencyRestore emergencyRestore = nullptr;
  bool installed = false;
  // The self-pipe: every handler writes a byte, ServiceSignals reads them all. A wait that
  // includes the read end ends at once for a signal that came just before the wait began.
  int wakeRead = -1;
  int wakeWrite = -1;
  // Set by a handler before its byte: the pipe is read only when one may be there, not at
  // every pass of the loop.
  volatile std::sig_atomic_t wakePending = 0;
  struct sigaction previousCrashAction[std::size(CrashSignals)] {};
};
SignalState signalState;

// Called last in each handler, after its flag is set, so that a reader that drains the pipe
// before looking at the flags never misses one.
void Wake() {
  if (signalState.wakeWrite < 0) return;
  const int saved = errno;
  signalState.wakePending = 1;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(signalState.wakeWrite, &byte, 1);  // full: already readable
  errno = saved;
}

void DrainWakePipe() {
  if (signalState.wakeRead < 0 || !signalState.wakePending) return;
  signalState.wakePending = 0;  // a signal from here on sets it again and leaves its byte
  char bytes[64];
  while (::read(signalState.wakeRead, bytes, sizeof bytes) > 0) {
  }
}

void OnBreak(int) {
  // A second break before the first was acted on while checking is on: the program is stuck
  // somewhere that never reads or writes the console, so it ends here.
  if (signalState.breakSeen && BreakChecking()) {
    if (signalState.emergencyRestore) signalState.emergencyRestore();
    _exit(255);
  }
  signalState.breakSeen = 1;
  NoteBreak();
  Wake();
}

void OnTerminate(int signal) {
  if (signalState.terminateSignal) {  // the first one was never acted on: end at once
    if (signalState.emergencyRestore) signalState.emergencyRestore();
    _exit(128 + signalState.terminateSignal);
  }
  signalState.terminateSignal = signal;
  Wake();
}

void OnResize(int) {
  signalState.resizeRequested = 1;
  Wake();
}

void OnCrash(int signal, siginfo_t* info, void*) {
  if (signalState.emergencyRestore) signalState.emergencyRestore();
  signalState.emergencyRestore = nullptr;
  for (std::size_t i = 0; i < std::size(CrashSignals); ++i)
    if (CrashSignals[i] == signal) sigaction(signal, &signalState.previousCrashAction[i], nullptr);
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
  if (signalState.installed) return;
  signalState.installed = true;
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    signalState.wakeRead = wake[0];
    signalState.wakeWrite = wake[1];
  }
  Install(SIGINT, OnBreak);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
  Install(SIGWINCH, OnResize);
  for (std::size_t i = 0; i < std::size(CrashSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(CrashSignals[i], &action, &signalState.previousCrashAction[i]);
  }
}

void ServiceSignals() {
  DrainWakePipe();
  if (signalState.terminateSignal) {
    const int signal = signalState.terminateSignal;
    signalState.terminateSignal = 0;  // the exit steps may write to the console and come back here
    ExitProgram(128 + signal);
  }
  if (signalState.breakSeen) {
    signalState.breakSeen = 0;
    // The console acts on a noted break at its next write; an empty write is that write.
    if (BreakChecking()) ConsoleWrite(std::string_view());
  }
}

bool TakeResizeRequest() {
  if (!signalState.resizeRequested) return false;
  signalState.resizeRequested = 0;
  return true;
}

bool ResizePending() { return signalState.resizeRequested != 0; }

int SignalWakeFd() { return signalState.wakeRead; }

void SetEmergencyRestore(EmergencyRestore restore) { signalState.emergencyRestore = restore; }

void ResetSignalState() {
  DrainWakePipe();
  signalState.breakSeen = 0;
  signalState.terminateSignal = 0;
  signalState.resizeRequested = 0;
}

}  // namespace halyard
