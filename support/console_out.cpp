// Standard-output console sink and the current-sink switch.
#include "support/console_out.h"

#include <cstdio>

namespace halyard {
namespace {

class StreamConsole : public ConsoleSink {
 public:
  explicit StreamConsole(std::FILE* stream) : stream_(stream) {}
  void Write(std::string_view text) override {
    if (text.empty()) return;  // an empty view may hold a null pointer, which fwrite must not get
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
  }
  void NewLine() override {
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
};

StreamConsole stdoutConsole(stdout);
StreamConsole stderrConsole(stderr);
ConsoleSink* current = &stdoutConsole;

}  // namespace

ConsoleSink& StandardOutputSink() { return stdoutConsole; }
ConsoleSink& StandardErrorSink() { return stderrConsole; }

ConsoleSink& Console() { return *current; }
void SetConsoleSink(ConsoleSink* sink) { current = sink ? sink : &stdoutConsole; }

}  // namespace halyard
