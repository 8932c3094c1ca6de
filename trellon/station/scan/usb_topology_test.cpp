#include "trellon/station/scan/usb_topology.h"

#include <gtest/gtest.h>

#include "trellon/station/scan/discovery_rig_for_test.h"
#include "trellon/station/scan/drive_letter_map.h"
#include "trellon/station/scan/usb_tables.h"

namespace trellon {
namespace {

using testing::DiscoveryRig;
using testing::FlashDevice;

// Two external hubs on the first root hub, a drive directly on a root port
// of each of two USB 2.0 controllers, a USB 1.1 controller with a drive,
// a plain stick, a keyboard and a device that failed enumeration.
const char kRig[] =
    "[controller usb0]\nindex = 0\nports = 4\n"
    "[controller usb1]\nindex = 1\nports = 2\n"
    "[controller old]\nindex = 2\nenhanced = no\nports = 2\n"
    "[hub hubA]\non = usb0:1\nports = 4\n"
    "[hub hubB]\non = usb0:2\nports = 4\n";

std::string rigText() {
  return std::string(kRig) + FlashDevice("a1", "hubA:1", "SERA1") +
         FlashDevice("a3", "hubA:3", "SERA3") + FlashDevice("b2", "hubB:2", "") +
         FlashDevice("root0", "usb0:3", "SERR0") + FlashDevice("root1", "usb1:2", "SERR1") +
         FlashDevice("slow", "old:1", "SEROLD") +
         "[device stick]\nkind = stick\non = hubB:4\nserial = STICK1\n"
         "[device kbd]\nkind = keyboard\non = hubA:2\n";
}

const UsbDeviceEntry* entryWithLetter(uint8_t letter) {
  for (int i = 0; i < g_UsbScanState.deviceCount; ++i) {
    if (UsbDeviceTable[i].letter1 == letter) return &UsbDeviceTable[i];
  }
  return nullptr;
}

TEST(UsbTopology, RecordsHubNumbersPortsAndLetters) {
  DiscoveryRig rig(rigText());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  RefreshUsbTopology();
  EXPECT_EQ(g_UsbScanState.rootHubCount, 2);
  EXPECT_EQ(g_UsbScanState.externalHubCount, 2);
  // a1, kbd, a3, b2, stick, root0, root1: the USB 1.1 drive is not walked.
  ASSERT_EQ(g_UsbScanState.deviceCount, 7);
  struct Expect {
    const char* device;
    uint8_t hub;
    uint8_t port;
  };
  for (Expect e : {Expect{"a1", 1, 0},
                   {"a3", 1, 2},
                   {"b2", 2, 1},
                   {"stick", 2, 3},
                   {"root0", 64, 2},
                   {"root1", 65, 1}}) {
    SCOPED_TRACE(e.device);
    const UsbDeviceEntry* entry = entryWithLetter(rig.LetterIndex(e.device));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->present, 1);
    EXPECT_EQ(entry->hubNumber, e.hub);
    EXPECT_EQ(entry->portIndex, e.port);
    EXPECT_EQ(entry->letter2, 0xFF);
  }
  EXPECT_EQ(entryWithLetter(rig.LetterIndex("slow")), nullptr);
  // The keyboard is recorded without letters.
  EXPECT_EQ(UsbDeviceTable[1].hubNumber, 1);
  EXPECT_EQ(UsbDeviceTable[1].portIndex, 1);
  EXPECT_EQ(UsbDeviceTable[1].letter1, 0xFF);
}

}  // namespace
}  // namespace trellon
