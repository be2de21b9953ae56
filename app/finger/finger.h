// The finger program: its one piece of program-wide state, the key source its receive loop
// reads, the session (connect, query, print the reply, close), the connection status block and
// the main body that turns the command-line argument into a session. Output goes to the console
// sink (standard output); nothing here touches the terminal directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/session.h"
#include "support/console_out.h"
#include "support/ip_address.h"

namespace halyard {

struct FingerState {
  // Receive passes that found the connection in CLOSE-WAIT with nothing left to read.
  std::uint16_t IdlePasses = 0;
  // A CR that ended the last block, held until the next byte tells whether it ends a line.
  bool HeldCr = false;
  // Where the host's reply goes; nullptr: the console, with every other line.
  ConsoleSink* Reply = nullptr;
};

FingerState& Finger();
void ResetFinger();

// Passes counted after the host has closed before the receive loop gives up.
inline constexpr std::uint16_t MaxIdlePasses = 250;
// Longest wait of one receive pass for the connection or a key, in milliseconds.
inline constexpr std::uint32_t ReceiveWaitMs = 20;

// Where the receive loop gets its keys: one character per call, NUL when none is waiting.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Called around the receive loop; a terminal switches its mode here.
  virtual void Start() {}
  virtual void Stop() {}
  virtual char ReadKey() = 0;
  // True when ReadKey has characters already in hand (so the loop must not wait for input).
  virtual bool KeyWaiting() const { return false; }
};

// No keyboard: standard input is not a terminal.
class NoKeys : public KeySource {
 public:
  char ReadKey() override { return '\0'; }
};

// The FINGER port: 79 from WellKnownPorts, or HALYARD_FINGER_PORT when that holds a port
// number from 1 to 65535 (tests and unusual set-ups).
std::uint16_t FingerPort();

// The reply's bytes as lines for the console, whose line end is LF: CR LF and a bare LF each give
// one LF; any other CR stays. A CR at the end of the bytes is held in state for the next call.
std::string ReplyText(std::string_view bytes, FingerState& state);

// Prints the seven-line status block of the connection record.
void ShowConnectionStatus(const TcpSession& connection);

// Connects to the host's FINGER port, sends the user text, prints the reply until the host
// closes or ESC is pressed, and closes. Returns the program's exit code: 1 when the connect
// timed out, else 0.
int FingerSession(std::string_view user, IpAddress address, KeySource& keys);

// The main body after the network and resolver start-up: banner, the argument split at its
// first at sign, the address (dotted quad or looked up), the session. Returns the exit code.
int FingerMain(std::string_view argument, KeySource& keys);

// The resolver's start-up, made once before the main body.
void StartResolver();

}  // namespace halyard
