// The console lines of one record read from a reply. Lines appear only while Net().Verbose is on,
// except the line of a type the resolver does not handle, which always appears.
#pragma once

#include <cstdint>

#include "dns/reply_reader.h"
#include "dns/resolver.h"

namespace halyard {

// serverNumber: the server-table number an NS record got, 0 when it got none.
void ShowRecord(const ResourceRecordFields& record, const RecordData& data, std::uint8_t serverNumber);

}  // namespace halyard
