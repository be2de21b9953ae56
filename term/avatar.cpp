// Avatar codes. Until their commands are built, the byte after ^V or ^Y is consumed and the
// parser returns to Ground.
#include "term/avatar.h"

#include "term/emulator.h"

namespace halyard {

void AvatarChar(std::uint8_t) { Term().ParserState = ParserStates::Ground; }

}  // namespace halyard
