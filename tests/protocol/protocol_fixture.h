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
#include "protocol/status_port.h"
#include "protocol/telnet.h"
#include "support/console_out.h"
#include "support/exit_chain.h"
#include "tests/testkit/fake_stack.h"

namespace halyard {

// Bytes given as numbers, so that 255 and letters mix without escape traps.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A directory of the test's own, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halyard_proto_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name, const std::string& contents) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
  }
  std::string Missing() const { return (path_ / "HALYARD.INI").string(); }

 private:
  std::filesystem::path path_;
};

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetwork(&stack);
    Net().DriverReady = true;
    SetConsoleSink(&console);
    SetStatusLinePort(&status);
    ASSERT_EQ(Tcp_Open(session, 0, IpAddress::Of(127, 0, 0, 1), 0, 23, 450), 0);
    ResetProtocol();
    LoadTelnetSettings(dir.Missing());
    Protocol().HostEchoReport = [this](bool hostEchoes) { localEcho = !hostEchoes; };
  }
  void TearDown() override {
    SetConsoleSink(nullptr);
    SetStatusLinePort(nullptr);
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
