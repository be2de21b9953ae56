// Throughput of the per-block path against libvterm and libtsm. Each workload file is fed in
// 1500-byte blocks (one received TCP block) to four engines:
//   real      what telnet's session loop does with each block (ProcessReceivedBlock: the trace
//             dump to a file, the TELNET filter, the emulator and its grid, the capture flush);
//   emulator  the emulator and its grid alone (TermWriteBlock);
//   vterm     libvterm with its screen layer attached, so that it keeps cells as ours does;
//   tsm       libtsm with its screen.
// Every round runs each engine once per workload, in an order that rotates from round to round;
// a figure is the median over rounds (speeds) or over the rounds' own ratios (ours against the
// faster peer of the same round). On the workloads where the two must agree, the final screen's
// text must equal libvterm's, and no allocation may happen on the real path: a failure of
// either is printed and makes the exit code 1.
//
// Usage: emulator_bench [--rounds N] [--only real|emulator] [--trace FILE]
//                       [--emulation ansi|vt102] [--charset cp437|utf8] FILE...
// --emulation and --charset start our engine in that terminal mode (default: ANSI, CP437).
// --trace names the trace file (default: a new file in a temporary folder); /dev/null shows
// the path without the system's cost of storing the dump.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include "app/telnet/session.h"
#include "app/telnet/trace_dump.h"
#include "net/session.h"
#include "protocol/telnet.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"
#include "term/terminal_mode.h"

namespace {

constexpr std::size_t BlockBytes = 1500;  // one received TCP block
constexpr int Rows = 24, Cols = 80;       // the session window

// Allocation counter: every operator new while counting is on.
bool countingAllocations = false;
std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (countingAllocations) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<char>;
using ScreenText = std::vector<std::string>;  // one string per row of the window

halyard::TraceFile trace;
std::string traceName;
halyard::TerminalMode mode;  // the emulation and charset our engine starts in

void StartOurs() {
  using namespace halyard;
  ResetProtocol();
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  TermMode() = mode;  // TermInit takes its modes from here
  SetTerminalSize(80, 25);
  DetectScreen();
  TermInit();
  ConsoleWindow(1, 1, Cols, Rows);
  ConsoleClear();
}

const std::uint8_t* AsBytes(const char* data) { return reinterpret_cast<const std::uint8_t*>(data); }

}  // namespace

// The two paths of ours over one workload; plain symbols, so that callgrind can collect just
// them (--toggle-collect=real_path).
extern "C" __attribute__((noinline)) void real_path(const char* data, std::size_t size) {
  static const halyard::TcpSession connection{};
  for (std::size_t at = 0; at < size; at += BlockBytes)
    halyard::ProcessReceivedBlock(connection, AsBytes(data) + at, std::min(BlockBytes, size - at), trace);
}

