// Key decoding: terminal byte sequences (xterm, VT220, Linux console, rxvt) to PC key texts.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halyard {
namespace {

using Texts = std::vector<std::string>;

std::string X(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

struct KeyCase {
  const char* name;
  std::string_view bytes;
  Texts keys;
};

const KeyCase kKeyCases[] = {
    // Plain keys.
    {"EnterIsCr", "\r", {"\r"}},
    {"BackspaceDelIsBs", "\x7f", {"\b"}},
    {"BackspaceBsIsBs", "\b", {"\b"}},
    {"Tab", "\t", {"\t"}},
    {"CtrlA", "\x01", {"\x01"}},
    {"CtrlCIsEtx", "\x03", {"\x03"}},
    {"CtrlZ", "\x1a", {"\x1a"}},
    {"CtrlAtIsExtended", std::string_view("\0", 1), {X(3)}},
    {"LoneEscAfterWait", "\x1b", {"\x1b"}},
    {"EscEscIsTwoEscKeys", "\x1b\x1b", {"\x1b", "\x1b"}},
    {"EscThenCrIsTwoKeys", "\x1b\r", {"\x1b", "\r"}},
    {"PrintableText", "ab Z", {"a", "b", " ", "Z"}},
    // Function keys F1-F10 in every form.
    {"F1Xterm", "\x1bOP", {X(59)}},
    {"F2Xterm", "\x1bOQ", {X(60)}},
    {"F3Xterm", "\x1bOR", {X(61)}},
    {"F4Xterm", "\x1bOS", {X(62)}},
    {"F1Vt220", "\x1b[11~", {X(59)}},
    {"F4Vt220", "\x1b[14~", {X(62)}},
    {"F1Linux", "\x1b[[A", {X(59)}},
    {"F5Linux", "\x1b[[E", {X(63)}},
    {"F5Xterm", "\x1b[15~", {X(63)}},
    {"F6", "\x1b[17~", {X(64)}},
    {"F7", "\x1b[18~", {X(65)}},
    {"F8", "\x1b[19~", {X(66)}},
    {"F9", "\x1b[20~", {X(67)}},
    {"F10", "\x1b[21~", {X(68)}},
    {"F11", "\x1b[23~", {X(133)}},
    {"F12", "\x1b[24~", {X(134)}},
    // Shift, Ctrl and Alt with function keys.
    {"ShiftF1Xterm", "\x1b[1;2P", {X(84)}},
    {"ShiftF1OldXterm", "\x1bO2P", {X(84)}},
    {"ShiftF5Xterm", "\x1b[15;2~", {X(88)}},
    {"ShiftF7Xterm", "\x1b[18;2~", {X(90)}},
    {"ShiftF8Xterm", "\x1b[19;2~", {X(91)}},
    {"ShiftF10Xterm", "\x1b[21;2~", {X(93)}},
    {"ShiftF3Linux", "\x1b[25~", {X(86)}},
    {"ShiftF7Linux", "\x1b[31~", {X(90)}},
    {"ShiftF8Linux", "\x1b[32~", {X(91)}},
    {"ShiftF10Linux", "\x1b[34~", {X(93)}},
    {"CtrlF1", "\x1b[1;5P", {X(94)}},
    {"AltF1", "\x1b[1;3P", {X(104)}},
    {"CtrlAltF2PrefersAlt", "\x1b[1;7Q", {X(105)}},
    // Cursor keys: normal and application mode.
    {"UpNormal", "\x1b[A", {X(72)}},
    {"DownNormal", "\x1b[B", {X(80)}},
    {"RightNormal", "\x1b[C", {X(77)}},
    {"LeftNormal", "\x1b[D", {X(75)}},
    {"UpApplication", "\x1bOA", {X(72)}},
    {"DownApplication", "\x1bOB", {X(80)}},
    {"RightApplication", "\x1bOC", {X(77)}},
    {"LeftApplication", "\x1bOD", {X(75)}},
    {"ShiftUpIsUp", "\x1b[1;2A", {X(72)}},
    {"CtrlLeft", "\x1b[1;5D", {X(115)}},
    {"CtrlRight", "\x1b[1;5C", {X(116)}},
    {"AltUp", "\x1b[1;3A", {X(152)}},
    // Home, End, PgUp, PgDn, Insert, Delete.
    {"HomeXterm", "\x1b[H", {X(71)}},
    {"HomeApplication", "\x1bOH", {X(71)}},
    {"HomeVt220", "\x1b[1~", {X(71)}},
    {"HomeRxvt", "\x1b[7~", {X(71)}},
    {"EndXterm", "\x1b[F", {X(79)}},
    {"EndApplication", "\x1bOF", {X(79)}},
    {"EndVt220", "\x1b[4~", {X(79)}},
    {"EndRxvt", "\x1b[8~", {X(79)}},
    {"PgUp", "\x1b[5~", {X(73)}},
    {"PgDn", "\x1b[6~", {X(81)}},
    {"Insert", "\x1b[2~", {X(82)}},
    {"Delete", "\x1b[3~", {X(83)}},
    {"CtrlPgUp", "\x1b[5;5~", {X(132)}},
    {"ShiftTab", "\x1b[Z", {X(15)}},
    {"KeypadEnterApplication", "\x1bOM", {"\r"}},
    {"KeypadDigitApplication", "\x1bOq", {"1"}},
    // Alt with letters and digits (either case).
    {"AltQ", "\x1bq", {X(16)}},
    {"AltP", "\x1bp", {X(25)}},
    {"AltA", "\x1b" "a", {X(30)}},
    {"AltL", "\x1bl", {X(38)}},
    {"AltZ", "\x1bz", {X(44)}},
    {"AltM", "\x1bm", {X(50)}},
    {"AltX", "\x1bx", {X(45)}},
    {"AltShiftXIsAltX", "\x1bX", {X(45)}},
    {"AltE", "\x1b" "e", {X(18)}},
    {"AltC", "\x1b" "c", {X(46)}},
    {"AltB", "\x1b" "b", {X(48)}},
    {"AltI", "\x1bi", {X(23)}},
    {"AltJ", "\x1bj", {X(36)}},
    {"Alt1", "\x1b" "1", {X(120)}},
    {"Alt3", "\x1b" "3", {X(122)}},
    {"Alt9", "\x1b" "9", {X(128)}},
    {"Alt0", "\x1b" "0", {X(129)}},
    {"AltOAfterWait", "\x1bO", {X(24)}},
    // UTF-8 from the terminal maps back to PC codes.
    {"Utf8Accent", "\xc3\xa9", {"\x82"}},
    {"Utf8BoxLine", "\xe2\x94\x80", {"\xc4"}},
    {"Utf8NotInSetDropped", "\xe2\x82\xac" "a", {"a"}},
    {"Utf8SmileyNotAControlCode", "\xe2\x98\xba", {}},
    {"StrayContinuationDropped", "\x80" "a", {"a"}},
    {"Utf8CutShortByAscii", "\xc3(", {"("}},
    {"Utf8FourBytesDropped", "\xf0\x9f\x98\x80" "b", {"b"}},
    // Unknown and malformed sequences are dropped whole, never as stray bytes.
    {"UnknownTildeNumber", "\x1b[99~" "a", {"a"}},
    {"PrivateMarkerReply", "\x1b[?1;2c" "b", {"b"}},
    {"CursorKeyWithCount", "\x1b[5A", {}},
    {"TooManyParameters", "\x1b[1;2;3;4;5A" "c", {"c"}},
    {"OverLongDigits", "\x1b[1234567890123456789012345678901234567890~" "z", {"z"}},
    {"OverLongSemicolons", "\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;~" "z", {"z"}},
    {"IntermediateByte", "\x1b[1 q" "d", {"d"}},
    {"FocusIn", "\x1b[I", {}},
    {"BracketedPasteMark", "\x1b[200~", {}},
    {"LinuxFunctionOutOfRange", "\x1b[[Z" "e", {"e"}},
    {"Ss3Unknown", "\x1bOZ" "f", {"f"}},
    {"AltPunctuationDropped", "\x1b!" "g", {"g"}},
    {"CsiAloneAfterWaitDropped", "\x1b[", {}},
    {"CsiCutByControl", "\x1b[1\x03", {"\x03"}},
    {"CsiCutByEscStartsNewKey", "\x1b[1\x1b[B", {X(80)}},
    {"Ss3CutByControl", "\x1bO\r", {"\r"}},
    // Several keys in one block.
    {"KeysInARow", "\x1bOP\x1b[A\x1bx" "q\r", {X(59), X(72), X(45), "q", "\r"}},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDecodeTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecodeTest, WholeBlock) { EXPECT_EQ(DecodeKeyTexts(GetParam().bytes), GetParam().keys); }

// The same bytes split one by one (within the ESC wait) give the same keys.
TEST_P(KeyDecodeTest, ByteByByte) {
  KeyDecoder decoder;
  std::vector<ConsoleKey> keys;
  std::uint64_t now = 1000;
  for (char c : GetParam().bytes) decoder.Feed(std::string_view(&c, 1), now++, keys);
  decoder.Expire(now + EscapeWaitMs, keys);
  Texts texts;
  for (const ConsoleKey& k : keys) texts.push_back(KeyText(k));
  EXPECT_EQ(texts, GetParam().keys);
  EXPECT_FALSE(decoder.Pending());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecodeTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoderTiming, EscWaitsThenBecomesEsc) {
  KeyDecoder decoder;
  std::vector<ConsoleKey> keys;
  decoder.Feed("\x1b", 1000, keys);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.DeadlineMs(), 1000 + EscapeWaitMs);
  decoder.Expire(1000 + EscapeWaitMs - 1, keys);
  EXPECT_TRUE(keys.empty());
  decoder.Expire(1000 + EscapeWaitMs, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].code, 27);
  EXPECT_FALSE(decoder.Pending());
}

