// Arbitrary client behaviour against the IDENT server. Input: a HALYARD.INI (one length byte and
// its text), a byte whose low nibble makes every Nth put fail and whose high nibble makes every
// Nth listen after the first fail (0: never), then a script of connects, bytes (in line-mode
// reads, as the real stack gives them), closes and resets between steps. The server must listen
// on the configured port (or the default one), never overrun its buffers, never send more than
// one 255-character line per reply, and always get back to listening.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <span>
#include <string>

#include "fuzz/scaffold.h"
#include "identd/identd.h"
#include "net/line_reader.h"
#include "net/network.h"
#include "support/clock.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "support/ini.h"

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
  unsigned failPutEvery = 0, failListenEvery = 0;
  unsigned puts = 0, listens = 0;
  std::uint16_t listenPort = 0;  // the local port of the last listen

  bool Probe() override { return true; }
  DriverConfiguration Configuration() override { return {}; }
  ResultCode TcpOpen(std::uint8_t, IpAddress, std::uint16_t localPort, std::uint16_t, std::uint16_t,
                     std::uint16_t& h, std::uint16_t& bound) override {
    listenPort = localPort;
    ++listens;
    // The first listen must work: a failed one ends the program.
    if (listens > 1 && failListenEvery != 0 && listens % failListenEvery == 0) {
      state = StateClosed;
      return ErrNoHandles;
    }
    h = ++handle;
    bound = localPort;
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
    ++puts;
    if (reset) return ErrBadHandle;
    if (failPutEvery != 0 && puts % failPutEvery == 0) {
      sent = 0;
      return ErrTimeout;
    }
    sent = count;
    return 0;
  }
  ResultCode TcpStatus(std::uint16_t, std::uint8_t, StatusBlock& answer) override {
    answer = StatusBlock{};
    answer.State = state;
    answer.BytesReady = static_cast<std::uint16_t>(std::min<std::size_t>(incoming.size(), 65535));
    answer.DestinationIp = IpAddress::Of(127, 0, 0, 1);
    answer.DestinationPort = 40000;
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

bool BuffersInBounds() {
  const auto& s = IdentServer();
  return s.IdentLineBuffer.Count < PacketBytes && s.IdentSession.Buffer.Count <= PacketBytes;
}

}  // namespace
}  // namespace halyard

namespace {

// The port the settings ask for: [Port] Port as a decimal number from 1 to 65535, else 113.
std::uint16_t ConfiguredPort(std::string_view ini) {
  halyard::IniEntry entry{"Port", ""};
  halyard::ReadIniText(ini, "Port", 1, std::span<halyard::IniEntry>(&entry, 1));
  const std::string_view value = entry.Value;
  const std::string_view text = value.substr(std::min(value.find_first_not_of('0'), value.size()));
  if (value.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return halyard::DefaultIdentPort;
  const long port = text.empty() ? 0 : std::stol(std::string(text));
  return port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : halyard::DefaultIdentPort;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halyard;
  using fuzz::Fail;
  static fuzz::DiscardConsole console;
  static ManualClock clock;
  // The server reads HALYARD.INI and writes its log in the current directory.
  fuzz::InScratchDir scratch;
  fuzz::InputReader input(data, size);
  const std::string_view ini = input.Piece();
  fuzz::WriteFile("HALYARD.INI", ini);
  const std::uint8_t failures = input.Byte();
  ScriptedStack stack;
  stack.failPutEvery = failures & 15u;
  stack.failListenEvery = failures >> 4;
  SetConsoleSink(&console);
  SetClock(&clock);
  ResetNetwork(&stack);
  Net().DriverReady = true;
  ResetLineReader();
  ResetIdentServer();
  ClearExitSteps();
  IdentStartup();

  if (stack.listenPort != ConfiguredPort(ini) || IdentServer().IdentPort != stack.listenPort)
    Fail("the server listens on the configured port");

  std::size_t at = size - input.Left();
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
    if (!BuffersInBounds()) Fail("the line buffers stay in bounds");
    if (stack.failed) Fail("every reply is one line of at most 255 characters");
  }
  // With the client gone the server listens again within a few steps.
  if (stack.state != StateListen) stack.state = StateCloseWait;
  stack.incoming.clear();
  for (int i = 0; i < 8 && IdentServer().IdentState != IdentStates::Listening; ++i) IdentServe();
  if (IdentServer().IdentState != IdentStates::Listening) Fail("the server listens again");
  RunExitSteps();
  return 0;
}
