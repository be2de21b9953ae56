// Received bytes along the path the session runs: each block through ProcessReceivedBlock (the
// trace dump, FeedReceivedBlock into TermWriteBlock, the capture flush), against the same bytes
// one at a time through TelnetFilterByte and TermWriteChar. Both must leave the same wire bytes
// (TELNET replies and emulator answers, in order), emulator state, capture file and TELNET
// state; the trace file must hold the dump of each block. FeedReceivedBlock into a recording
// sink, in blocks of several fixed sizes, must hand on the bytes the byte path showed and leave
// the same TELNET state and replies.
// Input: a settings byte (bit 0 every put fails, bit 1 the longest terminal type, bit 2 both
// option sets refused, bit 3 Avatar codes on, bit 4 whole packets instead of blocks of 1..64
// bytes chosen by the byte that starts each block, bit 5 the VT102 emulation, bit 6 UTF-8 as the
// received character set, bit 7 the window size offered, 255 x 511 so its report doubles an IAC),
// then the received bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/telnet/session.h"
#include "app/telnet/trace_dump.h"
#include "fuzz/scaffold.h"
#include "net/network.h"
#include "protocol/telnet.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/terminal_mode.h"
#include "tests/testkit/fake_stack.h"

namespace {

using namespace halyard;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& CapturePath() {
  static const std::string path = (fuzz::ScratchDir() / "block_capture").string();
  return path;
}

const std::string& TracePath() {
  static const std::string path = (fuzz::ScratchDir() / "block_trace").string();
  return path;
}

std::string sinkBytes;
void RecordingSink(const std::uint8_t* bytes, std::size_t count) {
  sinkBytes.append(reinterpret_cast<const char*>(bytes), count);
}

// One run's network and TELNET state: a fresh FakeStack connection as MainSession and the
// settings the first byte picks.
struct Connection {
  FakeStack stack;
  explicit Connection(std::uint8_t settings) {
    static const TelnetProtocol defaults = [] {
      ResetProtocol();
      LoadTelnetSettings("/nonexistent/HALYARD.INI");
      return Protocol();
    }();
    ResetNetwork(&stack);
    Net().DriverReady = true;
    if (Tcp_Open(Net().MainSession, 0, IpAddress::Of(127, 0, 0, 1), 0, 23, 450) != 0) std::abort();
    if ((settings & 1) != 0) stack.Tcp(Net().MainSession.Handle).putResult = ErrBadHandle;
    Protocol() = defaults;
    // As telnet wires it: the host's ECHO option switches the emulator's local echo.
    Protocol().HostEchoReport = [](bool hostEchoes) { Term().LocalEcho = !hostEchoes; };
    Protocol().StatusMessage = fuzz::CheckStatusMessage;
    if ((settings & 128) != 0) OfferWindowSize(255, 511);
    if ((settings & 2) != 0) Protocol().TermTypeText = std::string(TermTypeLimit, 'T');
    if ((settings & 4) != 0) {
      Protocol().WillOptions.reset();
      Protocol().DoOptions.reset();
    }
  }
  std::string Wire() { return stack.Tcp(Net().MainSession.Handle).sent; }
};

std::string TelnetOutcome() {
  const TelnetProtocol& p = Protocol();
  // LocalEcho is left out: the emulator switches it too (it is in the emulator's snapshot).
  return std::to_string(static_cast<int>(p.TelnetState)) + '|' + p.SubnegBuffer + '|' + p.WillOptions.to_string() + '|' +
         p.DoOptions.to_string();
}

void StartSessionEmulator(std::uint8_t settings) {
  ClosePrinterFile();
  TermMode().EmulationMode = (settings & 32) != 0 ? Emulation::Vt102 : Emulation::Ansi;
  TermMode().HostCharset = (settings & 64) != 0 ? Charset::Utf8 : Charset::Cp437;
  fuzz::StartEmulator(80, 25, false);
  if ((settings & 8) != 0) Term().EmuOptions |= EmuAvatarCodes;
  Term().LocalEcho = true;
  Term().SendToHost = ConnectionSend;
  Term().PrinterFileName = CapturePath();
  fuzz::WriteFile(CapturePath(), "");
  if (OpenPrinterFile() != 0) std::abort();
}

std::string EmulatorOutcome() {
  std::string out = fuzz::EmulatorSnapshot();
  if (ClosePrinterFile() != 0) std::abort();
  return out + '|' + ReadWhole(CapturePath());
}

struct Outcome {
  std::string wire, emulator, telnet;
};

// The bytes one at a time, as the session did before blocks.
Outcome BytePath(std::uint8_t settings, std::string_view received, std::string& shown) {
  Connection connection(settings);
  StartSessionEmulator(settings);
  for (const char byte : received) {
    const std::string text = TelnetFilterByte(Net().MainSession, static_cast<std::uint8_t>(byte));
    shown += text;
    for (const char c : text) TermWriteChar(static_cast<std::uint8_t>(c));
  }
  return {connection.Wire(), EmulatorOutcome(), TelnetOutcome()};
}

// The blocks through the session's own routine, each from the record's buffer as received.
Outcome SessionPath(std::uint8_t settings, std::string_view received) {
  Connection connection(settings);
  StartSessionEmulator(settings);
  std::string expectedTrace;
  {
    TraceFile trace;
    trace.Create(TracePath());
    TcpSession& main = Net().MainSession;
    const bool wholePackets = (settings & 16) != 0;
    for (std::size_t at = 0; at < received.size();) {
      const auto first = static_cast<std::uint8_t>(received[at]);
      const std::size_t size =
          std::min<std::size_t>(received.size() - at, wholePackets ? PacketBytes : 1 + (first * 37u + at) % 64);
      std::copy_n(received.data() + at, size, main.Buffer.Bytes.begin());
      main.Buffer.Count = static_cast<std::uint16_t>(size);
      ProcessReceivedBlock(main, main.Buffer.Bytes.data(), size, trace);
      expectedTrace += fuzz::ReferenceTraceDump(received.substr(at, size));
      at += size;
    }
    trace.Close();
  }
  if (ReadWhole(TracePath()) != expectedTrace) fuzz::Fail("the trace file holds each block's dump");
  return {connection.Wire(), EmulatorOutcome(), TelnetOutcome()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::Fail;
  if (size == 0) return 0;
  static fuzz::DiscardConsole console;
  SetConsoleSink(&console);
  const std::uint8_t settings = data[0];
  const std::string_view received(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string shown;
  const Outcome bytewise = BytePath(settings, received, shown);
  const Outcome session = SessionPath(settings, received);
  if (session.wire != bytewise.wire) Fail("blocks and single bytes send the same wire bytes");
  if (session.telnet != bytewise.telnet) Fail("blocks and single bytes leave the same TELNET state");
  if (session.emulator != bytewise.emulator) Fail("blocks and single bytes leave the same emulator");

  // The interpreter alone, byte by byte: the replies without the emulator's answers.
  std::string replies;
  {
    Connection connection(settings);
    Term().LocalEcho = true;
    for (const char byte : received) TelnetFilterByte(Net().MainSession, static_cast<std::uint8_t>(byte));
    replies = connection.Wire();
  }
  // FeedReceivedBlock alone, blocks of fixed sizes from the record's buffer.
  for (const std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                      std::size_t{16}, std::size_t{PacketBytes}}) {
    Connection connection(settings);
    Term().LocalEcho = true;
    sinkBytes.clear();
    TcpSession& main = Net().MainSession;
    for (std::size_t at = 0; at < received.size(); at += blockSize) {
      const std::size_t n = std::min(blockSize, received.size() - at);
      std::copy_n(received.data() + at, n, main.Buffer.Bytes.begin());
      main.Buffer.Count = static_cast<std::uint16_t>(n);
      FeedReceivedBlock(main, main.Buffer.Bytes.data(), n, RecordingSink);
    }
    if (sinkBytes != shown) Fail("the sink gets the bytes the byte path shows");
    if (TelnetOutcome() != bytewise.telnet) Fail("every block size leaves the same TELNET state");
    if (connection.Wire() != replies) Fail("every block size sends the same TELNET replies");
  }
  SetConsoleSink(nullptr);
  return 0;
}
