// The checks beside the quality-check sequence that need no drive: the
// flash timing a produced drive must carry in its information page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/format/format_messages.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;

class QcChecksTest : public ::testing::Test {
 protected:
  QcChecksTest() {
    RegisterTrellonStrings();
    SetStationReportPath(dir.File("Report.txt"));
  }
  ~QcChecksTest() override { SetStationReportPath("Report.txt"); }
  testing::ScratchFolder dir;
};

// A drive of `model` with `count` flash chips of a maker 0xEC part whose
// INFO page carries the timing bytes 261, 262, 268 and 269 given.
void MakeDrive(CSlotDevice& dev, uint16_t model, uint8_t count, uint8_t xceSetting,
               const uint8_t timing[4]) {
  dev.ident.modelWord = model;
  dev.ident.flashId.maker = 0xEC;
  const uint8_t id[4] = {0xD3, 0x55, 0x25, 0x58};
  std::memcpy(dev.ident.flashId.readId, id, 4);
  dev.ident.flashId.flashCount = count;
  dev.ident.idPage[396] = 0x30;  // page class 3, cell type 0
  dev.m_Params.xceFlashClock = xceSetting;
  dev.ident.infoPage[261] = timing[0];
  dev.ident.infoPage[262] = timing[1];
  dev.ident.infoPage[268] = timing[2];
  dev.ident.infoPage[269] = timing[3];
}

TEST_F(QcChecksTest, FlashTimingExpectsTheTightClockWhileTheClockSettingIsOn) {
  // What production writes for eight chips while "xCE Flash Clock" is on
  // (its default), and what it leaves when the setting is 0.
  const uint8_t tight[4] = {1, 3, 0xA1, 0xA3};
  const uint8_t relaxed[4] = {1, 2, 0xA1, 0xA1};
  struct Case {
    uint8_t count;
    uint8_t setting;  // 1: the key's value is not 0
    const uint8_t* timing;
    int error;
  };
  const Case cases[] = {
      {8, 1, tight, kNoResult},   {8, 1, relaxed, msg::kIncorrectFlashTiming},
      {8, 0, relaxed, kNoResult}, {8, 0, tight, msg::kIncorrectFlashTiming},
      {2, 1, relaxed, kNoResult},  // two chips never take the tight clock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " chips, setting " + std::to_string(c.setting));
    for (uint16_t model : {W15, W17}) {
      CSlotDevice dev;
      MakeDrive(dev, model, c.count, c.setting, c.timing);
      dev.CheckFlashTiming();
      EXPECT_EQ(dev.m_Error, c.error);
    }
  }
}

}  // namespace
}  // namespace trellon
