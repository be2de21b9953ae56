// The Avatar code states entered by ^V and ^Y (ParserState 5 to 11).
#pragma once

#include <cstddef>
#include <cstdint>

namespace halyard {

// One character while ParserState is one of the Avatar states.
void AvatarChar(std::uint8_t character);
// The Avatar code that starts at p with ^V or ^Y (read in Ground with Avatar codes on), as
// its bytes one by one through the Avatar states: the command byte and the arguments of ^V ^A,
// ^V ^H and ^Y are taken in one go where the block holds them (the same steps, without the
// parser's state switch); returns the bytes taken, 0 when the block ends after the ^V or
// before the ^Y's arguments.
std::size_t AvatarRun(const std::uint8_t* p, const std::uint8_t* end);

}  // namespace halyard
