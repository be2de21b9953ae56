// Standard-output console sink and the current-sink switch.
#include "support/console_out.h"

#include <cstdio>

namespace halyard {
namespace {

class StdoutConsole : public ConsoleSink {
 public:
  void Write(std::string_view text) override {
    if (text.empty()) return;  // an empty view may hold a null pointer, which fwrite must not get
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  void NewLine() override {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};

StdoutConsole stdoutConsole;
ConsoleSink* current = &stdoutConsole;

}  // namespace

ConsoleSink& Console() { return *current; }
void SetConsoleSink(ConsoleSink* sink) { current = sink ? sink : &stdoutConsole; }

}  // namespace halyard
