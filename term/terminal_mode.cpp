// The Terminal section of the configuration file and the mode it gives.
#include "term/terminal_mode.h"

#include <array>

#include "support/ini.h"
#include "support/text.h"

namespace halyard {
namespace {

// Turns the five keys of one configuration section into the enum values the rest of the program
// reads. Both entry points fill a fresh table and hand it to ModeFrom, which picks the entries by
// position. TerminalModeFromText returns the result and leaves the shared state alone, while
// LoadTerminalMode stores it in theMode, to which TermMode gives a reference.
TerminalMode theMode;

using SectionTable = std::array<IniEntry, 5>;

// The order is fixed: ModeFrom takes Emulation from index 0, Size from 1, and so on.
SectionTable EmptyTable() {
  return {IniEntry{"Emulation", ""}, IniEntry{"Size", ""}, IniEntry{"Charset", ""},
          IniEntry{"Backspace", ""}, IniEntry{"Colours", ""}};
}

TerminalMode ModeFrom(const SectionTable& entries, bool localeUtf8,
                      std::vector<std::string>& problems) {
  // The key's choice: 0 or 1 when its value is one of its two words (compared upper-cased),
  // else the fallback.
  auto choose = [&](const IniEntry& entry, std::string_view first, std::string_view second,
                    int fallback) {
    if (entry.Value.empty()) return fallback;
    const std::string upper = UpcaseString(entry.Value);
    if (upper == first) return 0;
    if (upper == second) return 1;
    problems.push_back("[Terminal] " + entry.Key + "=" + entry.Value + " is neither " +
                       std::string(first) + " nor " + std::string(second) + "; ignored");
    return fallback;
  };

  TerminalMode mode;
  const int vt102 = choose(entries[0], "ANSI", "VT102", 0);
  // The casts rely on each enum giving 0 to the first word passed to choose and 1 to the second.
  mode.EmulationMode = static_cast<Emulation>(vt102);
  mode.Sizing = static_cast<WindowSizing>(choose(entries[1], "80X24", "AUTO", vt102));
  // With VT102 and no UTF-8 locale the fallback is 0, Cp437; an explicit Charset=UTF-8 still gives
  // 1.
  mode.HostCharset = static_cast<Charset>(choose(entries[2], "CP437", "UTF-8", vt102 && localeUtf8));
  mode.Backspace = static_cast<BackspaceKey>(choose(entries[3], "BS", "DEL", vt102));
  mode.Colours = static_cast<ColourScheme>(choose(entries[4], "PC", "TERMINAL", vt102));
  return mode;
}

}  // namespace

TerminalMode& TermMode() { return theMode; }
void ResetTerminalMode() { theMode = TerminalMode{}; }

TerminalMode TerminalModeFromText(std::string_view iniBytes, bool localeUtf8,
                                  std::vector<std::string>& problems) {
  SectionTable table = EmptyTable();
  ReadIniText(iniBytes, "Terminal", static_cast<std::int16_t>(table.size()), table);
  return ModeFrom(table, localeUtf8, problems);
}

std::vector<std::string> LoadTerminalMode(std::string_view iniFileName, bool localeUtf8) {
  SectionTable table = EmptyTable();
  ReadIniSection(iniFileName, "Terminal", static_cast<std::int16_t>(table.size()), table);
  std::vector<std::string> problems;
  // Assigned whole, so a key absent from this file gets its default, not an earlier load's value.
  theMode = ModeFrom(table, localeUtf8, problems);
  return problems;
}

}  // namespace halyard
