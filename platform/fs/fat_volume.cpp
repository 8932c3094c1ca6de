/*
 * Carries out file and folder operations on a mounted FAT volume. A public call takes the mutex,
 * lets Prepare mount or remount the device, and finds its target by walking folders from the root.
 * Pure lookups and reads go through cached folders and chains; calls that may write hold a
 * ChangeScope and work on their own FatDirectory. File data goes straight to the device, while
 * table and folder changes collect in memory until Finish writes them or, after a failure, drops
 * them. A FatFileRef remembers where its entry was and is looked up again by path when that no
 * longer holds.
 */
#include "platform/fs/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "platform/fs/byte_order.h"
#include "platform/fs/code_page_437.h"

namespace plat::fs {

namespace {

// Device transfers of whole sectors are split into pieces of at most this many.
constexpr uint32_t kMaxSectorsPerTransfer = 2048;
// Bounds of the read caches: folders held, and clusters of the chains held.
constexpr size_t kMaxCachedFolders = 256;
// About 4.19 million cluster numbers of four bytes, so the cached chains take about 16 MiB.
constexpr size_t kMaxCachedChainClusters = size_t{4} << 20;

// Labels are padded with blanks to 11 bytes; the padding goes, blanks inside the label stay.
std::u16string LabelText(const ShortName& raw) {
  std::u16string s;
  for (uint8_t b : raw) s.push_back(Cp437ToUnicode(b));
  while (!s.empty() && s.back() == u' ') s.pop_back();
  return s;
}

}  // namespace

// Does not touch the device. Mounting waits for the first call, and a null device shows up there
// as kNotReady.
FatVolume::FatVolume(std::shared_ptr<SectorDevice> device) : device_(std::move(device)) {}

// Held by every call that may write: the read caches go before and after it.
class FatVolume::ChangeScope {
 public:
  // Create it with the mutex held and after Prepare. The destructor runs after the return
  // expression, so the caches are also emptied once Finish is done, and on early error returns.
  explicit ChangeScope(FatVolume& v) : v_(v) { v_.DropCaches(); }
  ~ChangeScope() { v_.DropCaches(); }
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;

