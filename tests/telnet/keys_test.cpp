/*
 * Checks what TranslateKey leaves in the key string: the bytes meant for the host, or the
 * unchanged key when it has no translation or acts locally. The result depends on shared state,
 * namely the emulator's flags, the terminal mode and the backend's KeysKeepUtf8, so the tests set
 * these before each group of keys. Local commands are checked by their effect on that state, and
 * the shell command by its console lines and the connection record.
 */
#include "app/telnet/keys.h"

#include <gtest/gtest.h>

#include "net/network.h"
#include "platform/keys.h"
#include "platform/terminal_backend.h"
#include "support/console_out.h"
#include "term/emulator.h"
#include "term/screen.h"
#include "term/terminal_mode.h"
#include "tests/testkit/fake_stack.h"

namespace halyard {
namespace {

// An extended key is two bytes, NUL and then the scan code. The braces build the string from
// characters, so the NUL counts; codes above 127, such as 133 for F11, may be negative as char.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

class KeysTest : public ::testing::Test {
 protected:
  // The backend's KeysKeepUtf8 is not reset here, so a test that changes it has to put it back.
  // LocalEcho starts on so that the toggle test knows its first value.
  void SetUp() override {
    ResetScreenState();
    ResetTermState();
    ResetTerminalMode();
    TermInit();
    Term().LocalEcho = true;
  }
};

TEST_F(KeysTest, Translations) {
  // A lone NUL is a one-byte key and must not be taken for the start of an extended one. AltB
  // sends the Telnet command IAC AYT and AltI sends IAC DO BINARY; the latter ends in a zero byte,
  // so its length is given explicitly, or the string would stop after two bytes.
  struct { const char* name; std::string key; bool app; std::string sent; } cases[] = {
      {"PlainKeyUnchanged", "a", false, "a"},
      {"EnterIsCrAlone", "\r", false, "\r"},
      {"LoneNulStays", std::string(1, '\0'), false, std::string(1, '\0')},
      {"F1", Ext(59), false, "\x1bOP"},
      {"F4", Ext(62), false, "\x1bOS"},
      {"F6", Ext(64), false, "\x18n"},
      {"F7", Ext(65), false, "\x1bp"},
      {"ShiftF8", Ext(91), false, "\x1b>"},
      {"F5Untranslated", Ext(63), false, Ext(63)},
      {"F10Untranslated", Ext(68), false, Ext(68)},
      {"AltB", Ext(48), false, "\xff\xf6"},
      {"AltI", Ext(23), false, std::string("\xff\xfd\x00", 3)},
      {"UpNormal", Ext(72), false, "\x1b[A"},
      {"UpApplication", Ext(72), true, "\x1bOA"},
      {"LeftApplication", Ext(75), true, "\x1bOD"},
      {"HomeNormalNotSent", Ext(71), false, Ext(71)},
      {"HomeApplication", Ext(71), true, "\x1bOH"},
      {"PgDnApplication", Ext(81), true, "\x1b[6~"},
      {"AltXLeftForTheLoop", Ext(45), false, Ext(45)},
  };
  for (const auto& c : cases) {
    Term().AppCursorKeys = c.app;
    std::string key = c.key;
    TranslateKey(key);
    EXPECT_EQ(key, c.sent) << c.name;
  }
}

// What the keys send under the Terminal section's settings; ANSI rows guard the default.
TEST_F(KeysTest, TerminalModeTranslations) {
  constexpr TerminalMode ansi{};
  constexpr TerminalMode vt102{Emulation::Vt102, WindowSizing::Auto, Charset::Utf8,
                               BackspaceKey::Del, ColourScheme::Terminal};
  // Each of these two modes changes a single field of the default, which shows that the backspace
  // and charset settings work without the Vt102 emulation.
  TerminalMode delOnly;
  delOnly.Backspace = BackspaceKey::Del;
  TerminalMode utf8Only;
  utf8Only.HostCharset = Charset::Utf8;
  // The high bytes are code page 437 characters: 0x82 is U+00E9, sent as C3 A9, and 0xDA is the
  // box corner U+250C, sent as E2 94 8C. Home sends the same sequence in both cursor modes under
  // Vt102, while the default mode sends it only in application mode.
  struct { const char* name; TerminalMode mode; std::string key; bool app; std::string sent; } cases[] = {
      {"AnsiBackspaceIsBs", ansi, "\b", false, "\b"},
      {"DelBackspace", delOnly, "\b", false, "\x7f"},
      {"Vt102Backspace", vt102, "\b", false, "\x7f"},
      {"AnsiPcGlyphRaw", ansi, "\x82", false, "\x82"},
      {"Utf8Eacute", utf8Only, "\x82", false, "\xc3\xa9"},
      {"Utf8BoxCorner", vt102, "\xda", false, "\xe2\x94\x8c"},
      {"Utf8AsciiUnchanged", vt102, "a", false, "a"},
      {"AnsiDeleteUntranslated", ansi, Ext(83), false, Ext(83)},
      {"Vt102Delete", vt102, Ext(83), false, "\x1b[3~"},
      {"Vt102Insert", vt102, Ext(82), false, "\x1b[2~"},
      {"Vt102HomeNormal", vt102, Ext(71), false, "\x1b[1~"},
      {"Vt102HomeApplication", vt102, Ext(71), true, "\x1b[1~"},
      {"Vt102End", vt102, Ext(79), false, "\x1b[4~"},
      {"Vt102PgUp", vt102, Ext(73), false, "\x1b[5~"},
      {"Vt102PgDn", vt102, Ext(81), false, "\x1b[6~"},
      {"Vt102F1Unchanged", vt102, Ext(59), false, "\x1bOP"},
      {"Vt102F5", vt102, Ext(63), false, "\x1b[15~"},
      {"Vt102F6NotCanN", vt102, Ext(64), false, "\x1b[17~"},
      {"Vt102F10", vt102, Ext(68), false, "\x1b[21~"},
      {"Vt102F11", vt102, Ext(133), false, "\x1b[23~"},
      {"Vt102F12", vt102, Ext(134), false, "\x1b[24~"},
      {"Vt102UpApplication", vt102, Ext(72), true, "\x1bOA"},
      {"Vt102AltXStillLocal", vt102, Ext(45), false, Ext(45)},
  };
  // Must be off for the charset rows, because with it on a high byte is taken as UTF-8 already and
  // not converted.
  TerminalBackend().KeysKeepUtf8 = false;
  for (const auto& c : cases) {
    TermMode() = c.mode;
    Term().AppCursorKeys = c.app;
    std::string key = c.key;
    TranslateKey(key);
    EXPECT_EQ(key, c.sent) << c.name;
  }
  // Keypad keys: the application sequences under DECKPAM, the keys' characters without it.
  struct { const char* name; int scanCode; bool keypadMode; std::string sent; } keypad[] = {
      {"Keypad1Numeric", scan::KeypadFirst + 7, false, "1"},
      {"Keypad1Application", scan::KeypadFirst + 7, true, "\x1bOq"},
      {"KeypadMinusApplication", scan::KeypadFirst + 3, true, "\x1bOm"},
      {"KeypadEnterNumeric", scan::KeypadEnter, false, "\r"},
      {"KeypadEnterApplication", scan::KeypadEnter, true, "\x1bOM"},
      {"KeypadStarNumeric", scan::KeypadFirst, false, "*"},
  };
  for (const auto& c : keypad) {
    TermMode() = vt102;
    Term().AppKeypad = c.keypadMode;
    std::string key = Ext(c.scanCode);
    TranslateKey(key);
    EXPECT_EQ(key, c.sent) << c.name;
  }
  Term().AppKeypad = false;

  // A keyboard that delivers UTF-8 bytes: they go out unchanged.
  TermMode() = vt102;
  TerminalBackend().KeysKeepUtf8 = true;
  // 0xC3 is the first byte of a two-byte UTF-8 character; converting it as a code page character
  // would break the sequence.
  std::string key = "\xc3";
  TranslateKey(key);
  EXPECT_EQ(key, "\xc3");
  // Put back by hand, since SetUp would leave the flag on for the tests that follow.
  TerminalBackend().KeysKeepUtf8 = false;
  ResetTerminalMode();
}

TEST_F(KeysTest, LocalCommandsToggleAndSendNothing) {
  std::string key = Ext(18);
  TranslateKey(key);
  EXPECT_FALSE(Term().LocalEcho);
  EXPECT_EQ(key, Ext(18));
  // The first call left the key as it was, so the same string can be translated again and must
  // undo the toggle.
  TranslateKey(key);
  EXPECT_TRUE(Term().LocalEcho);

  bool printer = Term().PrinterController;
  key = Ext(25);
  TranslateKey(key);
  EXPECT_NE(Term().PrinterController, printer);

  std::uint8_t options = Term().EmuOptions;
  // Each key flips its own one of the three lowest bits, so together they give options ^ 7. Which
  // key owns which bit is not checked here.
  for (int scan : {120, 121, 122}) {
    key = Ext(scan);
    TranslateKey(key);
  }
  EXPECT_EQ(Term().EmuOptions, options ^ 7);
}

// Alt+J: the shell between its bracketed lines; the connection record is read afresh before the
// shell runs and again after it, and the connection stays open meanwhile.
FakeStack* shellHost = nullptr;
// FakeShell takes no arguments, so the test hands it the host and the result to return, and gets
// its observation back, through these variables.
bool shellStarts = true;
std::uint16_t goingWhenShellRan = 0;
bool FakeShell() {
  goingWhenShellRan = Net().MainSession.BytesGoing;  // the record as the shell found it
  shellHost->PeerClose(1);                           // the host leaves while the shell runs
  return shellStarts;
}

TEST_F(KeysTest, ShellOut) {
  struct { bool starts; const char* output; } cases[] = {
      {true, "[Shelling Out]\n[Shelling In]\n"},
      {false, "[Shelling Out]\nExecution Failed\n[Shelling In]\n"},
  };
  // The 7 reaches the record only through a query before the shell runs, and StateCloseWait only
  // through one after it, as the host leaves in between.
  for (const auto& c : cases) {
    FakeStack host;
    ResetNetwork(&host);
    Tcp_Open(Net().MainSession, 0, IpAddress::Of(10, 0, 0, 9), 0, 23, 450);
    host.Tcp(1).bytesGoing = 7;  // after the open: only a fresh status query shows it
    RecordingConsole console;
    SetConsoleSink(&console);
    shellHost = &host;
    shellStarts = c.starts;
    SetShellRunner(FakeShell);
    std::string key = Ext(36);
    TranslateKey(key);
    SetShellRunner(nullptr);
    // The console lives for one pass of the loop, so it is detached before it goes out of scope.
    SetConsoleSink(nullptr);
    EXPECT_EQ(console.output, c.output);
    EXPECT_EQ(key, Ext(36));  // a local command: nothing to send
    EXPECT_EQ(goingWhenShellRan, 7);
    EXPECT_EQ(Net().MainSession.State, StateCloseWait);
    EXPECT_FALSE(host.Tcp(1).closed);
  }
}

}  // namespace
}  // namespace halyard
