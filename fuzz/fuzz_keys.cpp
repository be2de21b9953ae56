// Key decoder under arbitrary bytes: no crash, nothing held forever, and the keys do not depend
// on how the bytes are split (the first byte chooses the split size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halyard;
  if (size < 1) return 0;
  const std::size_t chunk = 1 + data[0] % 7;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<ConsoleKey> whole, split;
  KeyDecoder a, b;
  a.Feed(bytes, 0, whole);
  a.Expire(EscapeWaitMs, whole);
  for (std::size_t i = 0; i < bytes.size(); i += chunk) b.Feed(bytes.substr(i, chunk), 0, split);
  b.Expire(EscapeWaitMs, split);

  if (a.Pending() || b.Pending() || whole.size() != split.size()) std::abort();
  for (std::size_t i = 0; i < whole.size(); ++i)
    if (whole[i].code != split[i].code || whole[i].scanCode != split[i].scanCode) std::abort();
  for (const ConsoleKey& k : whole)
    if (k.code == 0 && k.scanCode == 0) std::abort();  // never a lone NUL without a scan code
  return 0;
}