// A letter typed after the wait is that letter, not Alt with it.
TEST(KeyDecoderTiming, LateLetterIsNotAlt) {
  KeyDecoder decoder;
  std::vector<ConsoleKey> keys;
  decoder.Feed("\x1b", 1000, keys);
  decoder.Feed("x", 1000 + EscapeWaitMs + 50, keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(KeyText(keys[0]), "\x1b");
  EXPECT_EQ(KeyText(keys[1]), "x");
}

TEST(KeyDecoderTiming, LetterWithinWaitIsAlt) {
  KeyDecoder decoder;
  std::vector<ConsoleKey> keys;
  decoder.Feed("\x1b", 1000, keys);
  decoder.Feed("x", 1000 + EscapeWaitMs - 1, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(KeyText(keys[0]), X(45));
}

// A sequence whose tail comes too late is dropped, and the tail is read as plain keys.
TEST(KeyDecoderTiming, LateSequenceTailIsPlainKeys) {
  KeyDecoder decoder;
  std::vector<ConsoleKey> keys;
  decoder.Feed("\x1b[1", 1000, keys);
  decoder.Feed("~", 1000 + 2 * EscapeWaitMs, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(KeyText(keys[0]), "~");
}

// Keypad keys told apart: each application-form key gives its own scan code, so the session can
// send the keypad's sequences; cursor keys in the same form stay cursor keys.
TEST(KeyDecoderKeypad, KeypadKeysGetTheirOwnCodes) {
  struct { const char* name; std::string bytes; Texts keys; } cases[] = {
      {"Digit1", "\x1bOq", {X(scan::KeypadFirst + 7)}},
      {"Digit0", "\x1bOp", {X(scan::KeypadFirst + 6)}},
      {"Star", "\x1bOj", {X(scan::KeypadFirst)}},
      {"Nine", "\x1bOy", {X(scan::KeypadFirst + 15)}},
      {"Enter", "\x1bOM", {X(scan::KeypadEnter)}},
      {"Equals", "\x1bOX", {X(scan::KeypadEquals)}},
      {"UpStaysUp", "\x1bOA", {X(72)}},
      {"PlainDigitStaysDigit", "5", {"5"}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    decoder.SetKeypadKeys(true);
    std::vector<ConsoleKey> keys;
    decoder.Feed(c.bytes, 0, keys);
    decoder.Expire(EscapeWaitMs, keys);
    Texts texts;
    for (const ConsoleKey& k : keys) texts.push_back(KeyText(k));
    EXPECT_EQ(texts, c.keys) << c.name;
  }
}

TEST(KeyDecoderLocale, HighBytesPassWhenNotUtf8) {
  EXPECT_EQ(DecodeKeyTexts("\x82\xc4", false), (Texts{"\x82", "\xc4"}));
}

// Kept UTF-8: whole characters pass as their bytes, also those the PC set lacks (the euro sign);
// a stray continuation and a cut-short character are dropped, and keys around them survive.
TEST(KeyDecoderLocale, KeptUtf8PassesWholeCharacters) {
  EXPECT_EQ(DecodeKeyTexts("\xc3\xa9\xe2\x82\xac", true, true),
            (Texts{"\xc3", "\xa9", "\xe2", "\x82", "\xac"}));
  EXPECT_EQ(DecodeKeyTexts("a\xa9" "b\xe2\x82" "c", true, true), (Texts{"a", "b", "c"}));
  EXPECT_EQ(DecodeKeyTexts("\xe2\x82\xac", true, false), (Texts{}));
}

// Alt as 8-bit meta: the key's byte with bit 7 set, or in UTF-8 the character U+0080 + key.
struct MetaCase {
  const char* name;
  bool utf8;
  bool eightBitMeta;
  std::string_view bytes;
  Texts keys;
};

const MetaCase kMetaCases[] = {
    {"AltXAsByte", false, true, "\xf8", {X(45)}},
    {"AltXAsUtf8", true, true, "\xc3\xb8", {X(45)}},
    {"AltEAsUtf8", true, true, "\xc3\xa5", {X(18)}},
    {"Alt1AsByte", false, true, "\xb1", {X(120)}},
    {"EscPrefixStillAlt", true, true, "\x1bx", {X(45)}},
    // Codes without an Alt key keep their meaning: U+00A0 + '!' is the inverted exclamation mark.
    {"NoAltCodeStaysCharacter", true, true, "\xc2\xa1", {"\xad"}},
    {"BeyondLatin1StaysCharacter", true, true, "\xe2\x94\x80", {"\xc4"}},
    // Off: the same bytes are characters, as before (U+00E5 is CP437 0x86, 0xF8 a PC glyph).
    {"OffUtf8IsLetter", true, false, "\xc3\xa5", {"\x86"}},
    {"OffByteIsCharacter", false, false, "\xf8", {"\xf8"}},
};

void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }

class EightBitMetaTest : public ::testing::TestWithParam<MetaCase> {};

TEST_P(EightBitMetaTest, Decodes) {
  const MetaCase& c = GetParam();
  KeyDecoder decoder(c.utf8);
  decoder.SetEightBitMeta(c.eightBitMeta);
  std::vector<ConsoleKey> keys;
  decoder.Feed(c.bytes, 1000, keys);
  decoder.Expire(1000 + EscapeWaitMs, keys);
  Texts texts;
  for (const ConsoleKey& k : keys) texts.push_back(KeyText(k));
  EXPECT_EQ(texts, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Meta, EightBitMetaTest, ::testing::ValuesIn(kMetaCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halyard