 private:
  FatVolume& v_;
};

// Invalidates the pointers that CachedDirectory and CachedChain have handed out. The table in fat_
// is not affected.
void FatVolume::DropCaches() {
  dirCache_.clear();
  chainCache_.clear();
  chainCacheClusters_ = 0;
}

// The pointer lasts until the cache is emptied, which a later miss may do. Copy what is needed
// from one folder before asking for another.
FsError FatVolume::CachedDirectory(uint32_t cluster, const FatDirectory*& out) {
  if (auto it = dirCache_.find(cluster); it != dirCache_.end()) {
    out = it->second.get();
    return FsError::kOk;
  }
  auto dir = std::make_unique<FatDirectory>(*device_, g_, *fat_);
  if (FsError e = dir->Load(cluster); e != FsError::kOk) return e;
  // A full cache is emptied as a whole, before the new folder goes in, so the folder just returned
  // is kept.
  if (dirCache_.size() >= kMaxCachedFolders) dirCache_.clear();
  out = dir.get();
  dirCache_.emplace(cluster, std::move(dir));
  return FsError::kOk;
}

// Keyed by the first cluster. A file without data has first cluster 0 and gets an empty chain. As
// with folders, the pointer is good until the cache is emptied.
FsError FatVolume::CachedChain(uint32_t first, const std::vector<uint32_t>*& out) {
  if (auto it = chainCache_.find(first); it != chainCache_.end()) {
    out = &it->second;
    return FsError::kOk;
  }
  std::vector<uint32_t> chain;
  if (FsError e = fat_->Chain(first, chain); e != FsError::kOk) return e;
  // The bound applies to all chains together. A single chain above it is still stored, after the
  // others have been dropped, because the caller needs a pointer into the cache.
  if (chainCacheClusters_ + chain.size() > kMaxCachedChainClusters) {
    chainCache_.clear();
    chainCacheClusters_ = 0;
  }
  chainCacheClusters_ += chain.size();
  out = &chainCache_.emplace(first, std::move(chain)).first->second;
  return FsError::kOk;
}

// Comes first in each public call, under the mutex; g_ and fat_ may be used once it has succeeded.
// It costs little while the change counter stands still and otherwise mounts from scratch.
FsError FatVolume::Prepare() {
  if (!device_) return FsError::kNotReady;
  // Taken before the volume is read, so that a change during mounting differs from the stored
  // value and causes a remount at the next call.
  uint64_t counter = device_->ChangeCounter();
  if (mounted_ && counter == counter_) return FsError::kOk;
  DropCaches();
  mounted_ = false;
  fat_.reset();
  FatGeometry g;
  if (FsError e = LocateVolume(*device_, g); e != FsError::kOk) return e;
  g_ = g;
  fat_ = std::make_unique<FatTable>(*device_, g_);
  counter_ = counter;
  // File references from the earlier mount no longer match and fall back to their path.
  ++generation_;
  mounted_ = true;
  if (g_.fsInfoSector != 0) {
    std::vector<uint8_t> s(g_.bytesPerSector);
    // The FSInfo sector counts if both signatures are there. An unreadable or foreign one does not
    // fail the mount, since all it gives is a starting point for the search.
    if (device_->ReadSectors(g_.volumeStart + g_.fsInfoSector, 1, s.data()) &&
        Le32(s.data()) == 0x41615252 && Le32(s.data() + 484) == 0x61417272) {
      uint32_t next = Le32(s.data() + 492);
      // The free count stored beside it is not taken over; CountFree scans the table instead. An
      // out-of-range value, such as 0xFFFFFFFF for unknown, leaves the hint at 2.
      if (g_.IsDataCluster(next)) fat_->SetHint(next);
    }
  }
  return FsError::kOk;
}

// Runs after the table has been flushed. A volume without this sector, or with wrong signatures in
// it, is left alone and counts as success. The sector is read first so that its other bytes are
// kept.
FsError FatVolume::WriteFsInfo() {
  if (g_.fsInfoSector == 0) return FsError::kOk;
  std::vector<uint8_t> s(g_.bytesPerSector);
  uint64_t lba = g_.volumeStart + g_.fsInfoSector;
  if (!device_->ReadSectors(lba, 1, s.data())) return FsError::kIoError;
  if (Le32(s.data()) != 0x41615252 || Le32(s.data() + 484) != 0x61417272) return FsError::kOk;
  uint32_t free = 0;
  if (FsError e = fat_->CountFree(free); e != FsError::kOk) return e;
  PutLe32(s.data() + 488, free);
  PutLe32(s.data() + 492, fat_->Hint());
  return device_->WriteSectors(lba, 1, s.data()) ? FsError::kOk : FsError::kIoError;
}

// Ends an operation that may have changed the table. On failure the cached table is replaced by an
// empty one, so the next access reads the old state from the device; file data already transferred
// is not taken back. Folder objects made with the former table must not be used afterwards.
FsError FatVolume::Finish(FsError result, FatDirectory* dir) {
  if (result != FsError::kOk) {
    // Nothing half done reaches the FAT: drop the changed sectors.
    DropCaches();
    if (mounted_) fat_ = std::make_unique<FatTable>(*device_, g_);
    return result;
  }
  // The table goes out before the folder, so when a file grows its clusters are chained on the
  // device before the entry refers to them.
  if (fat_->Dirty()) {
    FsError e = fat_->Flush();
    if (e == FsError::kOk) e = WriteFsInfo();
    if (e != FsError::kOk) {
      mounted_ = false;  // the device may hold a mix now: read it afresh
      return e;
    }
  }
  if (dir != nullptr) {
    if (FsError e = dir->Flush(); e != FsError::kOk) return e;
  }
  return FsError::kOk;
}

FsError FatVolume::Check() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Prepare();
}

