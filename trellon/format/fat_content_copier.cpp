/*
 * Walks a host folder tree depth first and rebuilds it on a FAT volume through sector writes.
 * CopySourceTree loads the FATs, starts the walk at the root and flushes the image at the end. In
 * between, file data and folder clusters go out at once, while FAT changes and the FAT12/16 root
 * region stay in memory. A file's data is written before its directory entry is appended, so a
 * file that fails halfway gets no entry. Clusters being filled hold the temporary value 1 in the
 * FAT until they are linked or ended.
 */
#include "trellon/format/fat_content_copier.h"

#include <cstring>
#include <memory>
#include <set>

#include "platform/base/clock.h"
#include "platform/base/trace.h"
#include "platform/fs/code_page_437.h"
#include "platform/fs/fat_short_name.h"
#include "platform/fs/file_handle.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/find_file.h"
#include "platform/fs/unicode_text.h"
#include "trellon/format/path_join.h"

namespace trellon {
namespace {

constexpr uint32_t kRunSectors = 128;
constexpr int kMaxDepth = 64;
constexpr int kReadRetries = 10;
constexpr uint32_t kReadRetryMs = 20;
// Adds up to 0x37. Bit 0x08 stays out, so a copied entry can never pass for a volume label or,
// with 0x0F, for a long-name part.
constexpr uint8_t kEntryAttributeMask = 0x10 | 0x02 | 0x01 | 0x04 | 0x20;
// Write time and date of the dot entries: 11:04:46 on 1994-01-26.
constexpr uint16_t kDotTime = 0x5897;
constexpr uint16_t kDotDate = 0x1C3A;

// Stores byte by byte, low byte first, as FAT needs on any host and at any alignment; bits above
// the 16th are dropped.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::u16string NameOf(const plat::FindDataW& find) {
  std::u16string name;
  // The bound of 260 also ends a name that fills the whole array without a terminator.
  for (size_t i = 0; i < 260 && find.cFileName[i] != 0; ++i) name.push_back(find.cFileName[i]);
  return name;
}

// A FILETIME as the local date and time fields of a directory entry.
void StampOf(const plat::FileTime& ft, uint16_t* date, uint16_t* time) {
  uint64_t value = uint64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime;
  // FILETIME counts 100 ns ticks from 1601; this is 1970 on that scale. Dividing the difference by
  // 10000 gives milliseconds. A zero or earlier stamp takes the branch below, so the unsigned
  // subtraction cannot wrap.
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  if (value <= kUnixEpoch) {
    *date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
    *time = 0;
    return;
  }
  int64_t ms = static_cast<int64_t>((value - kUnixEpoch) / 10000);
  plat::LocalTime t = plat::ToLocalTime(ms);
  if (t.year < 1980) {
    *date = (1 << 5) | 1;
    *time = 0;
    return;
  }
  // The year field has seven bits counted from 1980, so 127, the year 2107, is its largest value.
  // One year more would spill out of the 16-bit date.
  if (t.year > 2107) t.year = 2107;
  *date = static_cast<uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  *time = static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
}

// Builds one 32-byte entry. With a null `find` the time fields stay zero, and PutDotEntries then
// fills in the write stamp itself.
DirEntryBytes ShortEntry(const plat::fs::ShortName& name, uint8_t attributes, uint32_t firstCluster,
                         uint32_t size, const plat::FindDataW* find, bool fat32) {
  DirEntryBytes e{};
  std::memcpy(e.data(), name.data(), 11);
  // A first byte of 0xE5 marks a deleted slot, so a name that really starts with it is stored as
  // 0x05. FatDirectoryWriter::Index turns it back.
  if (e[0] == 0xE5) e[0] = 0x05;
  e[11] = attributes;
  if (find != nullptr) {
    uint16_t d, t;
    StampOf(find->ftCreationTime, &d, &t);
    Put16(&e[14], t);
    Put16(&e[16], d);
    StampOf(find->ftLastAccessTime, &d, &t);
    Put16(&e[18], d);
    StampOf(find->ftLastWriteTime, &d, &t);
    Put16(&e[22], t);
    Put16(&e[24], d);
  }
  // Only FAT32 keeps the upper half of the cluster number here; for FAT12/16 the field stays zero.
  if (fat32) Put16(&e[20], firstCluster >> 16);
  Put16(&e[26], firstCluster & 0xFFFF);
  Put32(&e[28], size);
  return e;
}

// Fills the first two slots of a new folder. `cluster` must have room for 64 bytes, and its
// remaining slots must already be zero to mark the end of the directory.
void PutDotEntries(uint8_t* cluster, uint32_t self, uint32_t parent, bool fat32) {
  plat::fs::ShortName dot, dotdot;
  dot.fill(' ');
  dotdot.fill(' ');
  dot[0] = '.';
  dotdot[0] = '.';
  dotdot[1] = '.';
  DirEntryBytes a = ShortEntry(dot, 0x10, self, 0, nullptr, fat32);
  DirEntryBytes b = ShortEntry(dotdot, 0x10, parent, 0, nullptr, fat32);
  for (DirEntryBytes* e : {&a, &b}) {
    Put16(&(*e)[22], kDotTime);
    Put16(&(*e)[24], kDotDate);
  }
  std::memcpy(cluster, a.data(), 32);
  std::memcpy(cluster + 32, b.data(), 32);
}

}  // namespace

