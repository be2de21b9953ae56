// Sections Keys and Files of HALYARD.INI.
#include "app/telnet/local_settings.h"

#include <array>

#include "support/ini.h"
#include "support/text.h"

namespace halyard {
namespace {

// Tables name the keys to look for, the INI reader fills in their values, and FromTables turns
// them into settings, whether the bytes come from memory or a file. Values are found by position,
// so a table's order and the indexes in FromTables must change together. The last two functions
// write settings as one-line text.
std::array<IniEntry, 1> KeysTable() { return {IniEntry{"Alt", ""}}; }
std::array<IniEntry, 2> FilesTable() { return {IniEntry{"Trace", ""}, IniEntry{"PrinterFile", ""}}; }

LocalSettings FromTables(const std::array<IniEntry, 1>& keys, const std::array<IniEntry, 2>& files) {
  LocalSettings s;
  const std::string alt = UpcaseString(keys[0].Value);
  // Compared in upper case, so "8bit" and "8Bit" both match; "esc" or any other text leaves false.
  if (alt == "8BIT") s.EightBitMeta = true;
  const std::string trace = UpcaseString(files[0].Value);
  if (trace == "OFF" || trace == "NO" || trace == "0") s.Trace = false;
  // Not upcased like the values above, since file names can be case-sensitive; empty keeps
  // PRCAP.PRN.
  if (!files[1].Value.empty()) s.PrinterFile = files[1].Value;
  return s;
}

}  // namespace

LocalSettings LocalSettingsFromText(std::string_view iniBytes) {
  auto keys = KeysTable();
  auto files = FilesTable();
  ReadIniText(iniBytes, "Keys", static_cast<std::int16_t>(keys.size()), keys);
  ReadIniText(iniBytes, "Files", static_cast<std::int16_t>(files.size()), files);
  return FromTables(keys, files);
}

LocalSettings LoadLocalSettings(std::string_view iniFileName) {
  auto keys = KeysTable();
  auto files = FilesTable();
  ReadIniSection(iniFileName, "Keys", static_cast<std::int16_t>(keys.size()), keys);
  ReadIniSection(iniFileName, "Files", static_cast<std::int16_t>(files.size()), files);
  return FromTables(keys, files);
}

std::string LocalSettingsText(const LocalSettings& s) {
  return std::string("Alt=") + (s.EightBitMeta ? "8bit" : "esc") + " Trace=" + (s.Trace ? "on" : "off") +
         " PrinterFile=" + s.PrinterFile;
}

std::string TerminalModeText(const TerminalMode& m) {
  // Each choice tests one value, so an enumerator added later would show as the second text.
  std::string text = m.EmulationMode == Emulation::Vt102 ? "Emulation=VT102" : "Emulation=ANSI";
  text += m.Sizing == WindowSizing::Auto ? " Size=auto" : " Size=80x24";
  text += m.HostCharset == Charset::Utf8 ? " Charset=UTF-8" : " Charset=CP437";
  text += m.Backspace == BackspaceKey::Del ? " Backspace=DEL" : " Backspace=BS";
  text += m.Colours == ColourScheme::Terminal ? " Colours=Terminal" : " Colours=PC";
  return text;
}

}  // namespace halyard