FsError FatVolume::GetInfo(FatVolumeInfo& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  FatDirectory root(*device_, g_, *fat_);
  if (FsError e = root.Load(RootCluster()); e != FsError::kOk) return Finish(e, nullptr);
  // Filled as a local copy so that `out` stays as it was when a later step fails.
  FatVolumeInfo info;
  info.type = g_.type;
  // A label entry in the root folder wins over the one in the boot sector, which is used when the
  // root has none.
  if (root.HasLabel()) {
    info.label = LabelText(root.Label());
  } else if (g_.hasBootLabel) {
    info.label = LabelText(g_.bootLabel);
  }
  info.hasSerial = g_.hasSerial;
  info.serial = g_.serial;
  info.bytesPerSector = g_.bytesPerSector;
  info.sectorsPerCluster = g_.sectorsPerCluster;
  info.totalClusters = g_.clusterCount;
  // The first call after a mount reads the whole table; later ones use the count that Set
  // maintains, until the table is replaced.
  if (FsError e = fat_->CountFree(info.freeClusters); e != FsError::kOk) return Finish(e, nullptr);
  out = info;
  return FsError::kOk;
}

// Follows the first `depth` parts, starting at the root, and returns the folder's first cluster.
// Callers pass path.size() - 1 for the parent of the last part and path.size() for the folder
// itself; depth 0 gives the root.
FsError FatVolume::WalkFolder(const FatPath& folder, size_t depth, uint32_t& cluster) {
  cluster = RootCluster();
  for (size_t i = 0; i < depth; ++i) {
    const FatDirectory* dir = nullptr;
    if (FsError e = CachedDirectory(cluster, dir); e != FsError::kOk) return e;
    const DirEntryInfo* e = dir->Find(folder[i]);
    if (e == nullptr || !e->IsDirectory()) return FsError::kPathNotFound;
    if (!g_.IsDataCluster(e->firstCluster)) return FsError::kCorrupt;
    // Copied here because `dir` and `e` may not outlive the next CachedDirectory call.
    cluster = e->firstCluster;
  }
  return FsError::kOk;
}

// The path must not be empty, or size() - 1 would wrap around; callers check that first. The walk
// uses the cache, but the folder is loaded into the caller's own object, which may then be
// changed.
FsError FatVolume::LoadParent(const FatPath& path, FatDirectory& dir) {
  uint32_t cluster = 0;
  if (FsError e = WalkFolder(path, path.size() - 1, cluster); e != FsError::kOk) return e;
  return dir.Load(cluster);
}

FsError FatVolume::List(const FatPath& folder, std::vector<DirEntryInfo>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  uint32_t cluster = 0;
  if (FsError e = WalkFolder(folder, folder.size(), cluster); e != FsError::kOk) return e;
  const FatDirectory* dir = nullptr;
  if (FsError e = CachedDirectory(cluster, dir); e != FsError::kOk) return e;
  out = dir->Entries();
  return FsError::kOk;
}

FsError FatVolume::Stat(const FatPath& path, DirEntryInfo& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  // The root has no directory entry of its own, so one is made up for it.
  if (path.empty()) {
    out = DirEntryInfo();
    out.attributes = kAttrDirectory;
    out.firstCluster = RootCluster();
    return FsError::kOk;
  }
  uint32_t cluster = 0;
  if (FsError e = WalkFolder(path, path.size() - 1, cluster); e != FsError::kOk) return e;
  const FatDirectory* dir = nullptr;
  if (FsError e = CachedDirectory(cluster, dir); e != FsError::kOk) return e;
  const DirEntryInfo* e = dir->Find(path.back());
  if (e == nullptr) return FsError::kNotFound;
  out = *e;
  return FsError::kOk;
}

