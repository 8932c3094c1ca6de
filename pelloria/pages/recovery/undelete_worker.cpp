#include "pelloria/pages/recovery/undelete_worker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "pelloria/device/sector_io.h"
#include "pelloria/pages/recovery/fat_geometry.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/fs/byte_order.h"

namespace pelloria {
namespace {

using plat::fs::Le16;
using plat::fs::Le32;

constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kDeletedMark = 0xE5;

// A folder name for the listed path: the eight name characters without
// trailing blanks, control characters shown as '_'.
std::string folderName(const uint8_t* entry) {
  std::string n(reinterpret_cast<const char*>(entry), 8);
  n = n.substr(0, n.find('\0'));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  for (char& c : n) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return n;
}

enum class Fault { kNone, kNoVolume, kUnreadable };

// Reads sector 0 and checks it; `fault` says why when there is nothing.
std::optional<FatGeometry> readGeometry(const CardDevice& card, Fault* fault) {
  uint8_t boot[512];
  if (ReadSectors(card.volume, 0, 1, 512, boot) != 1) {
    *fault = Fault::kUnreadable;
    return std::nullopt;
  }
  auto g = ParseFatBootSector(boot, card.sectorCount);
  *fault = g ? Fault::kNone : Fault::kNoVolume;
  return g;
}

class UndeleteScan {
 public:
  UndeleteScan(ToolContext& context, const FatGeometry& g)
      : ctx_(context), card_(*context.device), g_(g) {}

  // False when the FAT itself cannot be read.
  bool LoadFat() {
    uint32_t bytes = FatBytesNeeded(g_);
    uint32_t sectors = (bytes + 511) / 512;
    if (sectors > g_.sectorsPerFat) sectors = g_.sectorsPerFat;
    std::vector<uint8_t> fat(size_t{sectors} * 512);
    for (uint32_t s = 0; s < sectors; s += 64) {
      uint32_t n = std::min<uint32_t>(64, sectors - s);
      if (ReadSectors(card_.volume, g_.reservedSectors + s, n, 512, fat.data() + size_t{s} * 512) !=
          1) {
        if (IsMediumGone(plat::GetLastError())) gone_ = true;
        return false;
      }
    }
    fat_.emplace(g_, std::move(fat));
    seen_.assign(size_t{g_.maxCluster} + 1, false);
    return true;
  }

  void WalkRoot() {
    uint32_t count = 0;
    for (uint32_t s = 0; s < g_.rootSectors && !gone_; ++s) {
      if (!WalkSector(g_.rootStart + s, g_.rootEntries, &count, {}, 0, false)) return;
    }
  }

  bool damaged() const { return damaged_; }
  bool gone() const { return gone_; }

 private:
  // Walks the folder that starts at `cluster` along its chain in the FAT.
  // A deleted folder's chain is free, so its first cluster is all there is
  // of it; that cluster may since belong to something else, which is no
  // damage of the volume. The same holds for every folder found inside a
  // deleted one: `deleted` is set for the whole deleted subtree.
  void WalkFolder(uint32_t cluster, bool deleted, const std::string& path, int depth) {
    if (!g_.IsDataCluster(cluster) || depth > kMaxFolderDepth || seen_[cluster]) {
      if (!deleted) damaged_ = true;
      return;
    }
    uint32_t count = 0;
    while (!gone_) {
      seen_[cluster] = true;
      uint32_t first = g_.ClusterSector(cluster);
      for (uint32_t s = 0; s < g_.sectorsPerCluster; ++s) {
        if (!WalkSector(first + s, kFolderEntryLimit, &count, path, depth, deleted)) return;
      }
      if (deleted) return;
      uint32_t next = fat_->Entry(cluster);
      if (fat_->IsEndOfChain(next)) return;
      // A free or bad cluster, one past the volume, or one walked before
      // (a chain in a circle) ends a chain that has not ended.
      if (!g_.IsDataCluster(next) || seen_[next]) {
        damaged_ = true;
        return;
      }
      cluster = next;
    }
  }

