/*
 * Runs PlanTargetCapacity on devices whose page bytes, model and firmware are set by hand, with
 * the target read from a real parameter file. The cases cover whole-zone rounding, the search for
 * a zone and block pair, the refusals, a model without bounds and the SW2 reserve path. Expected
 * reductions are in sectors.
 */
#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/report_folder_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/test_support.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;

class CapacityPlanTest : public testing::ReportFolderTest {
 protected:
  // Fills the page fields the planner reads and points the device at a slot.ini holding the
  // target. Each call rewrites that one file, so plan a device before preparing the next.
  void Classic(CSlotDevice& dev, uint16_t model, uint8_t zones, uint16_t blocks, uint16_t pages,
               uint32_t targetMB) {
    dev.ident.modelWord = model;
    dev.ident.rdPage[1] = zones;
    PutLe16(dev.ident.rdPage + 2, blocks);
    PutLe16(dev.ident.rdPage + 4, pages);
    testing::WriteAll(dir.File("slot.ini"),
                      "[Configuration]\nTarget Capacity=" + std::to_string(targetMB) + "\n");
    std::snprintf(dev.m_ParamPathText, sizeof dev.m_ParamPathText, "%s",
                  dir.File("slot.ini").c_str());
  }
  // Start values no test expects back, so an output the planner failed to set is noticed.
  uint16_t first = 0xAAAA, second = 0xAAAA;
  uint32_t reduction = 1;
};

TEST_F(CapacityPlanTest, W07TargetOnWholeZones) {
  CSlotDevice dev;
  // 8 zones of 1024 blocks of 32 sectors = 128 MB; 64 MB is 4 zones.
  Classic(dev, W07, 8, 1024, 32, 64);
  ASSERT_EQ(dev.PlanTargetCapacity(0, &first, &second, &reduction), 0);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(reduction, 4u * 1024 * 32);
}

TEST_F(CapacityPlanTest, FamilyPicksTheClosestZonesAndBlocks) {
  CSlotDevice dev;
  Classic(dev, W13, 8, 1024, 32, 100);  // 100 MB = 6400 blocks
  ASSERT_EQ(dev.PlanTargetCapacity(0, &first, &second, &reduction), 0);
  // The search settles on 8 zones of 800 blocks: 7 * 914 = 6398 is two blocks off, while 8 * 800
  // is exact.
  EXPECT_EQ(static_cast<uint32_t>(first) * second, 6400u);
  EXPECT_LE(first, 8);
  EXPECT_GT(second, 1024 - 256);
  EXPECT_EQ(reduction, ((8u - first) * 1024u + (1024u - second)) * 32u);
}

TEST_F(CapacityPlanTest, Errors) {
  CSlotDevice zero;
  Classic(zero, W13, 8, 1024, 32, 0);
  EXPECT_EQ(zero.PlanTargetCapacity(0, &first, &second, &reduction), -1);
  EXPECT_EQ(zero.m_Error, 249);

  CSlotDevice big;
  // One megabyte more than the 128 MB the geometry holds.
  Classic(big, W13, 8, 1024, 32, 129);
  EXPECT_EQ(big.PlanTargetCapacity(0, &first, &second, &reduction), -1);
  EXPECT_EQ(big.m_Error, 230);

  CSlotDevice minimum;
  // 8 * 512 * 32 sectors are 64 MB, so 32 MB would fit; the refusal comes from the 768-block
  // minimum that maker 7 with firmware 1.3 sets.
  Classic(minimum, W09, 8, 512, 32, 32);
  minimum.ident.flashId.maker = 7;
  minimum.m_Firmware[0] = 1;
  minimum.m_Firmware[1] = 3;
  EXPECT_EQ(minimum.PlanTargetCapacity(0, &first, &second, &reduction), -1);
  EXPECT_EQ(minimum.m_Error, 230);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);

  // A page without sectors per block cannot be planned, and does not crash.
  CSlotDevice broken;
  Classic(broken, W13, 8, 1024, 0, 10);
  EXPECT_EQ(broken.PlanTargetCapacity(0, &first, &second, &reduction), -1);
}

TEST_F(CapacityPlanTest, OtherModelsGetNoBounds) {
  CSlotDevice dev;
  // W05 is neither W07 nor in the searched family, so the plan succeeds with zeros.
  Classic(dev, W05, 8, 1024, 32, 64);
  ASSERT_EQ(dev.PlanTargetCapacity(0, &first, &second, &reduction), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(reduction, 0u);
}

TEST_F(CapacityPlanTest, Sw2LayoutReserveBlocks) {
  CSlotDevice dev;
  Classic(dev, W15, 1, 0, 256, 64);
  uint8_t* rd = dev.ident.rdPage;
  // The signature alone selects the reserve path, since W15 is not the model that gets there by
  // firmware.
  rd[16] = 'S', rd[17] = 'W', rd[18] = 2;
  rd[13] = 0xAD;
  PutLe16(rd + 6, 2048);   // physical blocks per zone
  PutLe16(rd + 25, 2000);  // available blocks
  PutLe16(rd + 31, 24);    // reserve
  rd[35] = 1;
  dev.m_FlashCount = 1;
  ASSERT_EQ(dev.PlanTargetCapacity(0, &first, &second, &reduction), 0);
  // 64 MB in 256-sector blocks is 512 blocks, rounded to 1024 (two groups of 500).
  EXPECT_EQ(reduction, (2048u - 24u - 1024u) * 256u);
  // G = 2048 - 1024 = 1024 exceeds the reserve of 24, so the bound becomes 24 + 1000 = 1024,
  // already a multiple of 512.
  EXPECT_EQ(first % 512, 0);
  EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace trellon
