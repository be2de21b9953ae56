// The line reader over a FakeStack connection: lines ended by the stack's end-of-line flag, the
// one-byte-free overflow rule, stripping and its reset, the reply code.
#include "net/line_reader.h"

#include <gtest/gtest.h>

#include "net/network.h"
#include "support/console_out.h"
#include "tests/testkit/fake_stack.h"

namespace halyard {
namespace {

// Drives ReadlnBuffer, LineReady and LineFromBuffer over one fake connection. Arrive queues bytes
// on handle 1, the first open of a fresh stack; ReadlnBuffer collects them in `line` and answers
// true once a read carries the end-of-line flag; LineFromBuffer then turns the packet into text.
// The network and the line reader keep global state, so SetUp resets both before it opens the
// connection.
class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetwork(&stack);
    ResetLineReader();
    Net().DriverReady = true;
    SetConsoleSink(&console);
    ASSERT_EQ(Tcp_Open(connection, 0, IpAddress::Of(10, 0, 0, 9), 0, 113, 450), 0);
  }
  // The sink is a global pointer to the fixture's own console, which is destroyed after each test.
  void TearDown() override { SetConsoleSink(nullptr); }

  // Takes Count bytes rather than stopping at a NUL, so CR LF and zero bytes stay visible to the
  // comparisons.
  std::string LineText() const {
    return std::string(reinterpret_cast<const char*>(line.Bytes.data()), line.Count);
  }

  FakeStack stack;
  RecordingConsole console;
  TcpSession connection;
  PacketBuffer line;
};

TEST_F(LineReaderTest, LineInThreeReadsEndsWithTheFlaggedRead) {
  stack.Arrive(1, "23");
  stack.Arrive(1, ", ");
  stack.Arrive(1, "79\r\n", true);
  // The packet grows to 2, 4, then 8 bytes. The flag ends the line, not CR LF: "next" below
  // completes without one.
  EXPECT_FALSE(ReadlnBuffer(connection, line));
  EXPECT_FALSE(ReadlnBuffer(connection, line));
  EXPECT_TRUE(ReadlnBuffer(connection, line));
  EXPECT_EQ(LineText(), "23, 79\r\n");
  EXPECT_EQ(connection.Buffer.Count, 0);

  stack.Arrive(1, "next", true);
  EXPECT_TRUE(ReadlnBuffer(connection, line));
  EXPECT_EQ(LineText(), "next");  // the completed line was not appended to
}

TEST_F(LineReaderTest, EmptyReadAfterLineClearsLineEndAndNextDataStillStartsFresh) {
  stack.Arrive(1, "first\r\n", true);
  ASSERT_TRUE(ReadlnBuffer(connection, line));
  EXPECT_FALSE(ReadlnBuffer(connection, line));
  EXPECT_FALSE(connection.LineEnd);
  // The caller took the line and emptied the buffer, as the IDENT server does.
  line.Count = 0;
  stack.Arrive(1, "second\r\n", true);
  EXPECT_TRUE(ReadlnBuffer(connection, line));
  EXPECT_EQ(LineText(), "second\r\n");
}

// A packet holds 1500 bytes: 1000 + 500 would fill it and is refused, 999 + 500 leaves one free. A
// refused read drops the arriving bytes whole, so Count stays at what was held.
TEST_F(LineReaderTest, OneByteOfTheBufferAlwaysStaysFree) {
  struct Case { std::size_t held, arriving; bool overflows; };
  const Case cases[] = {{1000, 500, true}, {999, 500, false}, {0, 1500, true}, {0, 1499, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.held) + " + " + std::to_string(c.arriving));
    console.output.clear();
    line.Count = 0;
    connection.LineEnd = false;
    if (c.held > 0) {
      stack.Arrive(1, std::string(c.held, 'a'));
      ASSERT_FALSE(ReadlnBuffer(connection, line));
    }
    stack.Arrive(1, std::string(c.arriving, 'b'), true);
    bool complete = ReadlnBuffer(connection, line);
    EXPECT_EQ(complete, !c.overflows);
    EXPECT_EQ(line.Count, c.overflows ? c.held : c.held + c.arriving);
    EXPECT_EQ(console.output, c.overflows ? "BUFFER OVERFLOW in ReadlnBuffer!\n" : "");
  }
}