// Fills `ref` with all that finds the entry again: path, folder cluster, slot, short name and
// mount generation. `existed` tells an opened file from a newly created one.
FsError FatVolume::OpenFile(const FatPath& path, const FatOpenMode& mode, FatFileRef& ref,
                            bool& existed) {
  std::lock_guard<std::mutex> lock(mutex_);
  existed = false;
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  if (path.empty()) return FsError::kIsDirectory;
  if (!mode.create && !mode.truncate) {
    // Opening what exists changes nothing: look it up through the caches.
    uint32_t cluster = 0;
    if (FsError e = WalkFolder(path, path.size() - 1, cluster); e != FsError::kOk) return e;
    const FatDirectory* dir = nullptr;
    if (FsError e = CachedDirectory(cluster, dir); e != FsError::kOk) return e;
    const DirEntryInfo* found = dir->Find(path.back());
    if (found == nullptr) return FsError::kNotFound;
    if (found->IsDirectory()) return FsError::kIsDirectory;
    if (mode.exclusive) return FsError::kExists;
    if (mode.write && (found->attributes & kAttrReadOnly)) return FsError::kAccessDenied;
    existed = true;
    ref.path = path;
    ref.dirCluster = dir->FirstCluster();
    ref.slot = found->slot;
    ref.shortName = found->shortName;
    ref.generation = generation_;
    return FsError::kOk;
  }
  // From here on the call may write. Truncating without create also comes this way and still
  // reports kNotFound for a missing file.
  ChangeScope scope(*this);
  FatDirectory dir(*device_, g_, *fat_);
  if (FsError e = LoadParent(path, dir); e != FsError::kOk) return e;
  DirEntryInfo entry;
  if (const DirEntryInfo* found = dir.Find(path.back())) {
    if (found->IsDirectory()) return FsError::kIsDirectory;
    if (mode.exclusive) return FsError::kExists;
    if ((mode.write || mode.truncate) && (found->attributes & kAttrReadOnly)) {
      return FsError::kAccessDenied;
    }
    existed = true;
    entry = *found;
    // A file that is already empty keeps its time and attributes.
    if (mode.truncate && (entry.size != 0 || entry.firstCluster != 0)) {
      if (entry.firstCluster != 0) {
        if (FsError e = fat_->FreeChain(entry.firstCluster); e != FsError::kOk) {
          return Finish(e, nullptr);
        }
      }
      entry.firstCluster = 0;
      entry.size = 0;
      entry.written = StampNow();
      entry.attributes |= kAttrArchive;
      dir.Update(entry);
    }
  } else {
    if (!mode.create) return FsError::kNotFound;
    // Checked just before creating, so existing files can be opened whatever their names look
    // like.
    if (!IsValidLongName(path.back())) return FsError::kInvalidName;
    // A new file starts with size 0 and first cluster 0. SetLength gives it clusters when it first
    // grows.
    if (FsError e = dir.Add(path.back(), kAttrArchive, 0, 0, entry); e != FsError::kOk) {
      return Finish(e, nullptr);
    }
  }
  ref.path = path;
  ref.dirCluster = dir.FirstCluster();
  ref.slot = entry.slot;
  ref.shortName = entry.shortName;
  ref.generation = generation_;
  return Finish(FsError::kOk, &dir);
}

// Finds the entry again for a call that may write, leaving its folder loaded in `dir` for the
// later Update. The remembered slot is tried first, and a path lookup that succeeds refreshes
// `ref` for the next call.
FsError FatVolume::Resolve(FatFileRef& ref, FatDirectory& dir, DirEntryInfo& entry) {
  // The generation is tested first because a cluster number from an earlier mount means nothing on
  // this one.
  if (ref.generation == generation_ && dir.Load(ref.dirCluster) == FsError::kOk) {
    const DirEntryInfo* e = dir.AtSlot(ref.slot);
    // The slot may have been given to another file since, so the short name has to match as well.
    if (e != nullptr && e->shortName == ref.shortName && !e->IsDirectory()) {
      entry = *e;
      return FsError::kOk;
    }
  }
  // The volume was mounted anew or the entry moved: look the path up again.
  if (ref.path.empty()) return FsError::kNotFound;
  FsError e = LoadParent(ref.path, dir);
  // To the holder of an open file, a vanished folder means the same as a vanished file.
  if (e == FsError::kPathNotFound) return FsError::kNotFound;
  if (e != FsError::kOk) return e;
  const DirEntryInfo* found = dir.Find(ref.path.back());
  if (found == nullptr) return FsError::kNotFound;
  if (found->IsDirectory()) return FsError::kIsDirectory;
  entry = *found;
  ref.dirCluster = dir.FirstCluster();
  ref.slot = found->slot;
  ref.shortName = found->shortName;
  ref.generation = generation_;
  return FsError::kOk;
}

