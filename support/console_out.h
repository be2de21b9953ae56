// Where the console output of the lower layers goes: network reports, the resolver's trace,
// IDENT and protocol messages. By default it is standard output (line mode); telnet routes it
// into its screen console once that exists, and tests capture it.
#pragma once

#include <string>
#include <string_view>

namespace halyard {

class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void Write(std::string_view text) = 0;  // text at the cursor, no line end
  virtual void NewLine() = 0;                     // ends the current line
};

// The sink in use; nullptr installs standard output again.
ConsoleSink& Console();
void SetConsoleSink(ConsoleSink* sink);

inline void ConsoleText(std::string_view text) { Console().Write(text); }
inline void ConsoleLine(std::string_view text = {}) {
  Console().Write(text);
  Console().NewLine();
}

// Standard output and standard error as sinks (each write flushed): the default sink is the
// first; a program may send its console lines to the second and keep standard output for data.
ConsoleSink& StandardOutputSink();
ConsoleSink& StandardErrorSink();

// A sink that records everything, for tests: lines joined by "\n".
class RecordingConsole : public ConsoleSink {
 public:
  void Write(std::string_view text) override { output.append(text); }
  void NewLine() override { output.push_back('\n'); }
  std::string output;
};

}  // namespace halyard
