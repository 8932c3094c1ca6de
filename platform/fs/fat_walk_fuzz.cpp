// Fuzzes the FAT reader and the folder walk over mutated volumes. Three
// volumes (FAT12, FAT16, FAT32) are made once by mkfs.fat and filled with
// folders, long names and files by our own writer. Input: the volume's index,
// a byte that may cut the drive short, then patches of five bytes (a
// little-endian offset into the sectors a clean walk reads, and the byte to
// put there). The walk mounts, lists every folder down to a depth, looks up
// and reads every file; whatever the bytes, every call ends with a result and
// reads stay on the drive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/fat_volume.h"
#include "platform/fs/fs_test_support.h"
#include "platform/fs/memory_sector_device.h"

namespace {

using plat::fs::DirEntryInfo;
using plat::fs::FatPath;
using plat::fs::FatVolume;
using plat::fs::FsError;

// A read-only drive: a base image with byte patches over it; it notes the
// sectors it was asked for.
class PatchedDrive : public plat::fs::SectorDevice {
 public:
  PatchedDrive(const std::vector<uint8_t>& base, uint64_t sectors,
               std::map<uint64_t, uint8_t> patches, std::set<uint64_t>* touched)
      : base_(base), sectors_(sectors), patches_(std::move(patches)), touched_(touched) {}

  uint32_t SectorSize() const override { return 512; }
  uint64_t SectorCount() const override { return sectors_; }
  bool ReadSectors(uint64_t lba, uint32_t count, void* buffer) override {
    if (lba > sectors_ || count > sectors_ - lba) std::abort();  // a read past the drive
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, base_.data() + lba * 512, size_t{count} * 512);
    for (auto it = patches_.lower_bound(lba * 512);
         it != patches_.end() && it->first < (lba + count) * 512; ++it) {
      out[it->first - lba * 512] = it->second;
    }
    if (touched_) {
      for (uint32_t i = 0; i < count; ++i) touched_->insert(lba + i);
    }
    return true;
  }
  bool WriteSectors(uint64_t, uint32_t, const void*) override { return false; }

 private:
  const std::vector<uint8_t>& base_;
  uint64_t sectors_;
  std::map<uint64_t, uint8_t> patches_;
  std::set<uint64_t>* touched_;
};

void Walk(FatVolume& volume, const FatPath& folder, int depth, int& budget) {
  std::vector<DirEntryInfo> entries;
  if (volume.List(folder, entries) != FsError::kOk) return;
  for (const DirEntryInfo& e : entries) {
    if (--budget < 0) return;
    if (e.IsDotEntry()) continue;
    FatPath path = folder;
    path.push_back(e.name);
    DirEntryInfo stat;
    volume.Stat(path, stat);
    if (e.IsDirectory()) {
      if (depth > 0) Walk(volume, path, depth - 1, budget);
      continue;
    }
    plat::fs::FatFileRef ref;
    bool existed = false;
    if (volume.OpenFile(path, plat::fs::FatOpenMode{}, ref, existed) != FsError::kOk) continue;
    uint64_t size = 0;
    volume.Size(ref, size);
    // The first and the last pieces: the chain's start, its walk and its end.
    std::vector<uint8_t> buffer(8 * 1024);
    for (uint64_t at : {uint64_t{0}, size > buffer.size() ? size - buffer.size() : size}) {
      uint32_t done = 0;
      FsError r = volume.Read(ref, at, buffer.data(), static_cast<uint32_t>(buffer.size()), done);
      if (done > buffer.size()) std::abort();
      if (r != FsError::kOk || done == 0) break;
    }
  }
}

void WalkVolume(FatVolume& volume) {
  if (volume.Check() != FsError::kOk) return;
  plat::fs::FatVolumeInfo info;
  volume.GetInfo(info);
  int budget = 4000;
  Walk(volume, {}, 6, budget);
}

struct Base {
  std::vector<uint8_t> image;
  std::vector<uint64_t> sectors;  // the sectors a clean walk reads
};