// Follows the same steps as Resolve but through the folder cache, so repeated reads of a file need
// not load its folder again. It hands out a copy of the entry and no folder, since the cached one
// must not be changed.
FsError FatVolume::ResolveForReading(FatFileRef& ref, DirEntryInfo& entry) {
  const FatDirectory* dir = nullptr;
  if (ref.generation == generation_ && CachedDirectory(ref.dirCluster, dir) == FsError::kOk) {
    const DirEntryInfo* e = dir->AtSlot(ref.slot);
    if (e != nullptr && e->shortName == ref.shortName && !e->IsDirectory()) {
      entry = *e;
      return FsError::kOk;
    }
  }
  // The volume was mounted anew or the entry moved: look the path up again.
  if (ref.path.empty()) return FsError::kNotFound;
  uint32_t cluster = 0;
  FsError e = WalkFolder(ref.path, ref.path.size() - 1, cluster);
  if (e == FsError::kPathNotFound) return FsError::kNotFound;
  if (e != FsError::kOk) return e;
  if (e = CachedDirectory(cluster, dir); e != FsError::kOk) return e;
  const DirEntryInfo* found = dir->Find(ref.path.back());
  if (found == nullptr) return FsError::kNotFound;
  if (found->IsDirectory()) return FsError::kIsDirectory;
  entry = *found;
  ref.dirCluster = dir->FirstCluster();
  ref.slot = found->slot;
  ref.shortName = found->shortName;
  ref.generation = generation_;
  return FsError::kOk;
}

// Moves bytes between memory and the place in the chain that `offset` falls in. The chain must
// cover the whole range; if it ends early the result is kCorrupt, with the part before that
// already moved.
FsError FatVolume::Transfer(const std::vector<uint32_t>& chain, uint64_t offset, uint8_t* data,
                            uint32_t length, bool write) {
  const uint32_t cb = g_.ClusterBytes();
  const uint32_t bps = g_.bytesPerSector;
  std::vector<uint8_t> tmp;
  while (length > 0) {
    uint64_t ci = offset / cb;
    uint32_t within = static_cast<uint32_t>(offset % cb);
    if (ci >= chain.size()) return FsError::kCorrupt;
    // A run of consecutive clusters is one stretch of sectors.
    uint64_t run = 1;
    // Example with 2048-byte clusters, chain 10, 11, 12, 20, offset 3000 and length 4000: ci is 1
    // and within is 952. Clusters 11 and 12 form a run of 4096 - 952 = 3144 bytes, and the other
    // 856 come from cluster 20 in the next round.
    while (ci + run < chain.size() && chain[ci + run] == chain[ci] + run &&
           run * cb - within < length) {
      ++run;
    }
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, run * cb - within));
    uint64_t lba = g_.ClusterLba(chain[ci]) + within / bps;
    // In that example the run starts one sector into cluster 11, at byte 440. So 72 bytes go
    // through the partial branch and the remaining 3072 move as six whole sectors.
    uint32_t so = within % bps;
    uint32_t left = n;
    uint8_t* p = data;
    while (left > 0) {
      // The device moves whole sectors, so a piece at either end goes through `tmp`. When writing,
      // the sector is read first so that the bytes around the piece are kept.
      if (so != 0 || left < bps) {
        uint32_t k = std::min(left, bps - so);
        tmp.resize(bps);
        if (!device_->ReadSectors(lba, 1, tmp.data())) return FsError::kIoError;
        if (write) {
          std::memcpy(tmp.data() + so, p, k);
          if (!device_->WriteSectors(lba, 1, tmp.data())) return FsError::kIoError;
        } else {
          std::memcpy(p, tmp.data() + so, k);
        }
        p += k;
        left -= k;
        so = 0;
        ++lba;
        continue;
      }
      // Whole sectors go directly to or from the caller's memory without a copy.
      uint32_t sectors = std::min(left / bps, kMaxSectorsPerTransfer);
      bool ok =
          write ? device_->WriteSectors(lba, sectors, p) : device_->ReadSectors(lba, sectors, p);
      if (!ok) return FsError::kIoError;
      p += size_t{sectors} * bps;
      left -= sectors * bps;
      lba += sectors;
    }
    data += n;
    offset += n;
    length -= n;
  }
  return FsError::kOk;
}

