// Opening and closing the printer capture file: an existing file is appended to, a missing one
// created, a failure returns the error number, and a closed file takes no writes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "term/emulator.h"
#include "term/printer.h"

namespace halyard {
namespace {

class PrinterFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTermState();
    std::string pattern = ::testing::TempDir() + "/printer_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    Term().PrinterFileName = folder_ + "/PRCAP.PRN";
  }
  void TearDown() override {
    ClosePrinterFile();
    std::filesystem::remove_all(folder_);
  }
  std::string Contents() const {
    std::ifstream in(Term().PrinterFileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string folder_;
};

TEST_F(PrinterFileTest, ExistingFileIsExtended) {
  std::ofstream(Term().PrinterFileName, std::ios::binary) << "old\r\n";
  ASSERT_EQ(OpenPrinterFile(), 0);
  PrintString("new");
  ClosePrinterFile();
  EXPECT_EQ(Contents(), "old\r\nnew");
}

TEST_F(PrinterFileTest, MissingFileIsCreated) {
  ASSERT_EQ(OpenPrinterFile(), 0);
  EXPECT_NE(Term().PrinterFile, nullptr);
  ClosePrinterFile();
  EXPECT_EQ(Term().PrinterFile, nullptr);
  EXPECT_TRUE(std::filesystem::exists(Term().PrinterFileName));
  EXPECT_EQ(Contents(), "");
}

TEST_F(PrinterFileTest, FailureGivesTheErrorNumber) {
  Term().PrinterFileName = folder_ + "/no/such/folder/PRCAP.PRN";
  EXPECT_EQ(OpenPrinterFile(), ENOENT);
  EXPECT_EQ(Term().PrinterFile, nullptr);
}

// The bytes still buffered are written at the close: a device that takes none fails there, and
// the close says so instead of reporting success.
TEST_F(PrinterFileTest, FailedCloseGivesTheErrorNumber) {
  Term().PrinterFileName = "/dev/full";
  ASSERT_EQ(OpenPrinterFile(), 0);
  PrintString("lost");
  EXPECT_EQ(ClosePrinterFile(), ENOSPC);
  EXPECT_EQ(Term().PrinterFile, nullptr);
  EXPECT_EQ(ClosePrinterFile(), 0);
}

// What a flush hands over is in the file while it is still open (a killed program keeps it).
TEST_F(PrinterFileTest, FlushedBytesAreInTheFile) {
  ASSERT_EQ(OpenPrinterFile(), 0);
  PrintString("first");
  EXPECT_EQ(FlushPrinterFile(), 0);
  EXPECT_EQ(Contents(), "first");
  PrintString(" second");
  EXPECT_EQ(FlushPrinterFile(), 0);
  EXPECT_EQ(Contents(), "first second");
}

// A failed write is reported by the next flush, whether it failed there or inside a write too
// large for the stream's buffer, and again by the close.
TEST_F(PrinterFileTest, FailedWriteIsReported) {
  for (std::size_t size : {std::size_t{4}, std::size_t{100000}}) {
    Term().PrinterFileName = "/dev/full";
    ASSERT_EQ(OpenPrinterFile(), 0);
    PrintString(std::string(size, 'x'));
    PrintString("more");
    EXPECT_EQ(FlushPrinterFile(), ENOSPC) << size;
    EXPECT_EQ(ClosePrinterFile(), ENOSPC) << size;
  }
  EXPECT_EQ(FlushPrinterFile(), 0);  // closed: nothing to report
}

TEST_F(PrinterFileTest, ClosedFileTakesNoWrites) {
  ASSERT_EQ(OpenPrinterFile(), 0);
  PrintString("kept");
  EXPECT_EQ(ClosePrinterFile(), 0);
  PrintString("lost");
  EXPECT_EQ(ClosePrinterFile(), 0);  // a second close is harmless
  EXPECT_EQ(Contents(), "kept");
}

}  // namespace
}  // namespace halyard
