// Avatar codes (AVATAR/0 with the AVT/0+ additions): the character repeat ^Y c n and the
// commands after ^V, some of which collect argument bytes into Params before they act.
#include "term/avatar.h"

#include <string_view>

#include "term/console.h"
#include "term/emulator.h"
#include "term/printer.h"
#include "term/screen.h"
#include "term/sequences.h"

namespace halyard {
namespace {

using Op = AvatarOperation;

void Collect(TermState& t, AvatarOperation operation, std::uint16_t bytes) {
  t.ParserState = ParserStates::AvCollect;
  t.ParamIndex = 1;
  t.AvBytesLeft = bytes;
  t.AvOperation = operation;
}

// ^Y c n: n times c at the cursor, straight to the console (wrapping at the window's right
// column whatever AutoWrap says, never to the printer).
void RepeatChar(const TermState& t, std::uint8_t character, std::uint8_t count) {
  if (!t.InsertMode) {
    ConsoleWriteRepeated(character, count);
    return;
  }
  const ScreenState& s = Screen();
  for (int i = 0; i < count; ++i) {
    InsertChar(s.CursorCol, s.CursorRow, character);
    ConsoleWrite(character);
  }
}

// The byte after ^V.
void Command(TermState& t, std::uint8_t x) {
  ScreenState& s = Screen();
  t.ParserState = ParserStates::Ground;
  switch (x) {
    case 1:  // attribute follows
      t.ParserState = ParserStates::AvAttr;
      break;
    case 2:  // blink on
      t.CurAttr |= AttrBlink;
      s.DisplayAttr |= AttrBlink;
      break;
    case 3:  // up
      CursorStep(CursorDirection::Up, 1, 1);
      break;
    case 4:  // down; nothing in the window's bottom row
      CursorStep(CursorDirection::Down, 1, NoCursorLimit);
      break;
    case 5:  // right; nothing in the window's right column
      CursorStep(CursorDirection::Right, 1, NoCursorLimit);
      break;
    case 6:  // left
      CursorStep(CursorDirection::Left, 1, 1);
      break;
    case 7:
      ConsoleClearEol();
      break;
    case 8:  // row and column follow
      t.ParserState = ParserStates::AvRow;
      break;
    case 9:
      t.InsertMode = true;
      return;
    case 10:
      Collect(t, Op::ScrollAreaUp, 5);
      break;
    case 11:
      Collect(t, Op::ScrollAreaDown, 5);
      break;
    case 12:
      Collect(t, Op::ClearArea, 3);
      break;
    case 13:
      Collect(t, Op::InitArea, 4);
      break;
    case 14:
      DeleteChar(s.CursorCol, s.CursorRow);
      break;
    case 25:  // pattern repeat; insert mode stays as it is
      Collect(t, Op::PatternLength, 1);
      return;
    default:
      // Not a command: the byte is dropped and the parser returns to Ground, rather than
      // taking every following byte as a command byte until a valid one arrives.
      return;
  }
  t.InsertMode = false;
}

// The pattern repeat once its count has arrived in Params[last]. The pattern is Params[2] to
// Params[L + 2], bounded to the bytes actually stored before the count (at most 198).
void PatternRepeat(const TermState& t, int last) {
  const int length = t.Params[1] + 1;
  const int stored = last - 2;  // pattern bytes at Params[2 .. last - 1]
  const std::string_view pattern(reinterpret_cast<const char*>(t.Params + 2),
                                 static_cast<std::size_t>(length < stored ? length : stored));
  const std::uint8_t count = t.Params[last];
  for (int i = 0; i < count; ++i) {
    ConsoleWrite(pattern);
    if (t.PrinterController) PrintString(pattern);
  }
}

// An argument byte of an area or pattern command (out of line: the other states stay light).
[[gnu::noinline]] void CollectByte(TermState& t, std::uint8_t b) {
  const int at = t.ParamIndex;
  t.Params[at] = b;
  if (t.ParamIndex < MaxAvatarArgs) ++t.ParamIndex;  // later bytes land on the last entry
  if (--t.AvBytesLeft != 0) return;
  const std::uint8_t* p = t.Params;
  const int col = ConsoleCursorX(), row = ConsoleCursorY();
  t.ParserState = ParserStates::Ground;
  switch (t.AvOperation) {
    case Op::ScrollAreaUp:
      ScrollUp(p[3], p[2], p[5], p[4], p[1]);
      return;
    case Op::ScrollAreaDown:
      ScrollDown(p[3], p[2], p[5], p[4], p[1]);
      return;
    case Op::ClearArea:
      DisplayAttr() = p[1];
      FillRect(col, row, col + p[3], row + p[2], ' ');
      return;
    case Op::InitArea:
      DisplayAttr() = p[1];
      FillRect(col, row, col + p[4], row + p[3], p[2]);
      return;
    case Op::PatternLength:
      t.ParserState = ParserStates::AvCollect;
      t.AvOperation = Op::PatternBody;
      t.AvBytesLeft = static_cast<std::uint16_t>(p[1] + 2);
      return;
    case Op::PatternBody:
      PatternRepeat(t, at);
      return;
    default:
      return;
  }
}

// The argument bytes of ^V ^A, ^V ^H and ^Y, one step each.
void AttributeByte(TermState& t, std::uint8_t c) {
  t.CurAttr = c;
  DisplayAttr() = c;
  t.ParserState = ParserStates::Ground;
}
void RowByte(TermState& t, std::uint8_t c) {
  t.Params[1] = c;
  t.ParserState = ParserStates::AvColumn;
}
void ColumnByte(TermState& t, std::uint8_t c) {
  t.ParserState = ParserStates::Ground;
  CursorTo(c, t.Params[1]);
}
void RepeatCharByte(TermState& t, std::uint8_t c) {
  t.Params[1] = c;
  t.ParserState = ParserStates::AvRepeatCount;
}
void RepeatCountByte(TermState& t, std::uint8_t c) {
  t.ParserState = ParserStates::Ground;
  RepeatChar(t, t.Params[1], c);
}

}  // namespace

void AvatarChar(std::uint8_t c) {
  TermState& t = Term();
  switch (t.ParserState) {
    case ParserStates::AvRepeatChar:
      RepeatCharByte(t, c);
      return;
    case ParserStates::AvRepeatCount:
      RepeatCountByte(t, c);
      return;
    case ParserStates::AvCommand:
      Command(t, c);
      return;
    case ParserStates::AvAttr:
      AttributeByte(t, c);
      return;
    case ParserStates::AvRow:
      RowByte(t, c);
      return;
    case ParserStates::AvColumn:
      ColumnByte(t, c);
      return;
    case ParserStates::AvCollect:
      CollectByte(t, c);
      return;
    default:
      t.ParserState = ParserStates::Ground;
      return;
  }
}

std::size_t AvatarRun(const std::uint8_t* p, const std::uint8_t* end) {
  constexpr std::uint8_t CtrlY = 25;
  TermState& t = Term();
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (p[0] == CtrlY) {
    if (left < 3) return 0;
    RepeatCharByte(t, p[1]);
    RepeatCountByte(t, p[2]);
    return 3;
  }
  if (left < 2) return 0;
  Command(t, p[1]);
  if (t.ParserState == ParserStates::AvAttr && left >= 3) {
    AttributeByte(t, p[2]);
    return 3;
  }
  if (t.ParserState == ParserStates::AvRow && left >= 4) {
    RowByte(t, p[2]);
    ColumnByte(t, p[3]);
    return 4;
  }
  return 2;  // any argument bytes follow through AvatarChar
}

}  // namespace halyard
