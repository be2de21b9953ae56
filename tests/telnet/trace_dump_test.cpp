#include "app/telnet/trace_dump.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace halyard {
namespace {

std::string Dump(const std::string& bytes) {
  return TraceDumpText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The dump as its rules say, written the slow and obvious way.
std::string ReferenceDump(const std::string& bytes) {
  std::string out;
  std::string column;
  for (std::size_t j = 0; j < bytes.size(); ++j) {
    if (j % 8 == 0) out += ' ';
    if (j % 16 == 0) {
      char offset[8];
      std::snprintf(offset, sizeof offset, "%04X: ", static_cast<unsigned>(j & 0xFFFF));
      out += ' ' + column + '\n' + offset;
      column.clear();
    }
    const auto b = static_cast<unsigned char>(bytes[j]);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", b);
    out += hex;
    const bool hidden = b == 0 || b == 10 || b == 11 || b == 12 || b == 13;
    column += hidden ? '\xff' : static_cast<char>(b);
  }
  return out + ' ' + column + '\n';
}

TEST(TraceDump, Layout) {
  struct { const char* name; std::string in; std::string out; } cases[] = {
      {"OneByte", "A", "  \n0000: 41  A\n"},
      {"Sixteen", "0123456789ABCDEF",
       "  \n0000: 30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  0123456789ABCDEF\n"},
      {"Seventeen", "0123456789ABCDEFG",
       "  \n0000: 30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46   0123456789ABCDEF\n"
       "0010: 47  G\n"},
      {"HiddenControls", std::string("\0\n\v\f\r\t\b\x1b", 8),
       "  \n0000: 00 0A 0B 0C 0D 09 08 1B  \xff\xff\xff\xff\xff\t\b\x1b\n"},
      {"NineBytes", "abcdefghi", "  \n0000: 61 62 63 64 65 66 67 68  69  abcdefghi\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(c.in), c.out) << c.name;
}

TEST(TraceDump, OffsetsRestartPerBlockAndGrow) {
  std::string block(40, 'x');
  std::string text = Dump(block);
  EXPECT_NE(text.find("\n0020: "), std::string::npos);
  EXPECT_EQ(text.rfind("0000: "), 3u);  // only the first line of this block starts at 0000
}

// Every length around the line and half-line edges, a full received block and one past the
// 16-bit offsets, over every byte value.
TEST(TraceDump, MatchesReferenceOverVariedBlocks) {
  std::mt19937 random(7);
  std::string everyValue;
  for (int b = 0; b < 256; ++b) everyValue += static_cast<char>(b);
  std::vector<std::size_t> lengths = {0, 1500, 65536 + 40};
  for (std::size_t n = 1; n <= 70; ++n) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::string block(n, '\0');
    for (char& c : block) c = static_cast<char>(random());
    if (n >= 256) block.replace(0, 256, everyValue);
    const std::string dump = Dump(block);
    EXPECT_EQ(dump.size(), TraceDumpSize(n)) << n;
    EXPECT_EQ(dump, ReferenceDump(block)) << n;
  }
}

// Every code this CPU runs against the reference: the lengths around the line and half-line
// edges (the vector code does two lines at a time), every byte value in every column of a line,
// the hidden controls beside their neighbours, a full received block, 65536 bytes and past the
// 16-bit offsets.
TEST(TraceDump, EveryCodeMatchesReference) {
  std::mt19937 random(11);
  std::vector<std::string> blocks;
  for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 1500, 65536, 65569}) {
    std::string block(n, '\0');
    for (char& c : block) c = static_cast<char>(random());
    blocks.push_back(block);
  }
  std::string everyValueEveryColumn;  // line v holds 16 bytes of value v
  for (int v = 0; v < 256; ++v) everyValueEveryColumn += std::string(16, static_cast<char>(v));
  blocks.push_back(everyValueEveryColumn);
  // 13 bytes, so that the pattern moves through every column.
  const std::string pattern("\0\n\v\f\r\xff\t\x0e\x10\x1a\x8a\x8d" "A", 13);
  std::string controls;
  for (int k = 0; k < 41; ++k) controls += pattern;
  blocks.push_back(controls);
  for (const TraceDumpCode code : TraceDumpCodes) {
    if (!TraceDumpCodeRuns(code)) continue;
    for (const std::string& block : blocks) {
      std::string dump(TraceDumpSize(block.size()), '\0');
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
      const char* end = FormatTraceDumpWith(code, bytes, block.size(), dump.data());
      EXPECT_EQ(end, dump.data() + dump.size()) << static_cast<int>(code) << " " << block.size();
      EXPECT_EQ(dump, ReferenceDump(block)) << static_cast<int>(code) << " " << block.size();
    }
  }
}

class TraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "/trace_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  static std::string Contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string folder_;
};

// Each block is in the file as soon as Dump returns, not only after the close.
TEST_F(TraceFileTest, EachBlockIsWrittenAtOnce) {
  const std::string name = folder_ + "/debug.tel";
  std::ofstream(name) << "old contents";
  TraceFile trace;
  trace.Create(name);
  EXPECT_EQ(Contents(name), "");
  const std::string blocks[] = {"one\r\n", std::string(3000, 'y'), "two"};
  std::string expected;
  for (const std::string& b : blocks) {
    trace.Dump(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    expected += Dump(b);
    EXPECT_EQ(Contents(name), expected);
  }
  trace.Close();
  EXPECT_EQ(Contents(name), expected);
}

TEST(TraceFileDeathTest, FailedWriteIsFatalIoError) {
  auto dumpToFullDevice = [] {
    TraceFile trace;
    trace.Create("/dev/full");
    trace.Dump(reinterpret_cast<const std::uint8_t*>("x"), 1);
  };
  EXPECT_EXIT(dumpToFullDevice(), ::testing::ExitedWithCode(ENOSPC), "");
}

}  // namespace
}  // namespace halyard
