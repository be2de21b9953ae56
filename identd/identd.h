// The IDENT server (RFC 1413) that runs beside the TELNET session: one listening connection of
// its own, a fixed USERID answer naming the configured system and user, the log "IDENTD.LOG",
// and a restart after each client. Owns IdentServer(); never touches MainSession.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "net/session.h"

namespace halyard {

enum class IdentStates : std::uint8_t {
  Listening = 0,      // no client yet
  AwaitingQuery = 2,  // a client is connected; the query line is being gathered
  QueryComplete = 3,  // a whole query line is in IdentLineBuffer
  ReplyPending = 4,   // the reply is in the connection's Buffer, to be sent
  Restart = 5,        // the connection is to be dropped and opened again for listening
};

inline constexpr std::uint16_t DefaultIdentPort = 113;
inline constexpr const char* DefaultIdentUserName = "USERID";
inline constexpr const char* DefaultIdentOsName = "MSDOS,US-ASCII";
inline constexpr const char* IdentLogName = "IDENTD.LOG";
inline constexpr const char* IdentIniName = "HALYARD.INI";
inline constexpr int IdentExitCode = 113;
inline constexpr std::uint16_t MaxRepliesPerConnection = 5;

// True when the port cannot be bound because it is privileged and this process lacks the
// right to bind it.
bool PortNeedsPrivilege(std::uint16_t port);

struct IdentServerState {
  IdentStates IdentState = IdentStates::Listening;
  TcpSession IdentSession{};
  PacketBuffer IdentLineBuffer{};
  std::uint16_t QueryCount = 0;  // steps in ReplyPending on the current connection
  std::string IdentUserName = DefaultIdentUserName;
  std::string IdentOsName = DefaultIdentOsName;
  std::uint16_t IdentPort = DefaultIdentPort;
  std::FILE* IdentLog = nullptr;
  // The working strings of one query.
  std::string QueryText, PartA, PartB, ReplyText;
  // Tells whether a failed listen was for want of the right to bind a low port (tests replace it).
  std::function<bool(std::uint16_t)> portNeedsPrivilege = PortNeedsPrivilege;
  // From a successful start-up to the exit step: steps act only then, and the exit step runs once.
  bool running = false;
};

// The one instance of the program.
IdentServerState& IdentServer();
// Closes a log left open and gives the server a fresh state (tests).
void ResetIdentServer();

// Clears the session record and the line buffer, state Listening, the default settings.
void IdentReset();
// Reads the settings of HALYARD.INI, listens on IdentPort (or prints the error and ends the
// program with exit code 113), pushes IdentShutdown as an exit step and creates IDENTD.LOG empty.
// Without a Port setting a port that cannot be bound leaves the server off, said in one console
// line and in IDENTD.LOG; the program goes on.
void IdentStartup();
// One step of the server; never waits longer than its fixed pauses (25 and 100 ms).
void IdentServe();
// True while the server has work for its next step that no arriving byte or client announces (a
// query to answer, a reply to send, a restart): the session loop then does not wait.
bool IdentNeedsStep();
// The exit step: closes the log and the connection.
void IdentShutdown();

}  // namespace halyard