// Zeroes the file bytes from `from` up to but not including `to`, at most 64 KiB at a time. The
// chain must already reach `to`; an empty range does nothing.
FsError FatVolume::ZeroFill(const std::vector<uint32_t>& chain, uint64_t from, uint64_t to) {
  std::vector<uint8_t> zeros(65536, 0);
  while (from < to) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(to - from, zeros.size()));
    if (FsError e = Transfer(chain, from, zeros.data(), n, true); e != FsError::kOk) return e;
    from += n;
  }
  return FsError::kOk;
}

// Fits the chain to `size` and changes `chain`, the cached table and `entry` together; the caller
// still has to store the entry and call Finish. New clusters are not cleared here, so callers fill
// whatever they do not overwrite.
FsError FatVolume::SetLength(std::vector<uint32_t>& chain, DirEntryInfo& entry, uint64_t size) {
  // A directory entry stores the size in 32 bits, so a file ends at 4 GiB minus one byte.
  if (size > 0xFFFFFFFFull) return FsError::kDiskFull;
  const uint32_t cb = g_.ClusterBytes();
  // Rounds up to whole clusters: 5000 bytes with 2048-byte clusters need 7047 / 2048 = 3.
  uint64_t need = (size + cb - 1) / cb;
  if (need < chain.size()) {
    // An empty file owns no cluster, so the whole chain goes and the entry must stop pointing at
    // it.
    if (need == 0) {
      if (FsError e = fat_->FreeChain(entry.firstCluster); e != FsError::kOk) return e;
      entry.firstCluster = 0;
    } else if (FsError e = fat_->CutAfter(chain[need - 1]); e != FsError::kOk) {
      return e;
    }
    chain.resize(need);
  } else if (need > chain.size()) {
    std::vector<uint32_t> added;
    uint32_t count = static_cast<uint32_t>(need - chain.size());
    // An empty chain passes 0, which links the new clusters to nothing; the first of them then
    // becomes the start of the file.
    if (FsError e = fat_->Allocate(count, chain.empty() ? 0 : chain.back(), added);
        e != FsError::kOk) {
      return e;
    }
    if (chain.empty()) entry.firstCluster = added.front();
    chain.insert(chain.end(), added.begin(), added.end());
  }
  entry.size = static_cast<uint32_t>(size);
  return FsError::kOk;
}

// Cuts the request at the end of the file. Starting at or beyond the end succeeds with `done` at
// 0, which is how readers notice the end.
FsError FatVolume::Read(FatFileRef& ref, uint64_t offset, void* buffer, uint32_t length,
                        uint32_t& done) {
  std::lock_guard<std::mutex> lock(mutex_);
  done = 0;
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  DirEntryInfo entry;
  if (FsError e = ResolveForReading(ref, entry); e != FsError::kOk) return e;
  if (offset >= entry.size || length == 0) return FsError::kOk;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, entry.size - offset));
  const std::vector<uint32_t>* chain = nullptr;
  if (FsError e = CachedChain(entry.firstCluster, chain); e != FsError::kOk) return e;
  // A chain too short for the recorded size is rejected before any data moves. A longer one is
  // accepted.
  if (uint64_t{chain->size()} * g_.ClusterBytes() < entry.size) return FsError::kCorrupt;
  if (FsError e = Transfer(*chain, offset, static_cast<uint8_t*>(buffer), n, false);
      e != FsError::kOk) {
    return e;
  }
  // Set after the whole transfer, so a failed read reports 0 bytes even if part of the buffer was
  // filled.
  done = n;
  return FsError::kOk;
}

