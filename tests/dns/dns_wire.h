// Tiny DNS message fixtures for the resolver's tests, written independently of the code under
// test: header, names, questions and records as raw bytes, plus a FakeStack fixture whose server
// answers each query from a script.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dns/resolver.h"
#include "net/network.h"
#include "support/console_out.h"
#include "tests/testkit/fake_stack.h"

namespace halyard::dnswire {

inline std::string W(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// Wire form of a dotted name, "" giving the root.
inline std::string Name(std::string_view dotted) {
  std::string out;
  while (!dotted.empty()) {
    auto dot = dotted.find('.');
    auto label = dotted.substr(0, dot);
    out.push_back(static_cast<char>(label.size()));
    out.append(label);
    dotted = dot == std::string_view::npos ? std::string_view{} : dotted.substr(dot + 1);
  }
  out.push_back('\0');
  return out;
}

inline std::string Ptr(std::uint16_t offset) { return W(static_cast<std::uint16_t>(0xC000 | offset)); }

inline std::string Header(std::uint16_t id, std::uint16_t flags, std::uint16_t qd, std::uint16_t an,
                          std::uint16_t ns, std::uint16_t ar) {
  return W(id) + W(flags) + W(qd) + W(an) + W(ns) + W(ar);
}

inline std::string Question(std::string_view name, std::uint16_t type = 1) { return Name(name) + W(type) + W(1); }

// ownerWire is a wire-form name (Name(...) or a pointer).
inline std::string Rr(const std::string& ownerWire, std::uint16_t type, const std::string& rdata,
                      std::uint16_t cls = 1) {
  return ownerWire + W(type) + W(cls) + std::string("\x00\x00\x0e\x10", 4) + W(static_cast<std::uint16_t>(rdata.size())) +
         rdata;
}

inline std::string A(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

inline std::string Chars(std::string_view s) { return static_cast<char>(s.size()) + std::string(s); }

// A reply to an A query for name: flags 0x8180 (response, RD, RA) unless given, its question,
// then the records of the three sections.
inline std::string Reply(std::string_view name, std::uint16_t an, std::uint16_t ns, std::uint16_t ar,
                         const std::string& records, std::uint16_t flags = 0x8180, std::uint16_t qtype = 1) {
  return Header(0, flags, 1, an, ns, ar) + Question(name, qtype) + records;
}

// A resolver on a FakeStack. Each query sent takes the next scripted answer: the reply's
// identifier is set to the query's unless keepId, and an empty script entry answers nothing.
struct Answer {
  std::string bytes;
  bool keepId = false;
  std::vector<std::string> extra = {};  // datagrams queued before the reply (stray or forged)
};

class ResolverFixture : public ::testing::Test {
 protected:
  static constexpr IpAddress kServer = IpAddress::Of(10, 0, 0, 1);

  void SetUp() override {
    ResetNetwork(&stack);
    Net().DriverReady = true;
    Net().DriverConfig.NameServer = kServer;
    ResetResolver();
    ResolverStartup();
    SetConsoleSink(&console);
    stack.onUdpSend = [this](std::uint16_t, FakeStack::UdpEndpoint& endpoint, const FakeStack::Datagram& sent) {
      asked.push_back(endpoint.remote);
      queries.push_back(sent.bytes);
      if (script.empty()) return;
      Answer answer = script.front();
      script.pop_front();
      for (auto& e : answer.extra) endpoint.incoming.push_back({e});
      if (answer.bytes.empty()) return;
      if (!answer.keepId && answer.bytes.size() >= 2 && sent.bytes.size() >= 2) {
        answer.bytes.replace(0, 2, sent.bytes.substr(0, 2));
      }
      endpoint.incoming.push_back({answer.bytes});
    };
  }
  void TearDown() override { SetConsoleSink(nullptr); }

  void Serve(std::string bytes) { script.push_back({std::move(bytes)}); }
  void Silent() { script.push_back({}); }

  FakeStack stack;
  RecordingConsole console;
  std::deque<Answer> script;
  std::vector<IpAddress> asked;
  std::vector<std::string> queries;
};

}  // namespace halyard::dnswire
