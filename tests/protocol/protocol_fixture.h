// A connection on the FakeStack, the protocol at its start state under the default settings, and
// recorders for the console and the status line.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "net/network.h"
#include "tests/testkit/recording_status_line.h"
#include "protocol/telnet.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "tests/testkit/fake_stack.h"
#include "tests/testkit/temp_dir.h"

namespace halyard {

// Bytes given as numbers, so that 255 and letters mix without escape traps.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The path of a configuration file that the folder does not hold.
inline std::string MissingIni(const TempDir& dir) { return (dir.path() / "HALYARD.INI").string(); }

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetwork(&stack);
    Net().DriverReady = true;
    SetConsoleSink(&console);
    ASSERT_EQ(Tcp_Open(session, 0, IpAddress::Of(127, 0, 0, 1), 0, 23, 450), 0);
    ResetProtocol();
    LoadTelnetSettings(MissingIni(dir));
    Protocol().HostEchoReport = [this](bool hostEchoes) { localEcho = !hostEchoes; };
    Protocol().StatusMessage = status.Hook();
  }
  void TearDown() override {
    SetConsoleSink(nullptr);
    ClearExitSteps();
  }

  // Every byte through the interpreter; the result of each call in order.
  std::vector<std::string> FeedEach(const std::string& bytes) {
    std::vector<std::string> results;
    for (char c : bytes) results.push_back(TelnetFilterByte(session, static_cast<std::uint8_t>(c)));
    return results;
  }
  std::string Feed(const std::string& bytes) {
    std::string shown;
    for (const auto& r : FeedEach(bytes)) shown += r;
    return shown;
  }
  std::string Sent() { return stack.Tcp(session.Handle).sent; }

  TempDir dir;
  FakeStack stack;
  RecordingConsole console;
  RecordingStatusLine status;
  TcpSession session;
  bool localEcho = true;  // as the program keeps it, from the interpreter's echo report
};

}  // namespace halyard
