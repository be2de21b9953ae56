// Arbitrary bytes as a configuration file: the reader must finish with a defined table, never
// read past the data, and give the same table whether the bytes come whole or in pieces.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/ini.h"

namespace {

halyard::IniEntry Entry(const char* key) { return {key, "default"}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halyard;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto makeTable = [] { return std::array{Entry("Term"), Entry("A=B"), Entry(""), Entry("term")}; };

  auto whole = makeTable();
  ReadIniText(bytes, "rolvek", 4, whole);

  // The same bytes in chunks of a size taken from the data.
  auto pieces = makeTable();
  const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 17;
  IniSectionScanner scanner("rolvek", 4, pieces);
  for (std::size_t at = 0; at < size; at += chunk) {
    if (!scanner.Feed(bytes.substr(at, chunk))) break;
  }
  scanner.Finish();

  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].Value != pieces[i].Value || whole[i].Key != pieces[i].Key) std::abort();
    if (whole[i].Value.size() > 255) std::abort();
  }
  if (whole[0].Value != whole[3].Value) std::abort();  // keys compare upper-cased
  return 0;
}
