// CSlotDevice's FAT volume operations: format a volume, copy a source tree
// onto it, and find the first free data sector for the self-test.
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/fat_content_copier.h"
#include "trellon/format/fat_format.h"
#include "trellon/format/fat_image.h"
#include "trellon/format/format_messages.h"
#include "trellon/format/slot_sector_io.h"

namespace trellon {

int CSlotDevice::FormatVolume(char drive, uint32_t sector, uint32_t size, int flags,
                              const char* label) {
  SetDiskGeometry(drive, size);
  FatFormatRequest request;
  request.layout.sector = sector;
  request.layout.size = size;
  request.layout.modeInG0 = IsModeInGroups(ident.configuredMode, kG0);
  request.layout.modeInG1to5 = IsModeInGroups(ident.configuredMode, 62);
  request.layout.fileSystem1 = m_Params.fileSystem1;
  request.layout.fileSystem2 = m_Params.fileSystem2;
  request.layout.clusterPreset = ident.clusterPreset;
  request.layout.wholeCylinder = ident.flashId.wholeCylinder != 0;
  request.flags = flags;
  request.label = label != nullptr ? label : "";
  request.activatePartition = m_Params.activatePartition != 0;
  request.bootSectorLabel = m_Params.bsVolumeLabel != 0;
  GetVersionInfo(request.versionRecord.data());
  request.serialSeed = static_cast<uint32_t>(plat::clock().UnixMs() / 1000);
  HandleSectorIo io(*this);
  FatLayout layout;
  uint32_t hint = 0;
  int result = FormatFatVolume(io, request, &layout, &hint);
  // The hint, not the result, decides whether the slot takes over the new values: with a hint of 0
  // both the old hint and the old preset stay.
  if (hint != 0) {
    m_FirstFreeHint = hint;
    ident.clusterPreset = layout.clusterPreset;
  }
  plat::Trace("Format finished\r\n");
  return result;
}

int CSlotDevice::CopySourceToVolume(char drive, uint32_t volumeStart, const char* folder) {
  ReadWrite10SectorIo io(*this);
  std::string problem;
  int result = CopySourceTree(io, volumeStart, folder != nullptr ? folder : "", &problem);
  if (result != 0 && !problem.empty()) {
    SetError(msg::kCopySourceFailed,
             plat::Format("%c: %s %s.\r\n", drive, plat::LoadString(msg::kCopySourceFailed).c_str(),
                          problem.c_str()));
  }
  // The metadata is read back from the device after the copy, also after a failed one, so the hint
  // reflects what is on the volume now. If it can't be loaded the former hint stays; a full volume
  // sets it to 0.
  FatImage image;
  if (image.Load(io, volumeStart) == 0) m_FirstFreeHint = image.FindFree();
  return result;
}

uint32_t CSlotDevice::GetFirstFreeDataSector() {
  if (m_DataBuffer == nullptr) return 0;
  if (ReadWrite10(Letter(), 0, 36, m_DataBuffer, true) != 0) return 0;
  uint32_t start = 0;
  // The type text sits at offset 54 in a FAT12/16 boot sector and at 82 in a FAT32 one. Either
  // match means that the volume begins at sector 0, so start stays 0.
  if (std::memcmp(m_DataBuffer + 54, "FAT", 3) != 0 &&
      std::memcmp(m_DataBuffer + 82, "FAT", 3) != 0) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t* e = m_DataBuffer + 446 + 16 * i;
      // Otherwise sector 0 is read as an MBR: the first entry with a non-zero type byte supplies
      // the start, stored low byte first at offset 8. With no such entry, Load is tried at sector
      // 0.
      if (e[4] != 0) {
        start = e[8] | uint32_t{e[9]} << 8 | uint32_t{e[10]} << 16 | uint32_t{e[11]} << 24;
        break;
      }
    }
  }
  ReadWrite10SectorIo io(*this);
  FatImage image;
  if (image.Load(io, start) != 0) return 0;
  uint32_t cluster = image.FindFree();
  // Zero must be caught before ClusterLba, which subtracts 2 from the cluster number. With data at
  // sector 8192 and 8-sector clusters, cluster 5 gives 8216.
  return cluster == 0 ? 0 : image.ClusterLba(cluster);
}

}  // namespace trellon
