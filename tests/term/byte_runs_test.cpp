// The run finders of the block path against a byte-by-byte count: the first byte that ends the
// run in the first sixteen, in a later sixteen, in the last bytes (which the vector code reads
// overlapping), or none; limits shorter than the run; buffers shorter than sixteen.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "term/byte_runs.h"

namespace halyard {
namespace {

std::size_t CountAbove(const std::uint8_t* p, std::size_t n, std::uint8_t threshold) {
  std::size_t k = 0;
  while (k < n && p[k] > threshold) ++k;
  return k;
}

std::size_t CountInRange(const std::uint8_t* p, std::size_t n, std::uint8_t low, std::uint8_t high) {
  std::size_t k = 0;
  while (k < n && p[k] >= low && p[k] <= high) ++k;
  return k;
}

TEST(ByteRuns, EveryLengthLimitAndEnd) {
  for (std::size_t size = 1; size <= 50; ++size) {
    for (std::size_t stop = 0; stop <= size; ++stop) {  // stop == size: no byte ends the run
      std::vector<std::uint8_t> bytes(size, 'a');
      if (stop < size) bytes[stop] = 0x1B;
      for (std::size_t n : {std::size_t{0}, std::size_t{1}, stop, size / 2, size}) {
        EXPECT_EQ(RunAbove(bytes.data(), n, size, 0x1B), CountAbove(bytes.data(), n, 0x1B))
            << "size " << size << " stop " << stop << " n " << n;
        EXPECT_EQ(RunInRange(bytes.data(), n, 'a', 'z'), CountInRange(bytes.data(), n, 'a', 'z'))
            << "size " << size << " stop " << stop << " n " << n;
      }
    }
  }
}

}  // namespace
}  // namespace halyard