// Keeps references, so `io` and `image` must outlive the copier. The run buffer is allocated once
// and reused for each file.
FatContentCopier::FatContentCopier(SectorIo& io, FatImage& image)
    : io_(io), image_(image), run_(kRunSectors * kSectorBytes, 0) {}

int FatContentCopier::CopyFolder(const std::u16string& source, uint32_t dirCluster) {
  return CopyEntries(source, dirCluster, 0);
}

int FatContentCopier::CopyEntries(const std::u16string& source, uint32_t dirCluster, int depth) {
  // The top folder has depth 0, so depth 64 is still copied and 65 is refused. This bounds the
  // recursion, in which each level holds a find handle and a loaded directory open.
  if (depth > kMaxDepth) return kMsgCopySourceFailed;
  std::u16string pattern = JoinPath(source, u"*.*");
  plat::FindDataW find;
  plat::FindHandle h = plat::FindFirstFileW(pattern.c_str(), &find);
  if (h == plat::kInvalidFindHandle) {
    // An empty folder lists nothing; a missing one cannot be listed.
    uint32_t attributes = plat::GetFileAttributesW(source.c_str());
    if (attributes != plat::kInvalidFileAttributes && (attributes & 0x10) != 0) return 0;
    return kCopyFolderUnreadable;
  }
  FatDirectoryWriter dir(io_, image_, dirCluster);
  int result = dir.Load();
  if (result != 0) result = kMsgCopySourceFailed;
  // FAT names match without regard to case, and lose a trailing dot or
  // blank: such a source name would overwrite or hide another file.
  std::set<std::u16string> seen;
  while (result == 0) {
    std::u16string name = NameOf(find);
    if (name != u"." && name != u"..") {
      std::u16string child = JoinPath(source, name);
      std::u16string folded;
      // Folding makes "Readme.txt" and "README.TXT" the same key. The set covers one source folder
      // in one call, so a name from an earlier tree is not a clash here but a replacement.
      for (char16_t c : name) folded.push_back(plat::fs::UpperCase(c));
      if (!name.empty() && (name.back() == u'.' || name.back() == u' ')) {
        problem_ =
            std::string("\"")
                .append(plat::fs::Utf16ToUtf8(child))
                .append("\": a name ending in a dot or a blank cannot stand on a FAT volume");
        result = kMsgCopySourceFailed;
        break;
      }
      if (!seen.insert(folded).second) {
        problem_ = std::string("\"")
                       .append(plat::fs::Utf16ToUtf8(child))
                       .append(
                           "\": another name of its folder differs from it only in case, and a FAT "
                           "volume cannot hold both");
        result = kMsgCopySourceFailed;
        break;
      }
      if (find.dwFileAttributes & plat::kFileAttributeDirectory) {
        uint32_t folderCluster = 0;
        result = CreateFolderEntry(name, find, dir, dirCluster, &folderCluster);
        // The recursion loads its own writer for the child's clusters, so the slots cached in
        // `dir` stay valid for the names that follow.
        if (result == 0) result = CopyEntries(child, folderCluster, depth + 1);
      } else {
        result = CopyFileToClusters(child, find, dir);
      }
    }
    if (result != 0 || !plat::FindNextFileW(h, &find)) break;
  }
  plat::FindClose(h);
  return result;
}

