// Key decoding state machine: ground, ESC, CSI (ESC [), SS3 (ESC O), the Linux console's
// ESC [ [ function keys and UTF-8 characters. Unknown or malformed sequences are dropped whole.
#include "platform/keys.h"

#include "platform/cp437.h"

namespace halyard {
namespace {

// One key's PC scan codes: alone, with Shift, with Ctrl, with Alt.
struct ExtendedKey {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey Up{72, 72, 141, 152}, Down{80, 80, 145, 160}, Left{75, 75, 115, 155},
    Right{77, 77, 116, 157}, Home{71, 71, 119, 151}, End{79, 79, 117, 159},
    PgUp{73, 73, 132, 153}, PgDn{81, 81, 118, 161}, Insert{82, 82, 146, 162},
    Delete{83, 83, 147, 163}, F11{133, 135, 137, 139}, F12{134, 136, 138, 140};

constexpr ExtendedKey FunctionKey(int n) {  // F1 .. F10
  return ExtendedKey{static_cast<std::uint8_t>(58 + n), static_cast<std::uint8_t>(83 + n),
                     static_cast<std::uint8_t>(93 + n), static_cast<std::uint8_t>(103 + n)};
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). Alt wins over Ctrl over
// Shift, as on the PC keyboard, which has one code per key and modifier.
std::uint8_t WithModifier(const ExtendedKey& key, int modifier) {
  const int bits = modifier >= 2 ? modifier - 1 : 0;
  if (bits & (2 | 8)) return key.alt;
  if (bits & 4) return key.ctrl;
  if (bits & 1) return key.shift;
  return key.plain;
}

void Extended(std::vector<ConsoleKey>& keys, std::uint8_t scanCode) {
  keys.push_back(ConsoleKey{0, scanCode});
}
void Plain(std::vector<ConsoleKey>& keys, std::uint8_t code) { keys.push_back(ConsoleKey{code, 0}); }

// The letters of the PC keyboard rows, whose scan codes run 16.., 30.., 44...
constexpr std::string_view TopRow = "qwertyuiop", MiddleRow = "asdfghjkl", BottomRow = "zxcvbnm";

}  // namespace

std::uint8_t AltScanCode(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (auto i = TopRow.find(c); i != std::string_view::npos) return static_cast<std::uint8_t>(16 + i);
  if (auto i = MiddleRow.find(c); i != std::string_view::npos) return static_cast<std::uint8_t>(30 + i);
  if (auto i = BottomRow.find(c); i != std::string_view::npos) return static_cast<std::uint8_t>(44 + i);
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(scan::Alt1 + (c - '1'));
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return 0;
}

void KeyDecoder::Reset() {
  state_ = State::Ground;
  utf8Left_ = 0;
}

void KeyDecoder::Feed(std::string_view bytes, std::uint64_t nowMs, std::vector<ConsoleKey>& keys) {
  if (bytes.empty()) return;
  Expire(nowMs, keys);
  for (char c : bytes) Byte(static_cast<std::uint8_t>(c), keys);
  lastByteMs_ = nowMs;
}

void KeyDecoder::Expire(std::uint64_t nowMs, std::vector<ConsoleKey>& keys) {
  if (!Pending() || nowMs < DeadlineMs()) return;
  if (state_ == State::Escape) Plain(keys, 27);
  // ESC O alone is Alt+O; ESC [ alone would be Alt+[, which has no key text here.
  if (state_ == State::Ss3 && paramCount_ == 0) Extended(keys, AltScanCode('o'));
  Reset();
}

void KeyDecoder::Byte(std::uint8_t b, std::vector<ConsoleKey>& keys) {
  switch (state_) {
    case State::Ground: return Ground(b, keys);
    case State::Escape: return Escape(b, keys);
    case State::Csi: return Csi(b, keys);
    case State::Ss3: return Ss3(b, keys);
    case State::LinuxFunction:  // ESC [ [ A .. E: the Linux console's F1 .. F5
      Reset();
      if (b >= 'A' && b <= 'E') Extended(keys, FunctionKey(b - 'A' + 1).plain);
      else if (b < 0x20 || b == 0x7F) Ground(b, keys);  // cut short: the byte is a key itself
      return;
    case State::Utf8: return Utf8(b, keys);
  }
}

void KeyDecoder::Ground(std::uint8_t b, std::vector<ConsoleKey>& keys) {
  switch (b) {
    case 0x00: return Extended(keys, scan::CtrlAt);  // Ctrl+@ (Ctrl+Space)
    case 0x1B: state_ = State::Escape; return;
    case 0x7F: return Plain(keys, 8);  // Backspace gives BS whether the terminal sends DEL or BS
    default: break;
  }
  if (b < 0x80) return Plain(keys, b);
  if (!utf8_) {
    if (EightBitAlt(b, keys)) return;
    return Plain(keys, b);
  }
  // UTF-8 lead byte; overlong leads C0/C1 and anything past U+10FFFF are malformed.
  if (b >= 0xC2 && b <= 0xDF) {
    utf8Value_ = b & 0x1F;
    utf8Left_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8Value_ = b & 0x0F;
    utf8Left_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8Value_ = b & 0x07;
    utf8Left_ = 3;
  } else {
    return;  // stray continuation or invalid lead: dropped
  }
  utf8Bytes_[0] = b;
  utf8Length_ = 1;
  state_ = State::Utf8;
}

void KeyDecoder::Utf8(std::uint8_t b, std::vector<ConsoleKey>& keys) {
  if ((b & 0xC0) != 0x80) {  // cut short: drop what was collected, the byte starts afresh
    Reset();
    return Ground(b, keys);
  }
  utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
  utf8Bytes_[utf8Length_++] = b;
  if (--utf8Left_ > 0) return;
  Reset();
  if (EightBitAlt(utf8Value_, keys)) return;
  if (keepUtf8_) {
    for (int i = 0; i < utf8Length_; ++i) Plain(keys, utf8Bytes_[i]);
    return;
  }
  const int code = UnicodeToCp437(utf8Value_);
  if (code >= 0) Plain(keys, static_cast<std::uint8_t>(code));
}

bool KeyDecoder::EightBitAlt(char32_t character, std::vector<ConsoleKey>& keys) const {
  if (!eightBitMeta_ || character < 0x80 || character > 0xFF) return false;
  const std::uint8_t code = AltScanCode(static_cast<char>(character & 0x7F));
  if (code == 0) return false;
  Extended(keys, code);
  return true;
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  paramCount_ = 0;
  sequenceBytes_ = 0;
  unknown_ = false;
  for (int& p : params_) p = 0;
}

void KeyDecoder::Escape(std::uint8_t b, std::vector<ConsoleKey>& keys) {
  if (b == '[') return StartSequence(State::Csi);
  if (b == 'O') return StartSequence(State::Ss3);
  if (b == 0x1B) return Plain(keys, 27);  // Esc, and this ESC starts another key
  Reset();
  if (b < 0x20 || b >= 0x7F) {  // not an Alt key: Esc, then the byte as a key of its own
    Plain(keys, 27);
    return Ground(b, keys);
  }
  // Alt+letter or digit; other Alt combinations have no key text and are dropped.
  if (const std::uint8_t code = AltScanCode(static_cast<char>(b))) Extended(keys, code);
}

int KeyDecoder::Param(int index, int fallback) const {
  return index < paramCount_ && params_[index] > 0 ? params_[index] : fallback;
}

// Collects parameters and intermediates up to the final byte (ECMA-48 5.4: parameters 0x30-0x3F,
// intermediates 0x20-0x2F, final 0x40-0x7E).
void KeyDecoder::Csi(std::uint8_t b, std::vector<ConsoleKey>& keys) {
  if (b == '[' && sequenceBytes_ == 0) {  // ESC [ [: Linux console function key
    state_ = State::LinuxFunction;
    return;
  }
  if (b < 0x20 || b == 0x7F) {  // cut short by a control: dropped, the byte is a key itself
    Reset();
    return Ground(b, keys);
  }
  if (++sequenceBytes_ > MaxSequenceBytes) unknown_ = true;
  if (b >= '0' && b <= '9') {
    if (paramCount_ == 0) paramCount_ = 1;
    if (paramCount_ <= MaxParams) {
      int& p = params_[paramCount_ - 1];
      p = p * 10 + (b - '0');
      if (p > 65535) p = 65535;  // bounded; no key number comes near
    }
    return;
  }
  if (b == ';') {
    if (paramCount_ == 0) paramCount_ = 1;
    if (paramCount_ <= MaxParams) ++paramCount_;  // one past the limit marks too many
    return;
  }
  if (b < 0x40) {  // private markers (< = > ?), ':' and intermediates: not a key we know
    unknown_ = true;
    return;
  }
  Reset();
  if (b <= 0x7E && !unknown_ && paramCount_ <= MaxParams) CsiFinal(b, keys);
}

void KeyDecoder::CsiFinal(std::uint8_t final, std::vector<ConsoleKey>& keys) {
  const int modifier = Param(1, 1);
  const ExtendedKey* key = nullptr;
  switch (final) {
    case 'A': key = &Up; break;
    case 'B': key = &Down; break;
    case 'C': key = &Right; break;
    case 'D': key = &Left; break;
    case 'H': key = &Home; break;
    case 'F': key = &End; break;
    case 'P': case 'Q': case 'R': case 'S': {  // xterm F1-F4 with a modifier: ESC [ 1 ; 2 P
      const ExtendedKey f = FunctionKey(final - 'P' + 1);
      return Extended(keys, WithModifier(f, modifier));
    }
    case 'Z': return Extended(keys, scan::ShiftTab);  // back tab
    case '~': break;
    default: return;  // unknown final: dropped
  }
  if (key) {
    if (Param(0, 1) != 1) return;  // ESC [ 5 A and the like are no keys
    return Extended(keys, WithModifier(*key, modifier));
  }
  // ESC [ n ~ (VT220, xterm, Linux console, rxvt).
  const int n = Param(0, 0);
  switch (n) {
    case 1: case 7: key = &Home; break;  // 1 Find (VT220, Linux), 7 rxvt
    case 2: key = &Insert; break;
    case 3: key = &Delete; break;
    case 4: case 8: key = &End; break;  // 4 Select (VT220, Linux), 8 rxvt
    case 5: key = &PgUp; break;
    case 6: key = &PgDn; break;
    case 11: case 12: case 13: case 14: case 15: {  // F1-F5 (VT220 numbering; xterm F5)
      const ExtendedKey f = FunctionKey(n - 10);
      return Extended(keys, WithModifier(f, modifier));
    }
    case 17: case 18: case 19: case 20: case 21: {  // F6-F10
      const ExtendedKey f = FunctionKey(n - 11);
      return Extended(keys, WithModifier(f, modifier));
    }
    case 23: key = &F11; break;
    case 24: key = &F12; break;
    // The Linux console and rxvt send Shift+F3 .. Shift+F10 as F13 .. F20. Their Shift+F1 and
    // Shift+F2 are F11 and F12 (23, 24 above), which xterm sends for F11 and F12 themselves.
    case 25: return Extended(keys, FunctionKey(3).shift);
    case 26: return Extended(keys, FunctionKey(4).shift);
    case 28: return Extended(keys, FunctionKey(5).shift);
    case 29: return Extended(keys, FunctionKey(6).shift);
    case 31: return Extended(keys, FunctionKey(7).shift);
    case 32: return Extended(keys, FunctionKey(8).shift);
    case 33: return Extended(keys, FunctionKey(9).shift);
    case 34: return Extended(keys, FunctionKey(10).shift);
    default: return;
  }
  Extended(keys, WithModifier(*key, modifier));
}

// ESC O: xterm's application cursor keys, F1-F4 (PF1-PF4 of the VT100), an old xterm's
// modifier digit (ESC O 2 P) and the application keypad.
void KeyDecoder::Ss3(std::uint8_t b, std::vector<ConsoleKey>& keys) {
  if (b < 0x20 || b == 0x7F) {
    Reset();
    return Ground(b, keys);
  }
  if (b >= '0' && b <= '9' && sequenceBytes_ < 2) {
    ++sequenceBytes_;
    paramCount_ = 2;
    params_[1] = params_[1] * 10 + (b - '0');
    return;
  }
  Reset();
  if (b >= 0x40 && b <= 0x7E) Ss3Final(b, keys);
}

void KeyDecoder::Ss3Final(std::uint8_t final, std::vector<ConsoleKey>& keys) {
  const int modifier = Param(1, 1);
  switch (final) {
    case 'A': return Extended(keys, WithModifier(Up, modifier));
    case 'B': return Extended(keys, WithModifier(Down, modifier));
    case 'C': return Extended(keys, WithModifier(Right, modifier));
    case 'D': return Extended(keys, WithModifier(Left, modifier));
    case 'H': return Extended(keys, WithModifier(Home, modifier));
    case 'F': return Extended(keys, WithModifier(End, modifier));
    case 'P': case 'Q': case 'R': case 'S':
      return Extended(keys, WithModifier(FunctionKey(final - 'P' + 1), modifier));
    case 'M': return keypadKeys_ ? Extended(keys, scan::KeypadEnter) : Plain(keys, 13);  // Enter
    case 'X': return keypadKeys_ ? Extended(keys, scan::KeypadEquals) : Plain(keys, '=');
    default: break;
  }
  if (final >= 'j' && final <= 'y') {  // keypad * + , - . / 0 .. 9
    if (keypadKeys_) return Extended(keys, static_cast<std::uint8_t>(scan::KeypadFirst + (final - 'j')));
    static constexpr std::string_view Keypad = "*+,-./0123456789";
    return Plain(keys, static_cast<std::uint8_t>(Keypad[final - 'j']));
  }
}

std::string KeyText(ConsoleKey key) {
  if (key.code != 0) return std::string(1, static_cast<char>(key.code));
  return std::string{'\0', static_cast<char>(key.scanCode)};
}

std::vector<std::string> DecodeKeyTexts(std::string_view bytes, bool utf8, bool keepUtf8) {
  KeyDecoder decoder(utf8, keepUtf8);
  std::vector<ConsoleKey> keys;
  decoder.Feed(bytes, 0, keys);
  decoder.Expire(EscapeWaitMs, keys);
  std::vector<std::string> texts;
  for (const ConsoleKey& k : keys) texts.push_back(KeyText(k));
  return texts;
}

}  // namespace halyard
