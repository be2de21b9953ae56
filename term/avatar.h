// The Avatar code states entered by ^V and ^Y (ParserState 5 to 11).
#pragma once

#include <cstdint>

namespace halyard {

// One character while ParserState is one of the Avatar states.
void AvatarChar(std::uint8_t character);

}  // namespace halyard