bool FatContentCopier::PlanEntries(const std::u16string& longName, const plat::FindDataW& find,
                                   FatDirectoryWriter& dir, uint32_t firstCluster, uint32_t size,
                                   std::vector<DirEntryBytes>* entries) {
  if (!plat::fs::IsValidLongName(longName)) return false;
  plat::fs::NamePlan plan = plat::fs::PlanName(longName);
  plat::fs::ShortName shortName = plan.shortName;
  // Lower-case and other names that 8.3 cannot hold as they are keep their
  // long name; the 8.3 name is unique in its directory.
  bool lfn = plan.needsLfn || plan.needsTail || plan.caseFlags != 0;
  // A numeric tail changes the visible name, so the long-name entries become necessary even if the
  // name alone would have fitted 8.3.
  if (plan.needsTail || dir.HasShortName(shortName)) {
    if (!dir.FreeNumericTail(plan.shortName, &shortName)) return false;
    lfn = true;
  }
  entries->clear();
  if (lfn) {
    uint8_t checksum = plat::fs::LfnChecksum(shortName);
    // Rounds up to 13 characters per entry: 13 characters give 25 / 13 = 1 entry, 27 give 39 / 13
    // = 3.
    size_t count = (longName.size() + 12) / 13;
    static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // The last part is stored first and carries 0x40, so 27 characters start with 0x43, then 2,
    // then 1. The 8.3 entry must follow directly, and the checksum ties the parts to it.
    for (size_t seq = count; seq >= 1; --seq) {
      DirEntryBytes e{};
      e[0] = static_cast<uint8_t>(seq | (seq == count ? 0x40 : 0));
      e[11] = 0x0F;
      e[13] = checksum;
      for (int k = 0; k < 13; ++k) {
        size_t at = (seq - 1) * 13 + k;
        // A name that ends inside a part gets one zero and then 0xFFFF as filler. With 27
        // characters the third part holds one character, the zero and eleven fillers; with 26 the
        // second part is full and has no zero.
        uint16_t ch = at < longName.size() ? longName[at] : at == longName.size() ? 0 : 0xFFFF;
        Put16(&e[kOffsets[k]], ch);
      }
      entries->push_back(e);
    }
  }
  uint8_t attributes = static_cast<uint8_t>(find.dwFileAttributes & kEntryAttributeMask);
  entries->push_back(
      ShortEntry(shortName, attributes, firstCluster, size, &find, image_.fatBits() == 32));
  return true;
}