void Fill(const std::shared_ptr<plat::fs::MemorySectorDevice>& drive) {
  FatVolume v(drive);
  plat::fs::FatOpenMode create;
  create.create = create.write = true;
  auto put = [&](const FatPath& path, size_t bytes) {
    plat::fs::FatFileRef ref;
    bool existed = false;
    if (v.OpenFile(path, create, ref, existed) != FsError::kOk) std::abort();
    std::string content = plat::fs::test::Pattern(bytes, static_cast<unsigned>(bytes));
    uint32_t done = 0;
    v.Write(ref, 0, content.data(), static_cast<uint32_t>(content.size()), done);
  };
  v.CreateDirectory({u"DCIM"});
  v.CreateDirectory({u"DCIM", u"A folder with a long name"});
  v.CreateDirectory({u"DCIM", u"A folder with a long name", u"deeper"});
  put({u"README.TXT"}, 100);
  put({u"Long file name with spaces.text"}, 3000);
  put({u"DCIM", u"IMG_0001.JPG"}, 20000);
  put({u"DCIM", u"A folder with a long name", u"notes.txt"}, 600);
  put({u"DCIM", u"A folder with a long name", u"deeper", u"empty"}, 0);
  for (int i = 0; i < 20; ++i) {
    std::u16string name = u"file";
    name += static_cast<char16_t>(u'a' + i);
    name += u".bin";
    put({u"DCIM", name}, 700 * static_cast<size_t>(i));
  }
  v.DeleteFile({u"DCIM", u"filec.bin"});  // a deleted entry in the middle
}

const std::vector<Base>& Bases() {
  static const std::vector<Base> bases = [] {
    struct Make {
      std::vector<std::string> args;
      uint64_t bytes;
    };
    const Make makes[] = {{{"-F", "12", "-i", "12345678", "-n", "FAT12"}, 1u << 20},
                          {{"-F", "16", "-i", "23456789", "-n", "FAT16", "-s", "2"}, 8u << 20},
                          {{"-F", "32", "-i", "3456789A", "-n", "FAT32", "-s", "1"}, 40u << 20}};
    std::vector<Base> out;
    plat::fs::test::TempDir dir;
    for (const Make& m : makes) {
      std::string path = dir.File("base.img");
      if (!plat::fs::test::MakeFatImage(path, m.bytes, m.args)) std::abort();
      auto drive =
          std::make_shared<plat::fs::MemorySectorDevice>(plat::fs::test::ReadHostBytes(path));
      Fill(drive);
      Base base;
      base.image = drive->Bytes();
      std::set<uint64_t> touched;
      auto clean = std::make_shared<PatchedDrive>(base.image, base.image.size() / 512,
                                                  std::map<uint64_t, uint8_t>{}, &touched);
      FatVolume volume(clean);
      WalkVolume(volume);
      base.sectors.assign(touched.begin(), touched.end());
      if (base.sectors.empty()) std::abort();
      out.push_back(std::move(base));
    }
    return out;
  }();
  return bases;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Bases();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Base& base = Bases()[data[0] % 3];
  uint64_t sectors = base.image.size() / 512;
  // Most inputs keep the whole drive; some cut it to a fraction.
  if (data[1] >= 0xF0) sectors = sectors * (data[1] - 0xEF) / 17;
  std::map<uint64_t, uint8_t> patches;
  const uint64_t span = base.sectors.size() * 512;
  for (size_t i = 2; i + 5 <= size; i += 5) {
    uint32_t at = static_cast<uint32_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16) |
                  static_cast<uint32_t>(data[i + 3]) << 24;
    uint64_t pick = at % span;
    patches[base.sectors[pick / 512] * 512 + pick % 512] = data[i + 4];
  }
  auto drive = std::make_shared<PatchedDrive>(base.image, sectors, std::move(patches), nullptr);
  FatVolume volume(drive);
  WalkVolume(volume);
  return 0;
}
