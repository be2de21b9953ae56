// Entry of the finger program: the network layer's start-up on the socket stack, the resolver's,
// then the main body; its result is the exit code. Keys come from the platform's raw keyboard
// when standard input is the terminal. Outside a terminal the reply is the only standard output.
#include <string_view>

#include <unistd.h>

#include "app/finger/finger.h"
#include "net/network.h"
#include "platform/posix_stack.h"
#include "platform/raw_keyboard.h"
#include "support/console_out.h"
#include "support/exit_chain.h"

namespace halyard {
namespace {

// The receive loop's keys from the raw keyboard: a character, or NUL for a key without one
// (cursor, function and Alt keys).
class KeyboardKeys : public KeySource {
 public:
  void Start() override {
    keyboard_.Start();
    if (!inputWatched_) {
      WatchNetworkInput(keyboard_.Fd());  // a key ends the receive loop's wait
      inputWatched_ = true;
    }
  }
  void Stop() override { keyboard_.Stop(); }
  char ReadKey() override {
    const std::optional<ConsoleKey> key = keyboard_.ReadKey();
    return key ? static_cast<char>(key->code) : '\0';
  }
  bool KeyWaiting() const override { return keyboard_.KeyWaiting(); }

 private:
  RawKeyboard keyboard_;
  bool inputWatched_ = false;
};

}  // namespace
}  // namespace halyard

int main(int argc, char** argv) {
  using namespace halyard;
  std::string_view firstArgument = argc > 1 ? argv[1] : "";
  // In a pipe or a file only the host's reply goes to standard output; the banner, progress,
  // status and error lines go to standard error.
  if (isatty(STDOUT_FILENO) == 0) {
    SetConsoleSink(&StandardErrorSink());
    Finger().Reply = &StandardOutputSink();
  }
  static PosixStack stack;
  NetworkStartup(stack, firstArgument, /*showWait=*/false);
  StartResolver();
  KeyboardKeys keyboardKeys;
  NoKeys noKeys;
  KeySource& keys = RawKeyboard::Available() ? static_cast<KeySource&>(keyboardKeys) : noKeys;
  ExitProgram(FingerMain(firstArgument, keys));
}
