// Emulator throughput: each workload file fed in 1500-byte blocks (one received TCP block)
// through the program's per-byte path (FeedReceivedBlock: the TELNET filter, then the emulator's
// TermWriteBlock and the grid), interleaved round by round with libvterm (screen layer
// attached) and libtsm on the same bytes. Prints MB/s per engine and our ratio to the faster
// peer; counts allocations during our feed to show there are none per byte.
//
// Usage: emulator_bench [--rounds N] [--only ours] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include "net/session.h"
#include "protocol/telnet.h"
#include "term/console.h"
#include "term/emulator.h"
#include "term/screen.h"

namespace {

constexpr std::size_t BlockBytes = 1500;  // one received TCP block

// Allocation counter: every operator new while counting is on.
bool countingAllocations = false;
std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (countingAllocations) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<char>;

void StartOurs() {
  using namespace halyard;
  ResetProtocol();
  ResetScreenState();
  ResetConsoleState();
  ResetTermState();
  SetTerminalSize(80, 25);
  DetectScreen();
  TermInit();
  ConsoleWindow(1, 1, 80, 24);
  ConsoleClear();
}

}  // namespace

// Our whole per-byte path over one workload; a plain symbol so that callgrind can collect just it
// (--toggle-collect=feed_ours).
extern "C" __attribute__((noinline)) void feed_ours(const char* data, std::size_t size) {
  static const halyard::TcpSession connection{};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  for (std::size_t at = 0; at < size; at += BlockBytes) {
    const auto count = static_cast<std::uint16_t>(std::min(BlockBytes, size - at));
    halyard::FeedReceivedBlock(connection, bytes + at, count, halyard::TermWriteBlock);
  }
}

namespace {

double RunOurs(const Bytes& data) {
  StartOurs();
  const auto t0 = std::chrono::steady_clock::now();
  feed_ours(data.data(), data.size());
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

void DiscardVtermOutput(const char*, size_t, void*) {}

double RunVterm(const Bytes& data) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, DiscardVtermOutput, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < data.size(); at += BlockBytes)
    vterm_input_write(vt, data.data() + at, std::min(BlockBytes, data.size() - at));
  const auto t1 = std::chrono::steady_clock::now();
  vterm_free(vt);
  return std::chrono::duration<double>(t1 - t0).count();
}

void DiscardTsmOutput(tsm_vte*, const char*, size_t, void*) {}

double RunTsm(const Bytes& data) {
  tsm_screen* screen = nullptr;
  tsm_vte* vte = nullptr;
  if (tsm_screen_new(&screen, nullptr, nullptr) < 0) std::abort();
  tsm_screen_resize(screen, 80, 24);
  if (tsm_vte_new(&vte, screen, DiscardTsmOutput, nullptr, nullptr, nullptr) < 0) std::abort();
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < data.size(); at += BlockBytes)
    tsm_vte_input(vte, data.data() + at, std::min(BlockBytes, data.size() - at));
  const auto t1 = std::chrono::steady_clock::now();
  tsm_vte_unref(vte);
  tsm_screen_unref(screen);
  return std::chrono::duration<double>(t1 - t0).count();
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool oursOnly = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      oursOnly = !std::strcmp(argv[++i], "ours");
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: emulator_bench [--rounds N] [--only ours] FILE...\n");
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

  if (oursOnly) {  // one pass each, for callgrind
    for (const Bytes& d : data) {
      StartOurs();
      feed_ours(d.data(), d.size());
    }
    return 0;
  }

  // Best time of the rounds, engines interleaved within every round.
  const std::size_t n = data.size();
  std::vector<double> ours(n, 1e9), vterm(n, 1e9), tsm(n, 1e9);
  std::vector<std::size_t> allocs(n, 0);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t w = 0; w < n; ++w) {
      StartOurs();
      allocations = 0;
      countingAllocations = true;
      const double t = RunOurs(data[w]);
      countingAllocations = false;
      ours[w] = std::min(ours[w], t);
      allocs[w] = std::max(allocs[w], allocations);
      vterm[w] = std::min(vterm[w], RunVterm(data[w]));
      tsm[w] = std::min(tsm[w], RunTsm(data[w]));
    }
  }

  std::printf("%-24s %10s %10s %10s %10s %8s %7s\n", "workload", "bytes", "ours MB/s",
              "vterm MB/s", "tsm MB/s", "ratio", "allocs");
  for (std::size_t w = 0; w < n; ++w) {
    const double mb = static_cast<double>(data[w].size()) / 1e6;
    const double faster = std::max(mb / vterm[w], mb / tsm[w]);
    std::printf("%-24s %10zu %10.1f %10.1f %10.1f %7.1fx %7zu\n", BaseName(files[w]).c_str(),
                data[w].size(), mb / ours[w], mb / vterm[w], mb / tsm[w], (mb / ours[w]) / faster,
                allocs[w]);
  }
  return 0;
}