// The file grows first, then any gap is cleared, then the data is written, and the entry follows
// last. A failure on the way ends in Finish, which drops the cached table changes, and the entry
// keeps its old size on the device.
FsError FatVolume::Write(FatFileRef& ref, uint64_t offset, const void* buffer, uint32_t length,
                         uint32_t& done) {
  std::lock_guard<std::mutex> lock(mutex_);
  done = 0;
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  ChangeScope scope(*this);
  FatDirectory dir(*device_, g_, *fat_);
  DirEntryInfo entry;
  if (FsError e = Resolve(ref, dir, entry); e != FsError::kOk) return e;
  // Writing nothing still reports a missing file but alters neither size nor time.
  if (length == 0) return FsError::kOk;
  uint64_t end = offset + length;
  if (end > 0xFFFFFFFFull) return FsError::kDiskFull;
  std::vector<uint32_t> chain;
  if (FsError e = fat_->Chain(entry.firstCluster, chain); e != FsError::kOk) return e;
  if (uint64_t{chain.size()} * g_.ClusterBytes() < entry.size) return FsError::kCorrupt;
  uint64_t oldSize = entry.size;
  if (end > oldSize) {
    if (FsError e = SetLength(chain, entry, end); e != FsError::kOk) return Finish(e, nullptr);
    // Writing at 500 into a file of 100 bytes must make bytes 100 to 499 read as zero. Without
    // this the former contents of the clusters would show through.
    if (offset > oldSize) {
      if (FsError e = ZeroFill(chain, oldSize, offset); e != FsError::kOk)
        return Finish(e, nullptr);
    }
  }
  // The data goes to the device as given; the buffer is only read.
  auto* data = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer));
  if (FsError e = Transfer(chain, offset, data, length, true); e != FsError::kOk) {
    return Finish(e, nullptr);
  }
  entry.written = StampNow();
  entry.accessDate = entry.written.date;
  entry.attributes |= kAttrArchive;
  // Needed even when the size stays the same, because the time and the archive attribute have
  // changed.
  dir.Update(entry);
  done = length;
  return Finish(FsError::kOk, &dir);
}

FsError FatVolume::Size(FatFileRef& ref, uint64_t& size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  DirEntryInfo entry;
  if (FsError e = ResolveForReading(ref, entry); e != FsError::kOk) return e;
  size = entry.size;
  return FsError::kOk;
}

// Growing makes the added bytes read as zero; shrinking just cuts the chain. Asking for the
// present size leaves the file and its time alone.
FsError FatVolume::Resize(FatFileRef& ref, uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  ChangeScope scope(*this);
  FatDirectory dir(*device_, g_, *fat_);
  DirEntryInfo entry;
  if (FsError e = Resolve(ref, dir, entry); e != FsError::kOk) return e;
  if (size == entry.size) return FsError::kOk;
  std::vector<uint32_t> chain;
  if (FsError e = fat_->Chain(entry.firstCluster, chain); e != FsError::kOk) return e;
  if (uint64_t{chain.size()} * g_.ClusterBytes() < entry.size) return FsError::kCorrupt;
  uint64_t oldSize = entry.size;
  if (FsError e = SetLength(chain, entry, size); e != FsError::kOk) return Finish(e, nullptr);
  if (size > oldSize) {
    if (FsError e = ZeroFill(chain, oldSize, size); e != FsError::kOk) return Finish(e, nullptr);
  }
  entry.written = StampNow();
  entry.attributes |= kAttrArchive;
  dir.Update(entry);
  return Finish(FsError::kOk, &dir);
}

