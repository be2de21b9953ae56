// Shared between the interpreter and the subnegotiation answers; not for other subsystems.
#pragma once

#include <string_view>

namespace halyard {

// Sends text on ReplyConnection, refreshed first from the record of the TelnetFilterByte call in
// progress.
void SendReply(std::string_view text);

}  // namespace halyard