TEST_F(LineReaderTest, StripRemovesTheSetFromTheBufferAndTheSetResets) {
  // The explicit length 10 keeps the final NUL, at which a plain literal would end. Stripping
  // removes two blanks, CR, LF and NUL, leaving five bytes.
  stack.Arrive(1, std::string("23 , 79\r\n\0", 10), true);
  ASSERT_TRUE(ReadlnBuffer(connection, line));
  LineReader().StripChars = std::string("\0\r\n ", 4);
  EXPECT_EQ(LineFromBuffer(line, LineStrip), "23,79");
  EXPECT_EQ(line.Count, 5);  // the buffer itself was stripped
  EXPECT_EQ(LineReader().StripChars, DefaultStripChars);

  PacketBuffer next;
  const std::string text = "a b\r\n";
  std::copy(text.begin(), text.end(), next.Bytes.begin());
  next.Count = static_cast<std::uint16_t>(text.size());
  EXPECT_EQ(LineFromBuffer(next, LineStrip), "a b");  // the blank stays with the default set
}

// Two separate limits: stripping cuts the packet from 600 to 513 bytes, while the returned text
// stops at 255 with or without it.
TEST_F(LineReaderTest, LongLineIsCutTo513InTheBufferAnd255InTheResult) {
  stack.Arrive(1, std::string(600, 'x'), true);
  ASSERT_TRUE(ReadlnBuffer(connection, line));
  EXPECT_EQ(LineFromBuffer(line, LineStrip), std::string(255, 'x'));
  EXPECT_EQ(line.Count, 513);
  EXPECT_EQ(LineFromBuffer(line, 0).size(), 255u);  // without strip the buffer is kept whole
  EXPECT_EQ(line.Count, 513);
}

TEST_F(LineReaderTest, BytesWaitingAfterThePeerClosedAreStillRead) {
  stack.Arrive(1, "last\r\n", true);
  stack.PeerClose(1);
  EXPECT_TRUE(LineReady(connection));
  EXPECT_TRUE(ReadlnBuffer(connection, line));
  EXPECT_EQ(LineText(), "last\r\n");
  EXPECT_FALSE(LineReady(connection));
  EXPECT_FALSE(ReadlnBuffer(connection, line));
}

TEST_F(LineReaderTest, ClosedRecordDeliversNothingAndPrintsNothing) {
  stack.Arrive(1, "data\r\n", true);
  Tcp_Close(connection, 0, 350);
  // The close may leave its own traces, so both records are emptied to show only what the line
  // calls cause.
  console.output.clear();
  stack.calls.clear();
  EXPECT_FALSE(LineReady(connection));
  EXPECT_FALSE(ReadlnBuffer(connection, line));
  EXPECT_TRUE(stack.calls.empty());  // not even a status query
  EXPECT_EQ(console.output, "");
}

// The code text is the first three characters, or the whole of a shorter line; the number is 0
// when they do not form one, as with "2x0". The echo adds no line end.
TEST_F(LineReaderTest, ReplyCodeAndEcho) {
  struct Case { const char* line; std::int16_t code; const char* text; };
  const Case cases[] = {{"220 ready", 220, "220"}, {"2x0 odd", 0, "2x0"}, {"42", 42, "42"}, {"", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    console.output.clear();
    PacketBuffer buffer;
    std::string text = c.line;
    std::copy(text.begin(), text.end(), buffer.Bytes.begin());
    buffer.Count = static_cast<std::uint16_t>(text.size());
    EXPECT_EQ(LineFromBuffer(buffer, LineReplyCode | LineEcho), text);
    EXPECT_EQ(LineReader().ReplyCode, c.code);
    EXPECT_EQ(LineReader().ReplyCodeText, c.text);
    EXPECT_EQ(console.output, text);
  }
}

}  // namespace
}  // namespace halyard
