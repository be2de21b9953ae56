// Shared between the interpreter and the subnegotiation answers; not for other subsystems.
#pragma once

#include <string_view>

#include "net/session.h"

namespace halyard {

// Sends text on ReplyConnection, a fresh copy of the connection's record (the caller is still
// walking the received bytes in the record's own buffer).
void SendReply(const TcpSession& connection, std::string_view text);

// Posts a status-line message through the protocol's StatusMessage hook, if one is wired.
void PostStatus(std::string_view message);

}  // namespace halyard
