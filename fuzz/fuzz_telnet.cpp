// Arbitrary received bytes into the TELNET interpreter on a FakeStack connection: no crash, every
// result at most 255 characters, SubnegBuffer never beyond its limit, the caller's record never
// written, and every reply at most 255 bytes. The first input byte picks the settings.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/scaffold.h"
#include "net/network.h"
#include "protocol/telnet.h"
#include "support/console_out.h"
#include "support/text.h"
#include "tests/testkit/fake_stack.h"

using namespace halyard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::DiscardConsole console;
  SetConsoleSink(&console);

  FakeStack stack;
  ResetNetwork(&stack);
  Net().DriverReady = true;
  TcpSession session;
  if (Tcp_Open(session, 0, IpAddress::Of(127, 0, 0, 1), 0, 23, 450) != 0) std::abort();
  if (size > 0 && (data[0] & 1) != 0) stack.Tcp(session.Handle).putResult = ErrBadHandle;

  // The default settings, read once; the first byte may lengthen the type or refuse both options.
  static const TelnetProtocol defaults = [] {
    ResetProtocol();
    LoadTelnetSettings("/nonexistent/HALYARD.INI");
    return Protocol();
  }();
  auto& p = Protocol();
  p = defaults;
  p.StatusMessage = fuzz::CheckStatusMessage;
  if (size > 0 && (data[0] & 2) != 0) p.TermTypeText = std::string(TermTypeLimit, 'T');
  if (size > 0 && (data[0] & 4) != 0) p.WillOptions.reset();

  // Walk the input as the session loop walks a received block, from the record's own buffer.
  for (std::size_t at = 0; at < size; at += PacketBytes) {
    const std::size_t n = std::min<std::size_t>(PacketBytes, size - at);
    std::memcpy(session.Buffer.Bytes.data(), data + at, n);
    session.Buffer.Count = static_cast<std::uint16_t>(n);
    const PacketBuffer before = session.Buffer;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string shown = TelnetFilterByte(session, session.Buffer.Bytes[i]);
      if (shown.size() > MaxString) std::abort();
      if (p.SubnegBuffer.size() > SubnegLimit + 1) std::abort();
      if (p.TelnetState > TelnetStates::SubnegIac) std::abort();
    }
    if (session.Buffer.Count != before.Count || session.Buffer.Bytes != before.Bytes) std::abort();
  }
  for (const auto& put : stack.Tcp(session.Handle).puts) {
    if (put.size() > MaxString) std::abort();
  }
  SetConsoleSink(nullptr);
  return 0;
}
