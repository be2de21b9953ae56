// Report requests (ESC [ c, ESC [ n, ESC [ x). The answers are not built yet: a request is
// consumed and nothing is sent.
#include "term/reports.h"

namespace halyard {

void TermReport(std::uint8_t) {}

}  // namespace halyard
