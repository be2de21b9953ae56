// The raw keyboard: the termios mode switch, its restore (exit step, signal handlers), and a
// non-blocking read of standard input through KeyDecoder.
#include "platform/raw_keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <vector>

#include "support/clock.h"
#include "support/exit_chain.h"

namespace halyard {
namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The mode switch is process-wide (one terminal): the saved mode is written before any handler
// can see it and read by the handlers.
struct RawModeState {
  struct termios savedMode {};
  volatile std::sig_atomic_t modeChanged = 0;
  bool exitStepPushed = false;
  bool handlersInstalled = false;
  struct sigaction previousActions[std::size(Signals)] {};
};
RawModeState rawMode;

void RestoreMode() {
  if (rawMode.modeChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &rawMode.savedMode);
    rawMode.modeChanged = 0;
  }
}

// Puts the terminal back and lets the signal end the process as it would have.
void OnTerminatingSignal(int signalNumber) {
  RestoreMode();  // tcsetattr is async-signal-safe
  std::signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

bool RawKeyboard::Available() {
  return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

int RawKeyboard::Fd() const { return STDIN_FILENO; }

void RawKeyboard::Start() {
  if (rawMode.modeChanged || tcgetattr(STDIN_FILENO, &rawMode.savedMode) != 0) return;
  if (!rawMode.exitStepPushed) {
    PushExitStep(RestoreMode);
    rawMode.exitStepPushed = true;
  }
  struct termios keys = rawMode.savedMode;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  for (std::size_t i = 0; i < std::size(Signals); ++i) {
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(Signals[i], &action, &rawMode.previousActions[i]);
  }
  rawMode.handlersInstalled = true;
  rawMode.modeChanged = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) rawMode.modeChanged = 0;
}

void RawKeyboard::Stop() {
  RestoreMode();
  if (!rawMode.handlersInstalled) return;
  for (std::size_t i = 0; i < std::size(Signals); ++i) {
    sigaction(Signals[i], &rawMode.previousActions[i], nullptr);
  }
  rawMode.handlersInstalled = false;
}

std::optional<ConsoleKey> RawKeyboard::ReadKey() {
  const std::uint64_t now = CurrentClock().MonotonicMs();
  std::vector<ConsoleKey> decoded;
  if (keys_.empty() && rawMode.modeChanged) {
    char bytes[64];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)), now, decoded);
  }
  decoder_.Expire(now, decoded);  // a lone ESC becomes the Esc key once its wait is over
  keys_.insert(keys_.end(), decoded.begin(), decoded.end());
  if (keys_.empty()) return std::nullopt;
  const ConsoleKey key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace halyard