  // Walks the 16 entries of one folder sector; false when the walk of that
  // folder ends here. `inDeleted`: the sector belongs to a deleted folder.
  bool WalkSector(uint32_t sector, uint32_t limit, uint32_t* count, const std::string& path,
                  int depth, bool inDeleted) {
    uint8_t data[512];
    if (ReadSectors(card_.volume, sector, 1, 512, data) != 1) {
      // The walk of this folder ends; what it held is not all listed.
      (IsMediumGone(plat::GetLastError()) ? gone_ : damaged_) = true;
      return false;
    }
    for (uint32_t e = 0; e < 16; ++e) {
      uint8_t* entry = data + e * 32;
      if (entry[0] == 0) return false;
      uint8_t attr = entry[11];
      if ((attr & kAttrArchive) && entry[0] == kDeletedMark) {
        entry[0] = '_';
        RecoveredFile f;
        std::snprintf(f.name, sizeof f.name, "%s", DirectoryEntryName(entry).c_str());
        f.deleted = 1;
        f.firstCluster = Le16(entry + 26);
        uint32_t size = Le32(entry + 28);
        f.length = static_cast<int32_t>(size);
        f.startSector = sector;
        f.entryIndex = e;
        ctx_.task->recoveryList->AddFoundFile(path + f.name, f);
        if (++*count >= limit) return false;
      } else if ((attr & kAttrDirectory) && !(attr & kAttrArchive)) {
        if (entry[0] != '.') {
          WalkFolder(Le16(entry + 26), inDeleted || entry[0] == kDeletedMark,
                     path + folderName(entry) + "\\", depth + 1);
        }
        if (gone_) return false;
        if (++*count >= limit) return false;
      }
    }
    return true;
  }

  ToolContext& ctx_;
  CardDevice& card_;
  FatGeometry g_;
  std::optional<FatTable> fat_;
  std::vector<bool> seen_;  // folder clusters walked so far
  bool damaged_ = false;
  bool gone_ = false;
};

}  // namespace

std::string DirectoryEntryName(const uint8_t* entry) {
  return plat::Format("%.8s.%.3s", reinterpret_cast<const char*>(entry),
                      reinterpret_cast<const char*>(entry + 8));
}

void UndeleteScanThreadProc(ToolContext& context) {
  TaskStatus& task = *context.task;
  task.SetProgressState(kRunning);
  Fault fault;
  auto g = readGeometry(*context.device, &fault);
  if (!g)
    return FailRecovery(context, fault == Fault::kUnreadable ? kIdsReadError : kIdsNoFatVolume);
  UndeleteScan scan(context, *g);
  if (!scan.LoadFat()) return FailRecovery(context, scan.gone() ? kIdsReadError : kIdsFatDamaged);
  scan.WalkRoot();
  if (scan.gone()) return FailRecovery(context, kIdsReadError);
  if (scan.damaged()) return FailRecovery(context, kIdsFatDamaged);
  FinishRecovery(context);
}

void RecoverUndeletedThreadProc(ToolContext& context, RecoveryFolderChooser& folders) {
  TaskStatus& task = *context.task;
  CardDevice& card = *context.device;
  std::vector<RecoveredFile> ticked;
  for (const RecoveredFile& f : task.recoveryList->ListedFiles()) {
    if (f.ticked && f.deleted) ticked.push_back(f);
  }
  if (ticked.empty()) return FailRecovery(context, kIdsNoFilesSelected);
  Fault fault;
  auto g = readGeometry(card, &fault);
  if (!g)
    return FailRecovery(context, fault == Fault::kUnreadable ? kIdsReadError : kIdsNoFatVolume);
  std::vector<CopyItem> items;
  for (const RecoveredFile& f : ticked) {
    CopyItem item{f, 0};
    if (f.length < 0) return FailRecovery(context, kIdsFatDamaged);
    if (f.length > 0) {
      // The file's run of sectors must start on a cluster and end on the card.
      uint64_t sectors = (uint64_t(f.length) + 511) / 512;
      if (!g->IsDataCluster(f.firstCluster)) return FailRecovery(context, kIdsFatDamaged);
      item.firstSector = g->ClusterSector(f.firstCluster);
      if (item.firstSector + sectors > card.sectorCount) {
        return FailRecovery(context, kIdsFatDamaged);
      }
    }
    items.push_back(item);
  }
  std::string folder;
  if (!folders.ChooseFolder(&folder)) {
    task.SetState(kStopRequested);
    return SendRecoveryReport(context, kRecoveryLastReport);
  }
  if (FolderIsOnCard(card, folder)) return FailRecovery(context, kIdsTargetOnCard);
  CopyRecoveredFiles(context, items, folder);
}

}  // namespace pelloria
