// The image compare against a drive whose blocks are not a power-of-two
// multiple of 512 bytes: the drive reads of a chunk stay inside its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/fs/fs_test_support.h"
#include "trellon/device/fake_drive_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

constexpr uint32_t kBlockBytes = 1536;
constexpr uint32_t kLastLba = 4000;  // about 6 MB: chunks of 4 MB

uint8_t ByteAt(uint64_t offset) {
  return static_cast<uint8_t>(offset % 253);
}

TEST(ImageCompare, DriveWithOddBlockLengthIsReadWithinTheChunk) {
  RegisterTrellonStrings();
  testing::ScratchFolder dir;
  SetStationReportPath(dir.File("Report.txt"));
  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  testing::ScopedFakeBackend backend;
  auto drive = backend->Add('E');
  drive->SetHandler([](const plat::dev::ScsiCommand& c) {
    auto* out = static_cast<uint8_t*>(c.buffer);
    if (c.cdb[0] == 0x25) {
      const uint8_t reply[8] = {0, 0, kLastLba >> 8,    kLastLba & 0xFF,
                                0, 0, kBlockBytes >> 8, kBlockBytes & 0xFF};
      std::memcpy(out, reply, 8);
      return testing::Good(8);
    }
    if (c.cdb[0] == 0x28) {
      uint32_t lba = uint32_t{c.cdb[2]} << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5];
      uint32_t blocks = c.cdb[7] << 8 | c.cdb[8];
      uint32_t bytes = blocks * kBlockBytes;
      if (bytes > c.length) return testing::CheckCondition(5, 0x24);
      for (uint32_t i = 0; i < bytes; ++i) out[i] = ByteAt(uint64_t{lba} * kBlockBytes + i);
      return testing::Good(bytes);
    }
    return testing::Good(c.length);
  });
  std::string image(4 * 1024 * 1024 + 5000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(ByteAt(i));
  const std::string path = dir.File("image.bin");
  plat::fs::test::WriteHostFile(path, image);

  CSlotDevice dev;
  dev.ident.letter = 'E' - 'A';
  EXPECT_EQ(dev.CompareImage(0, path.c_str(), false, false), 0) << dev.m_MessageText;
  EXPECT_EQ(dev.m_SectorFactor, 3u);
  // A difference behind the first chunk (whole blocks up to 4 MB) is
  // reported at its place in the chunk that holds it.
  const size_t changed = 4 * 1024 * 1024 + 10;
  const size_t chunk = 4 * 1024 * 1024 / kBlockBytes * kBlockBytes;
  image[changed] ^= 1;
  plat::fs::test::WriteHostFile(path, image);
  EXPECT_EQ(dev.CompareImage(0, path.c_str(), false, false), static_cast<int>(changed - chunk + 1));
  SetStationReportPath("Report.txt");
}

}  // namespace
}  // namespace trellon