extern "C" __attribute__((noinline)) void emulator_alone(const char* data, std::size_t size) {
  for (std::size_t at = 0; at < size; at += BlockBytes)
    halyard::TermWriteBlock(AsBytes(data) + at, std::min(BlockBytes, size - at));
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

ScreenText OurScreen() {
  ScreenText rows(Rows);
  for (int row = 1; row <= Rows; ++row)
    for (int col = 1; col <= Cols; ++col) {
      // A Unicode character kept beside the cell (VT102 or UTF-8 mode) wins over its PC code.
      const std::uint32_t unicode = halyard::ReadCellExtra(col, row) & halyard::ExtraCharMask;
      const std::uint32_t code = unicode ? unicode : halyard::ReadCell(col, row).code;
      rows[row - 1] += code >= 32 && code < 127 ? static_cast<char>(code) : code == 0 ? ' ' : '?';
    }
  return rows;
}

struct Run {
  double seconds = 0;
  std::size_t allocations = 0;
  ScreenText screen;
};

Run RunReal(const Bytes& data) {
  trace.Create(traceName);  // emptied for every run
  StartOurs();
  allocations = 0;
  countingAllocations = true;
  const auto t0 = Clock::now();
  real_path(data.data(), data.size());
  Run run{Seconds(t0), allocations, {}};
  countingAllocations = false;
  trace.Close();
  run.screen = OurScreen();
  return run;
}

Run RunEmulator(const Bytes& data) {
  StartOurs();
  const auto t0 = Clock::now();
  emulator_alone(data.data(), data.size());
  return {Seconds(t0), 0, {}};
}

void DiscardVtermOutput(const char*, size_t, void*) {}

Run RunVterm(const Bytes& data) {
  VTerm* vt = vterm_new(Rows, Cols);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, DiscardVtermOutput, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const auto t0 = Clock::now();
  for (std::size_t at = 0; at < data.size(); at += BlockBytes)
    vterm_input_write(vt, data.data() + at, std::min(BlockBytes, data.size() - at));
  Run run{Seconds(t0), 0, ScreenText(Rows)};
  for (int row = 0; row < Rows; ++row)
    for (int col = 0; col < Cols; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      const std::uint32_t c = cell.chars[0];
      run.screen[row] += c >= 32 && c < 127 ? static_cast<char>(c) : c == 0 ? ' ' : '?';
    }
  vterm_free(vt);
  return run;
}

void DiscardTsmOutput(tsm_vte*, const char*, size_t, void*) {}

Run RunTsm(const Bytes& data) {
  tsm_screen* screen = nullptr;
  tsm_vte* vte = nullptr;
  if (tsm_screen_new(&screen, nullptr, nullptr) < 0) std::abort();
  tsm_screen_resize(screen, Cols, Rows);
  if (tsm_vte_new(&vte, screen, DiscardTsmOutput, nullptr, nullptr, nullptr) < 0) std::abort();
  const auto t0 = Clock::now();
  for (std::size_t at = 0; at < data.size(); at += BlockBytes)
    tsm_vte_input(vte, data.data() + at, std::min(BlockBytes, data.size() - at));
  Run run{Seconds(t0), 0, {}};
  tsm_vte_unref(vte);
  tsm_screen_unref(screen);
  return run;
}

enum Engine { Real, Emulator, Vterm, Tsm, Engines };
using EngineRun = Run (*)(const Bytes&);
constexpr std::array<EngineRun, Engines> EngineRuns = {RunReal, RunEmulator, RunVterm, RunTsm};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Plain text, colour and cursor addressing are the same on any VT102-like emulator: there our
// final screen must be libvterm's, or the figures would not prove the bytes were interpreted.
bool MustAgreeWithVterm(const std::string& name) {
  return name.rfind("a_", 0) == 0 || name.rfind("b_", 0) == 0 || name.rfind("d_", 0) == 0;
}

bool SameScreen(const std::string& name, const ScreenText& ours, const ScreenText& vterm) {
  for (int row = 0; row < Rows; ++row) {
    if (ours[row] == vterm[row]) continue;
    std::fprintf(stderr, "emulator_bench: FINAL SCREEN DIFFERS FROM LIBVTERM on %s, row %d:\n  ours:  |%s|\n  vterm: |%s|\n",
                 name.c_str(), row + 1, ours[row].c_str(), vterm[row].c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string only;
  std::vector<std::string> files;
  bool badOption = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
    else if (!std::strcmp(argv[i], "--trace") && i + 1 < argc)
      traceName = argv[++i];
    else if (!std::strcmp(argv[i], "--emulation") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (value != "ansi" && value != "vt102") badOption = true;
      mode.EmulationMode = value == "vt102" ? halyard::Emulation::Vt102 : halyard::Emulation::Ansi;
    } else if (!std::strcmp(argv[i], "--charset") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (value != "cp437" && value != "utf8") badOption = true;
      mode.HostCharset = value == "utf8" ? halyard::Charset::Utf8 : halyard::Charset::Cp437;
    }    else
      files.push_back(argv[i]);
  }
  if (files.empty() || badOption || (!only.empty() && only != "real" && only != "emulator")) {
    std::fprintf(stderr, "usage: emulator_bench [--rounds N] [--only real|emulator] [--trace FILE] "
                         "[--emulation ansi|vt102] [--charset cp437|utf8] FILE...\n");
    return 2;
  }
  std::vector<Bytes> data;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "emulator_bench: cannot read %s\n", f.c_str());
      return 1;
    }
    data.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("emulator_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  if (traceName.empty()) traceName = (folder / "debug.tel").string();

  if (!only.empty()) {  // one pass each, for callgrind
    for (const Bytes& d : data) (only == "real" ? RunReal : RunEmulator)(d);
    std::filesystem::remove_all(folder);
    return 0;
  }

  const std::size_t n = data.size();
  std::vector<std::array<std::vector<double>, Engines>> seconds(n);
  std::vector<std::vector<double>> realRatio(n), emulatorRatio(n);
  std::vector<std::size_t> allocs(n, 0);
  std::vector<bool> screenOk(n, true);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t w = 0; w < n; ++w) {
      std::array<Run, Engines> runs;
      for (int i = 0; i < Engines; ++i) {
        const int e = (i + r) % Engines;
        runs[e] = EngineRuns[e](data[w]);
        seconds[w][e].push_back(runs[e].seconds);
      }
      allocs[w] = std::max(allocs[w], runs[Real].allocations);
      const double peer = std::min(runs[Vterm].seconds, runs[Tsm].seconds);
      realRatio[w].push_back(peer / runs[Real].seconds);
      emulatorRatio[w].push_back(peer / runs[Emulator].seconds);
      if (r == 0 && MustAgreeWithVterm(BaseName(files[w])))
        screenOk[w] = SameScreen(BaseName(files[w]), runs[Real].screen, runs[Vterm].screen);
    }
  }
  std::filesystem::remove_all(folder);

  std::printf("MB/s: medians of %d rounds; x: medians of the rounds' own ratios to the faster peer\n", rounds);
  std::printf("%-24s %8s %8s %8s %8s %8s %8s %8s %7s %7s\n", "workload", "MB", "real", "emulator", "vterm",
              "tsm", "real x", "emu x", "allocs", "screen");
  bool ok = true;
  for (std::size_t w = 0; w < n; ++w) {
    const double mb = static_cast<double>(data[w].size()) / 1e6;
    auto speed = [&](int e) { return mb / Median(seconds[w][e]); };
    const std::string name = BaseName(files[w]);
    const char* screen = !MustAgreeWithVterm(name) ? "-" : screenOk[w] ? "same" : "DIFFERS";
    std::printf("%-24s %8.1f %8.1f %8.1f %8.1f %8.1f %7.1fx %7.1fx %7zu %7s\n", name.c_str(), mb, speed(Real),
                speed(Emulator), speed(Vterm), speed(Tsm), Median(realRatio[w]), Median(emulatorRatio[w]),
                allocs[w], screen);
    if (allocs[w] != 0) {
      std::fprintf(stderr, "emulator_bench: %zu ALLOCATIONS on the real path of %s\n", allocs[w], name.c_str());
      ok = false;
    }
    ok = ok && screenOk[w];
  }
  return ok ? 0 : 1;
}
