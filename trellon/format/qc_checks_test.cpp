// The checks beside the quality-check sequence that need no drive: the
// flash timing a produced drive must carry in its information page.
#include <gtest/gtest.h>

#include <cstring>

#include "trellon/device/controller_values.h"
#include "trellon/device/report_folder_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/format/format_messages.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;

class QcChecksTest : public testing::ReportFolderTest {
 protected:
};

struct TimingCase {
  const char* what;
  uint16_t model;
  uint8_t maker;
  uint8_t id[4];
  uint8_t count;
  uint8_t setting;    // [Advanced Configuration] "xCE Flash Clock"
  uint8_t timing[4];  // INFO page bytes 261, 262, 268, 269
  int error;
};

// The timing the information block builder writes passes; any other fails.
TEST_F(QcChecksTest, FlashTimingAcceptsWhatProductionWrites) {
  const TimingCase cases[] = {
      // Eight chips with the clock setting on (its default): the tight clock.
      {"W15 EC tight", W15, 0xEC, {0xD3, 0x55, 0x25, 0x58}, 8, 1, {1, 3, 0xA1, 0xA3}, kNoResult},
      {"W17 EC tight", W17, 0xEC, {0xD5, 0x51, 0xA6, 0x68}, 8, 1, {1, 3, 0xA1, 0xA3}, kNoResult},
      {"W15 EC relaxed bytes under the tight clock",
       W15,
       0xEC,
       {0xD3, 0x55, 0x25, 0x58},
       8,
       1,
       {1, 2, 0xA1, 0xA1},
       msg::kIncorrectFlashTiming},
      {"W13 EC tight", W13, 0xEC, {0xD3, 0x51, 0x95, 0x58}, 4, 1, {1, 3, 0xA1, 0xA3}, kNoResult},
      {"W13 AD tight", W13, 0xAD, {0xD3, 0x85, 0x25, 0x00}, 8, 1, {2, 5, 0xA2, 0xA5}, kNoResult},
      {"W17 AD tight", W17, 0xAD, {0xD3, 0x85, 0x25, 0x00}, 8, 1, {2, 4, 0xA2, 0xA4}, kNoResult},
      // The setting at 0, or two chips: no tight clock.
      {"W15 EC setting 0",
       W15,
       0xEC,
       {0xD3, 0x55, 0x25, 0x58},
       8,
       0,
       {1, 2, 0xA1, 0xA1},
       kNoResult},
      {"W15 EC tight bytes with setting 0",
       W15,
       0xEC,
       {0xD3, 0x55, 0x25, 0x58},
       8,
       0,
       {1, 3, 0xA1, 0xA3},
       msg::kIncorrectFlashTiming},
      {"W15 EC two chips",
       W15,
       0xEC,
       {0xD3, 0x51, 0x95, 0x58},
       2,
       1,
       {0, 2, 0xA0, 0xA2},
       kNoResult},
      {"W17 AD two chips",
       W17,
       0xAD,
       {0xD3, 0x85, 0x25, 0x00},
       2,
       1,
       {1, 4, 0xA1, 0xA4},
       kNoResult},
      // W09 timing has no tight clock, whatever the setting and chip count.
      {"W09 EC fast part",
       W09,
       0xEC,
       {0xD3, 0x51, 0x95, 0x58},
       8,
       1,
       {0x60, 0, 0xA0, 0xA1},
       kNoResult},
      {"W09 EC part", W09, 0xEC, {0xD3, 0x55, 0x25, 0x58}, 8, 1, {0, 1, 0xA0, 0xA1}, kNoResult},
      {"W09 EC other part: clocks not tested",
       W09,
       0xEC,
       {0xD5, 0x55, 0x25, 0x68},
       8,
       1,
       {7, 7, 0xA0, 0xA1},
       kNoResult},
      {"W09 EC wrong write clock",
       W09,
       0xEC,
       {0xD3, 0x55, 0x25, 0x58},
       8,
       1,
       {0, 1, 0xA0, 0xA2},
       msg::kIncorrectFlashTiming},
      {"W09 AD", W09, 0xAD, {0xD3, 0x85, 0x25, 0x00}, 8, 0, {1, 4, 0xA1, 0xA4}, kNoResult},
      // Parts outside the list pass.
      {"other part", W15, 0x98, {0xD3, 0x55, 0x25, 0x58}, 8, 1, {9, 9, 9, 9}, kNoResult},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.what);
    CSlotDevice dev;
    dev.ident.modelWord = c.model;
    dev.ident.flashId.maker = c.maker;
    std::memcpy(dev.ident.flashId.readId, c.id, 4);
    dev.ident.flashId.flashCount = c.count;
    dev.ident.idPage[396] = 0x30;  // page class 3, cell type 0
    dev.m_Params.xceFlashClock = c.setting;
    dev.ident.infoPage[261] = c.timing[0];
    dev.ident.infoPage[262] = c.timing[1];
    dev.ident.infoPage[268] = c.timing[2];
    dev.ident.infoPage[269] = c.timing[3];
    dev.CheckFlashTiming();
    EXPECT_EQ(dev.m_Error, c.error);
  }
}

}  // namespace
}  // namespace trellon
