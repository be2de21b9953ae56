// Answers to the host's report requests: the finals c, n and x of ESC [ ..., sent through
// SendToHost with the parameters the parser collected.
#pragma once

#include <cstdint>

namespace halyard {

void TermReport(std::uint8_t finalCharacter);

}  // namespace halyard
