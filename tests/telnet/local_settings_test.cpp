/*
 * Feeds short ini texts to the settings reader and compares all three fields each time, so a row
 * that sets one key also proves that the other two keep their defaults.
 */
#include "app/telnet/local_settings.h"

#include <gtest/gtest.h>

namespace halyard {
namespace {

TEST(LocalSettings, FromText) {
  // The defaults are no eight-bit meta, trace on and PRCAP.PRN. An unknown Alt value or an empty
  // PrinterFile falls back to them, and a key counts only under its own section.
  struct {
    const char* name;
    const char* ini;
    bool eightBitMeta, trace;
    const char* printerFile;
  } cases[] = {
      {"NoFileKeepsDefaults", "", false, true, "PRCAP.PRN"},
      {"AltEightBit", "[Keys]\nAlt=8bit\n", true, true, "PRCAP.PRN"},
      {"AltEsc", "[Keys]\nAlt=esc\n", false, true, "PRCAP.PRN"},
      {"AltNotUnderstoodKeepsDefault", "[Keys]\nAlt=meta\n", false, true, "PRCAP.PRN"},
      {"TraceOff", "[Files]\nTrace=off\n", false, false, "PRCAP.PRN"},
      {"TraceOffAnyCase", "[Files]\nTrace=OFF\n", false, false, "PRCAP.PRN"},
      {"TraceOn", "[Files]\nTrace=on\n", false, true, "PRCAP.PRN"},
      {"PrinterFileNamed", "[Files]\nPrinterFile=capture.txt\n", false, true, "capture.txt"},
      {"EmptyPrinterFileKeepsDefault", "[Files]\nPrinterFile=\n", false, true, "PRCAP.PRN"},
      {"KeysOfOtherSectionsIgnored", "[rolvek]\nTrace=off\nAlt=8bit\n", false, true, "PRCAP.PRN"},
  };
  for (const auto& c : cases) {
    const LocalSettings s = LocalSettingsFromText(c.ini);
    EXPECT_EQ(s.EightBitMeta, c.eightBitMeta) << c.name;
    EXPECT_EQ(s.Trace, c.trace) << c.name;
    EXPECT_EQ(s.PrinterFile, c.printerFile) << c.name;
  }
}

}  // namespace
}  // namespace halyard
