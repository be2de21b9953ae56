// Key decoding: the bytes a terminal sends for its keys, turned into PC key texts (a character
// code, or NUL and the PC scan code for function, cursor and Alt keys). Pure and incremental:
// bytes may arrive in any split; time is passed in, so the lone-ESC wait is testable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/console.h"

namespace halyard {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key (ms).
inline constexpr std::uint64_t EscapeWaitMs = 100;

// PC scan codes of the extended keys this decoder produces.
namespace scan {
inline constexpr std::uint8_t CtrlAt = 3, ShiftTab = 15;
inline constexpr std::uint8_t F1 = 59, ShiftF1 = 84, CtrlF1 = 94, AltF1 = 104;
inline constexpr std::uint8_t F11 = 133, F12 = 134;
inline constexpr std::uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                              Down = 80, PgDn = 81, Insert = 82, Delete = 83;
inline constexpr std::uint8_t Alt1 = 120;  // Alt+1 .. Alt+9 are 120..128, Alt+0 is 129
// Keys of the numeric keypad, when told apart (KeyDecoder::SetKeypadKeys): KeypadFirst plus the
// offset of the final of the key's application sequence (ESC O final) from 'j', for * + , - . /
// 0 .. 9 (finals j..y); Enter and = (finals M and X) follow them. Codes the PC keyboard never gives.
inline constexpr std::uint8_t KeypadFirst = 0xE0;
inline constexpr std::uint8_t KeypadEnter = KeypadFirst + 16, KeypadEquals = KeypadFirst + 17;
}  // namespace scan

// The PC scan code of Alt with a letter or digit (either case), 0 for other characters.
std::uint8_t AltScanCode(char c);

class KeyDecoder {
 public:
  // utf8: the terminal sends UTF-8, so multi-byte characters are mapped back to PC codes (and
  // dropped when the PC set has no such glyph); otherwise bytes 0x80-0xFF pass unchanged.
  // keepUtf8 (with utf8): a whole multi-byte character passes as its bytes, one key each, for a
  // session whose host takes UTF-8; malformed bytes are still dropped.
  explicit KeyDecoder(bool utf8 = true, bool keepUtf8 = false) : utf8_(utf8), keepUtf8_(keepUtf8) {}

  // eightBitMeta: the terminal sends Alt with a key as that key's byte with bit 7 set (Alt+x as
  // 0xF8; in UTF-8, as the character U+0080 + key, Alt+x as U+00F8). Such a byte or character
  // is then Alt with the key wherever the key has an Alt scan code. Off by default because the
  // same codes are national letters (U+00E9 is both Alt+i and e-acute) on terminals without it.
  void SetEightBitMeta(bool on) { eightBitMeta_ = on; }

  // Decodes bytes that arrived at nowMs; complete keys are appended to keys. A sequence held
  // for EscapeWaitMs or longer is ended first, so late bytes start a new key.
  void Feed(std::string_view bytes, std::uint64_t nowMs, std::vector<ConsoleKey>& keys);
  // Ends a held sequence once EscapeWaitMs have passed since its last byte: a lone ESC becomes
  // the Esc key, ESC O becomes Alt+O, anything else incomplete is dropped whole.
  void Expire(std::uint64_t nowMs, std::vector<ConsoleKey>& keys);
  // keypad: a keypad key in application form (ESC O j .. y, M, X) gives its own scan code
  // (scan::KeypadFirst ..) instead of the character printed on it.
  void SetKeypadKeys(bool keypad) { keypadKeys_ = keypad; }
  // Bytes are held waiting for the rest of a sequence; Expire acts at DeadlineMs.
  bool Pending() const { return state_ != State::Ground; }
  std::uint64_t DeadlineMs() const { return lastByteMs_ + EscapeWaitMs; }
  void Reset();

 private:
  enum class State { Ground = 0, Escape = 1, Csi = 2, Ss3 = 3, LinuxFunction = 4, Utf8 = 5 };
  static constexpr int MaxParams = 4;
  static constexpr int MaxSequenceBytes = 32;  // longer ones are dropped whole

  void Byte(std::uint8_t b, std::vector<ConsoleKey>& keys);
  void Ground(std::uint8_t b, std::vector<ConsoleKey>& keys);
  void Escape(std::uint8_t b, std::vector<ConsoleKey>& keys);
  void Csi(std::uint8_t b, std::vector<ConsoleKey>& keys);
  void Ss3(std::uint8_t b, std::vector<ConsoleKey>& keys);
  void Utf8(std::uint8_t b, std::vector<ConsoleKey>& keys);
  void StartSequence(State state);
  void CsiFinal(std::uint8_t final, std::vector<ConsoleKey>& keys);
  void Ss3Final(std::uint8_t final, std::vector<ConsoleKey>& keys);
  int Param(int index, int fallback) const;

  // Alt with the key whose code is the character's low 7 bits; false when it has no Alt code.
  bool EightBitAlt(char32_t character, std::vector<ConsoleKey>& keys) const;

  bool utf8_;
  bool keepUtf8_;
  bool eightBitMeta_ = false;
  bool keypadKeys_ = false;
  State state_ = State::Ground;
  std::uint64_t lastByteMs_ = 0;
  int params_[MaxParams] = {};
  int paramCount_ = 0;  // parameters begun (a digit or ';' seen)
  int sequenceBytes_ = 0;
  bool unknown_ = false;  // private marker, intermediate or over-long: dropped at its final
  char32_t utf8Value_ = 0;
  int utf8Left_ = 0;
  std::uint8_t utf8Bytes_[4] = {};
  int utf8Length_ = 0;
};

// A key as its key text: one character, or NUL followed by the scan code.
std::string KeyText(ConsoleKey key);
// The key texts of a whole byte stream that arrives at once, with a held sequence ended after
// it (for tests and tools).
std::vector<std::string> DecodeKeyTexts(std::string_view bytes, bool utf8 = true,
                                        bool keepUtf8 = false);

}  // namespace halyard