// Gives the cluster of the folder `name` in `parent`, creating it if needed. A new folder's
// cluster is written with its dot entries before the parent's entry points at it.
int FatContentCopier::CreateFolderEntry(const std::u16string& name, const plat::FindDataW& find,
                                        FatDirectoryWriter& parent, uint32_t parentCluster,
                                        uint32_t* folderCluster) {
  plat::fs::NamePlan plan = plat::fs::PlanName(name);
  FatDirectoryWriter::Found existing = parent.Find(name, plan.shortName);
  if (existing.index >= 0) {
    // A folder of the same name is reused and filled; a file of that name
    // cannot become a folder.
    if ((existing.attributes & 0x10) == 0 || !image_.IsDataCluster(existing.firstCluster)) {
      return kMsgCopySourceFailed;
    }
    *folderCluster = existing.firstCluster;
    return 0;
  }
  uint32_t cluster = image_.FindFree();
  if (cluster == 0) return kMsgCopySourceFailed;
  // Has to come before Append, which may grow the parent through FindFree and must not be handed
  // this same cluster.
  image_.Set(cluster, image_.EndOfChain());
  // ".." of a folder in the root names cluster 0, on FAT32 as well.
  uint32_t dotdot = parentCluster == image_.rootCluster() ? 0 : parentCluster;
  std::vector<uint8_t> fresh(image_.clusterBytes(), 0);
  PutDotEntries(fresh.data(), cluster, dotdot, image_.fatBits() == 32);
  int status = io_.Write(image_.ClusterLba(cluster), image_.sectorsPerCluster(), fresh.data());
  std::vector<DirEntryBytes> entries;
  if (status == 0) {
    if (!PlanEntries(name, find, parent, cluster, 0, &entries)) status = kMsgCopySourceFailed;
  }
  if (status == 0) {
    // CopyEntries treats the new cluster as a directory, so the 8.3 entry, which is last in the
    // list, must carry the directory bit.
    entries.back()[11] = static_cast<uint8_t>(entries.back()[11] | 0x10);
    status = parent.Append(entries);
  }
  if (status != 0) {
    // Gives the cluster back, since no entry of the parent leads to it.
    image_.Set(cluster, 0);
    return kMsgCopySourceFailed;
  }
  *folderCluster = cluster;
  return 0;
}

// Copies `size` bytes into newly taken clusters. `firstCluster` is set as soon as one is taken, so
// that after a failure the caller can free what was used; it stays 0 for an empty file.
int FatContentCopier::WriteFileData(const std::u16string& path, uint64_t size,
                                    uint32_t* firstCluster) {
  *firstCluster = 0;
  auto file = plat::FileHandle::CreateW(path.c_str(), plat::kGenericRead,
                                        plat::kFileShareRead | plat::kFileShareWrite,
                                        plat::kOpenExisting, 0);
  if (!file) return kMsgCopySourceFailed;
  // Comes after the open, so an empty file that cannot be opened still counts as a failure.
  if (size == 0) return 0;
  const uint32_t spc = image_.sectorsPerCluster();
  const uint32_t clusterBytes = image_.clusterBytes();
  uint64_t clusters = (size + clusterBytes - 1) / clusterBytes;
  uint32_t first = image_.FindFree();
  if (first == 0) return kMsgCopySourceFailed;
  // 1 is no valid link, as data clusters start at 2, but it is not 0 either, so the cluster no
  // longer looks free.
  image_.Set(first, 1);
  *firstCluster = first;
  uint32_t cur = first;
  uint32_t runLba = image_.ClusterLba(first);
  uint32_t runSectors = 0;
  uint64_t position = 0;
  for (uint64_t i = 0; i < clusters; ++i) {
    uint32_t lba = image_.ClusterLba(cur);
    // Neighbouring clusters are gathered into one write. With 8 sectors per cluster, 16 clusters
    // fill the run; the 17th, or one that does not follow on disk, first sends out what is
    // buffered.
    if (runSectors + spc > kRunSectors || lba != runLba + runSectors) {
      if (runSectors != 0) {
        if (io_.Write(runLba, runSectors, run_.data()) != 0) return kMsgCopySourceFailed;
      }
      runLba = lba;
      runSectors = 0;
    }
    uint32_t want =
        size - position < clusterBytes ? static_cast<uint32_t>(size - position) : clusterBytes;
    uint8_t* at = run_.data() + runSectors * kSectorBytes;
    uint32_t got = 0;
    // One try and up to ten repeats, 20 ms apart. A short read counts as failed too, so a file
    // that shrank after it was listed ends in 271.
    for (int attempt = 0; attempt <= kReadRetries; ++attempt) {
      if (attempt > 0) {
        plat::Sleep(kReadRetryMs);
        int64_t ignored = 0;
        // A failed or short read may have moved the file pointer, so each repeat goes back to the
        // start of this cluster's data.
        file->SetFilePointerEx(static_cast<int64_t>(position), &ignored, plat::kFileBegin);
      }
      got = 0;
      if (file->ReadFile(at, want, &got) && got == want) break;
    }
    if (got != want) return kMsgReadSourceFailed;
    position += want;
    uint32_t sectors = (want + kSectorBytes - 1) / kSectorBytes;
    // Clears the rest of the last sector, because the buffer still holds older data. With 512-byte
    // sectors, 1000 bytes take two sectors and 24 bytes are zeroed.
    std::memset(at + want, 0, sectors * kSectorBytes - want);
    runSectors += sectors;
    if (i + 1 < clusters) {
      uint32_t next = image_.FindFree();
      if (next == 0) return kMsgCopySourceFailed;
      // The next cluster is linked and marked as taken at once, so the next FindFree passes over
      // it.
      image_.Set(cur, next);
      image_.Set(next, 1);
      cur = next;
    } else {
      image_.Set(cur, image_.EndOfChain());
    }
  }
  if (runSectors != 0 && io_.Write(runLba, runSectors, run_.data()) != 0) {
    return kMsgCopySourceFailed;
  }
  return 0;
}

