// The finger program's tiny keyboard: termios mode switch, a non-blocking read of standard
// input and the split of what was read into keys.
#include "app/finger/terminal_keys.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "net/network.h"
#include "support/exit_chain.h"

namespace halyard {
namespace {

constexpr char Esc = '\x1b';

// Saved mode; written before any handler can see it, read by the handlers.
struct termios savedMode;
volatile std::sig_atomic_t modeChanged = 0;
bool exitStepPushed = false;
bool inputWatched = false;
bool handlersInstalled = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof(kSignals) / sizeof(kSignals[0])];

void RestoreMode() {
  if (modeChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    modeChanged = 0;
  }
}

// Puts the terminal back and lets the signal end the process as it would have.
void OnTerminatingSignal(int signalNumber) {
  RestoreMode();  // tcsetattr is async-signal-safe
  std::signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

bool TerminalKeys::Available() {
  return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void TerminalKeys::Start() {
  if (modeChanged || tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
  if (!exitStepPushed) {
    PushExitStep(RestoreMode);
    exitStepPushed = true;
  }
  struct termios keys = savedMode;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action{};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &previousActions[i]);
  }
  handlersInstalled = true;
  modeChanged = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) modeChanged = 0;
  if (!inputWatched && Net().stack != nullptr) {
    WatchNetworkInput(STDIN_FILENO);  // a key ends the receive loop's wait
    inputWatched = true;
  }
}

void TerminalKeys::Stop() {
  RestoreMode();
  if (!handlersInstalled) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previousActions[i], nullptr);
  handlersInstalled = false;
}

char TerminalKeys::ReadKey() {
  if (pending_.empty() && modeChanged) {
    char bytes[64];
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) pending_.assign(bytes, static_cast<std::size_t>(got));
  }
  return TakeTerminalKey(pending_);
}

char TakeTerminalKey(std::string& bytes) {
  if (bytes.empty()) return '\0';
  char first = bytes[0];
  if (first != Esc || bytes.size() == 1) {
    bytes.erase(0, 1);
    return first;
  }
  // ESC with more bytes in the same read: a key's sequence, not the ESC key.
  std::size_t end = 2;  // ESC and the character after it (Alt+key)
  if (bytes[1] == '[') {
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
    end = end < bytes.size() ? end + 1 : end;
  } else if (bytes[1] == 'O') {
    end = bytes.size() > 2 ? 3 : 2;
  }
  bytes.erase(0, end);
  return '\0';
}

}  // namespace halyard