FsError FatVolume::DeleteFile(const FatPath& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  ChangeScope scope(*this);
  if (path.empty()) return FsError::kAccessDenied;
  FatDirectory dir(*device_, g_, *fat_);
  if (FsError e = LoadParent(path, dir); e != FsError::kOk) return e;
  const DirEntryInfo* found = dir.Find(path.back());
  if (found == nullptr) return FsError::kNotFound;
  if (found->IsDirectory() || (found->attributes & kAttrReadOnly)) return FsError::kAccessDenied;
  // Copied because `found` points into `dir`, which Remove changes.
  DirEntryInfo entry = *found;
  if (entry.firstCluster != 0) {
    if (FsError e = fat_->FreeChain(entry.firstCluster); e != FsError::kOk)
      return Finish(e, nullptr);
  }
  dir.Remove(entry);
  return Finish(FsError::kOk, &dir);
}

// Builds the new folder completely before its parent mentions it: take a cluster, clear it, write
// the dot entries, then add the name. Finish then stores the table and the parent.
FsError FatVolume::CreateDirectory(const FatPath& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  ChangeScope scope(*this);
  if (path.empty()) return FsError::kExists;
  FatDirectory parent(*device_, g_, *fat_);
  if (FsError e = LoadParent(path, parent); e != FsError::kOk) return e;
  if (parent.Find(path.back()) != nullptr) return FsError::kExists;
  if (!IsValidLongName(path.back())) return FsError::kInvalidName;
  std::vector<uint32_t> cluster;
  if (FsError e = fat_->Allocate(1, 0, cluster); e != FsError::kOk) return Finish(e, nullptr);
  // A zero byte at the start of an entry ends a folder. Old data left in the cluster would be
  // taken for entries.
  if (FsError e = ZeroFill(cluster, 0, g_.ClusterBytes()); e != FsError::kOk) {
    return Finish(e, nullptr);
  }
  FatDirectory child(*device_, g_, *fat_);
  if (FsError e = child.Load(cluster[0]); e != FsError::kOk) return Finish(e, nullptr);
  // The FAT format stores 0 in ".." when the parent is the root, even on FAT32, where the root has
  // a cluster number of its own.
  uint32_t parentCluster = parent.FirstCluster() == RootCluster() ? 0 : parent.FirstCluster();
  child.WriteDotEntries(cluster[0], parentCluster, StampNow());
  // Written ahead of the parent, so the parent's entry does not reach the device before the folder
  // it points to has its contents.
  if (FsError e = child.Flush(); e != FsError::kOk) return Finish(e, nullptr);
  DirEntryInfo entry;
  if (FsError e = parent.Add(path.back(), kAttrDirectory, cluster[0], 0, entry);
      e != FsError::kOk) {
    return Finish(e, nullptr);
  }
  return Finish(FsError::kOk, &parent);
}

// Removes an empty folder. Reading its contents comes before any change, so the refusals above
// FreeChain can return directly without Finish.
FsError FatVolume::RemoveDirectory(const FatPath& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FsError e = Prepare(); e != FsError::kOk) return e;
  ChangeScope scope(*this);
  if (path.empty()) return FsError::kAccessDenied;
  FatDirectory parent(*device_, g_, *fat_);
  if (FsError e = LoadParent(path, parent); e != FsError::kOk) return e;
  const DirEntryInfo* found = parent.Find(path.back());
  if (found == nullptr) return FsError::kNotFound;
  if (!found->IsDirectory()) return FsError::kNotDirectory;
  DirEntryInfo entry = *found;
  if (!g_.IsDataCluster(entry.firstCluster)) return FsError::kCorrupt;
  FatDirectory child(*device_, g_, *fat_);
  if (FsError e = child.Load(entry.firstCluster); e != FsError::kOk) return e;
  // The "." and ".." entries do not count as contents.
  for (const DirEntryInfo& e : child.Entries()) {
    if (!e.IsDotEntry()) return FsError::kNotEmpty;
  }
  if (FsError e = fat_->FreeChain(entry.firstCluster); e != FsError::kOk) return Finish(e, nullptr);
  parent.Remove(entry);
  return Finish(FsError::kOk, &parent);
}

}  // namespace plat::fs