int FatContentCopier::CopyFileToClusters(const std::u16string& path, const plat::FindDataW& find,
                                         FatDirectoryWriter& dir) {
  std::u16string name = NameOf(find);
  uint64_t size = uint64_t{find.nFileSizeHigh} << 32 | find.nFileSizeLow;
  // The size field of an entry has 32 bits, so 4 GiB minus one byte is the largest file.
  if (size > 0xFFFFFFFFull) return kMsgCopySourceFailed;
  plat::fs::NamePlan plan = plat::fs::PlanName(name);
  FatDirectoryWriter::Found existing = dir.Find(name, plan.shortName);
  if (existing.index >= 0) {
    // The same name again (a second source tree): the new file replaces it.
    if (existing.attributes & 0x10) return kMsgCopySourceFailed;
    if (dir.Remove(existing.index) != 0) return kMsgCopySourceFailed;
    // Freed before the new data is placed, so the replacement can use the space of the old file.
    image_.FreeChain(existing.firstCluster);
  }
  uint32_t first = 0;
  int result = WriteFileData(path, size, &first);
  std::vector<DirEntryBytes> entries;
  if (result == 0 && !PlanEntries(name, find, dir, first, static_cast<uint32_t>(size), &entries)) {
    result = kMsgCopySourceFailed;
  }
  if (result == 0 && dir.Append(entries) != 0) result = kMsgCopySourceFailed;
  if (result != 0 && first != 0) image_.FreeChain(first);
  return result;
}

int CopySourceTree(SectorIo& io, uint32_t volumeStart, const std::string& folder,
                   std::string* problem) {
  std::u16string wide;
  // A path that is not valid UTF-8 is read as code page 437 instead, one character per byte.
  if (!plat::fs::Utf8ToUtf16(folder, wide)) {
    wide.clear();
    for (unsigned char c : folder) wide.push_back(plat::fs::Cp437ToUnicode(c));
  }
  plat::Trace("Load Boot sector ....\r\n");
  FatImage image;
  if (image.Load(io, volumeStart) != 0) return kMsgCopySourceFailed;
  FatContentCopier copier(io, image);
  // FAT32 keeps its root in an ordinary cluster chain; 0 stands for the fixed root region of
  // FAT12/16.
  uint32_t start = image.fatBits() == 32 ? image.rootCluster() : 0;
  int result = copier.CopyFolder(wide, start);
  if (problem != nullptr) *problem = copier.Problem();
  image.ReleaseTaken();
  plat::Trace("Flush boot sector ....\r\n");
  // Runs after a failed copy as well: folders and entries already on disk need the FAT chains that
  // belong to them.
  int flushed = image.Flush(io);
  if (result == 0 && flushed != 0) result = kMsgCopySourceFailed;
  return result;
}

}  // namespace trellon
