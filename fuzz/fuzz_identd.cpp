// Arbitrary client behaviour against the IDENT server: the input scripts connects, bytes (in
// line-mode reads, as the real stack gives them), closes and resets between steps. The server must
// never overrun its buffers, never send more than one 255-character line per reply, and always
// get back to listening.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "identd/identd.h"
#include "net/line_reader.h"
#include "net/network.h"
#include "support/clock.h"
#include "support/console_out.h"
#include "support/exit_chain.h"

namespace halyard {
namespace {

// One connection at a time, as the server uses it; gets end at the first LF like the real stack's.
class ScriptedStack : public Stack {
 public:
  std::deque<std::uint8_t> incoming;
  TcpState state = StateListen;
  std::uint16_t handle = 0;
  bool reset = false;
  bool failed = false;  // a put that is not one reply line

  bool Probe() override { return true; }
  DriverConfiguration Configuration() override { return {}; }
  ResultCode TcpOpen(std::uint8_t, IpAddress, std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t& h,
                     std::uint16_t& bound) override {
    h = ++handle;
    bound = 113;
    incoming.clear();
    state = StateListen;
    reset = false;
    return 0;
  }
  ResultCode TcpClose(std::uint16_t, std::uint8_t, std::uint16_t) override {
    state = StateClosed;
    return 0;
  }
  ResultCode TcpGet(std::uint16_t, std::uint8_t mode, std::uint16_t, std::uint8_t* bytes, std::uint16_t room,
                    std::uint16_t& count, std::uint8_t& flags) override {
    count = 0;
    flags = 0;
    if (reset) return ErrBadHandle;
    while (count < room && !incoming.empty()) {
      std::uint8_t b = incoming.front();
      incoming.pop_front();
      bytes[count++] = b;
      if (mode == 3 && b == '\n') {
        flags = FlagEndOfLine;
        break;
      }
    }
    return 0;
  }
  ResultCode TcpPut(std::uint16_t, std::uint8_t mode, std::uint16_t, const std::uint8_t*, std::uint16_t count,
                    std::uint16_t& sent) override {
    // A reply is at most one line of 255 characters.
    if (mode != 6 || count > 255) failed = true;
    sent = count;
    return reset ? ErrBadHandle : 0;
  }
  ResultCode TcpStatus(std::uint16_t, std::uint8_t, StatusAnswer& answer) override {
    answer = StatusAnswer{};
    answer.State = state;
    answer.BytesReady = static_cast<std::uint16_t>(std::min<std::size_t>(incoming.size(), 65535));
    answer.Record.DestinationIp = IpAddress::Of(127, 0, 0, 1);
    answer.Record.DestinationPort = 40000;
    return 0;
  }
  ResultCode UdpOpen(std::uint8_t, IpAddress, std::uint16_t, std::uint16_t, std::uint16_t&, std::uint16_t&) override {
    return ErrBadCall;
  }
  ResultCode UdpClose(std::uint16_t, std::uint8_t) override { return ErrBadCall; }
  ResultCode UdpRecv(std::uint16_t, std::uint8_t, std::uint16_t, std::uint8_t*, std::uint16_t, std::uint16_t&,
                     std::uint16_t&, std::uint16_t&) override {
    return ErrBadCall;
  }
  ResultCode UdpSend(std::uint16_t, std::uint8_t, std::uint16_t, const std::uint8_t*, std::uint16_t, std::uint16_t,
                     std::uint16_t, std::uint16_t&) override {
    return ErrBadCall;
  }
  PollAnswer Poll(std::uint32_t) override { return {}; }
};

class QuietConsole : public ConsoleSink {
 public:
  void Write(std::string_view) override {}
  void NewLine() override {}
};

bool BuffersInBounds() {
  const auto& s = IdentServer();
  return s.IdentLineBuffer.Count < PacketBytes && s.IdentSession.Buffer.Count <= PacketBytes;
}

}  // namespace
}  // namespace halyard

namespace {
// The server writes its log in the current directory: each run happens in a directory of its own,
// and the fuzzer's directory is current again before the fuzzer writes anything.
std::filesystem::path fuzzerDir, logDir;

[[noreturn]] void Fail() {
  std::filesystem::current_path(fuzzerDir);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzerDir = std::filesystem::current_path();
  std::string dir = (std::filesystem::temp_directory_path() / "halyard-fuzz-identd-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  logDir = dir;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(logDir, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halyard;
  static QuietConsole console;
  static ManualClock clock;
  std::filesystem::current_path(logDir);
  ScriptedStack stack;
  SetConsoleSink(&console);
  SetClock(&clock);
  ResetNetwork(&stack);
  Net().DriverReady = true;
  ResetLineReader();
  ResetIdentServer();
  ClearExitSteps();
  IdentStartup();

  std::size_t at = 0;
  while (at < size) {
    std::uint8_t op = data[at++];
    switch (op % 8) {
      case 0: if (stack.state == StateListen) stack.state = StateEstablished; break;  // a client connects
      case 1: if (stack.state == StateEstablished) stack.state = StateCloseWait; break;
      case 2: stack.reset = true; stack.incoming.clear(); stack.state = StateClosed; break;
      default: {  // the next op / 8 * 37 bytes (up to 1184) arrive
        std::size_t n = std::min<std::size_t>(size - at, (op / 8u) * 37u);
        if (stack.state == StateEstablished) stack.incoming.insert(stack.incoming.end(), data + at, data + at + n);
        at += n;
      }
    }
    IdentServe();
    if (!BuffersInBounds() || stack.failed) Fail();
  }
  // With the client gone the server listens again within a few steps.
  if (stack.state != StateListen) stack.state = StateCloseWait;
  stack.incoming.clear();
  for (int i = 0; i < 8 && IdentServer().IdentState != IdentStates::Listening; ++i) IdentServe();
  if (IdentServer().IdentState != IdentStates::Listening) Fail();
  RunExitSteps();
  std::filesystem::current_path(fuzzerDir);
  return 0;
}
