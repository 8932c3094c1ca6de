/*
 * Runs the undelete scan and the recovery copy against an in-memory card. The fixture builds a FAT
 * image with host tools, loads its bytes into the bench's card and gives the task a recording
 * list. Tests patch those card bytes, run the scan so that it fills the list, tick rows and run
 * the recovery on the same list. Results are judged by the last report, the listed rows and the
 * files in the output folder. The image itself stays unpatched, so it can serve as the reference
 * for the card's contents.
 */
#include "pelloria/pages/recovery/undelete_worker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "pelloria/pages/frame/worker_test_support.h"
#include "pelloria/pages/recovery/fat_geometry.h"
#include "pelloria/pages/recovery/recovery_test_support.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/clock.h"

namespace pelloria {
namespace {

namespace fs = std::filesystem;
using testing::Content;
using testing::FatImage;
using testing::ReadHostFile;
using testing::WriteHostFile;

// Little-endian, so the bytes F0 0F read as 0x0FF0; the shift binds tighter than the OR.
uint32_t le16(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

// A card holding a FAT volume made by mkfs.fat, with files copied by mcopy
// and some of them deleted by mdel.
struct UndeleteTest : ::testing::Test {
  // The image size is in KB and the bench counts 512-byte sectors, hence twice the number: 2048 KB
  // are 4096 sectors. The image is built inside the scratch folder, so `scratch` has to stay
  // declared before `image`.
  UndeleteTest(uint32_t kb = 2048, const std::string& options = "-F 12")
      : image(scratch.path, kb, options), bench(kb * 2) {
    bench.task.recoveryList = &list;
    out = scratch.path / "out";
    fs::create_directories(out);
    list.folder = out.string() + "/";
  }
  // All copies come before the first delete, so no freed cluster is taken again and each file lies
  // in one run, which the recovery depends on. KEEP.TXT stays live to show that the scan passes
  // over files that are not deleted.
  void SetUp() override {
    ASSERT_TRUE(image.made);
    hello = Content(12, 1);
    data = Content(5000, 2);
    photo = Content(70000, 3);  // three copy chunks
    keep = Content(700, 4);
    WriteHostFile(scratch.path / "HELLO.TXT", hello);
    WriteHostFile(scratch.path / "DATA.BIN", data);
    WriteHostFile(scratch.path / "PHOTO.JPG", photo);
    WriteHostFile(scratch.path / "KEEP.TXT", keep);
    ASSERT_TRUE(image.Mkdir("SUB"));
    ASSERT_TRUE(image.Copy(scratch.path / "HELLO.TXT", "HELLO.TXT"));
    ASSERT_TRUE(image.Copy(scratch.path / "DATA.BIN", "DATA.BIN"));
    ASSERT_TRUE(image.Copy(scratch.path / "KEEP.TXT", "KEEP.TXT"));
    ASSERT_TRUE(image.Copy(scratch.path / "PHOTO.JPG", "SUB/PHOTO.JPG"));
    ASSERT_TRUE(image.Delete("HELLO.TXT"));
    ASSERT_TRUE(image.Delete("DATA.BIN"));
    ASSERT_TRUE(image.Delete("SUB/PHOTO.JPG"));
    Load();
  }
  // Replaces whatever the card holds with the image. The sizes must agree, because the bench fixed
  // the card's sector count at construction.
  void Load() {
    std::vector<uint8_t> b = image.Bytes();
    ASSERT_EQ(b.size(), bench.card->bytes().size());
    bench.card->bytes() = b;
  }
  uint8_t* cardAt(uint64_t offset) { return bench.card->bytes().data() + offset; }
  // Parsed anew from the card at each call and dereferenced unchecked, so a test must call it
  // before it spoils the boot sector.
  FatGeometry geometry() { return *ParseFatBootSector(cardAt(0), bench.device.sectorCount); }
  // The root's 32-byte entry of `name11` (8 + 3 characters).
  uint8_t* rootEntry(const char* name11) {
    FatGeometry g = geometry();
    for (uint32_t e = 0; e < g.rootEntries; ++e) {
      uint8_t* entry = cardAt(uint64_t{g.rootStart} * 512 + e * 32);
      if (std::memcmp(entry, name11, 11) == 0) return entry;
    }
    return nullptr;
  }
  // Works while the root entry still carries the live name; once its first byte is changed,
  // rootEntry finds nothing and returns null.
  uint32_t subCluster() { return le16(rootEntry("SUB        ") + 26); }
  // Two 12-bit entries share three bytes, so an entry starts at one and a half times its number
  // and the neighbour's half byte must be kept. Cluster 3 starts at byte 4: for 0xFF0 the high
  // half of that byte becomes 0 and byte 5 becomes 0xFF. The first FAT copy is changed, which is
  // the one the scan loads.
  void setFat12(uint32_t cluster, uint32_t value) {
    uint8_t* p = cardAt(uint64_t{geometry().reservedSectors} * 512 + cluster + cluster / 2);
    if (cluster & 1) {
      p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (value << 4));
      p[1] = static_cast<uint8_t>(value >> 4);
    } else {
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }
  // Fills SUB's first cluster with live entries, so that its walk goes on
  // along the FAT chain.
  void fillSubCluster() {
    FatGeometry g = geometry();
    uint8_t* c = cardAt(uint64_t{g.ClusterSector(subCluster())} * 512);
    // Slots 0 to 2 hold ".", ".." and the deleted PHOTO entry. The rest must not start with a zero
    // byte, as that would end the folder's walk before the FAT is asked for the next cluster.
    for (uint32_t e = 3; e < g.sectorsPerCluster * 16; ++e) {
      uint8_t* entry = c + e * 32;
      std::memset(entry, 0, 32);
      // "F" and a seven-digit number fill the eight name characters, and "TXT" makes up the eleven
      // that are copied.
      std::string name = "F" + std::to_string(1000000 + e) + "TXT";
      std::memcpy(entry, name.data(), 11);
      entry[11] = 0x20;
    }
  }
  // Needs at least one report; calling it right after the reports were cleared is undefined.
  const testing::Report& last() { return bench.page.reports.back(); }
  std::vector<std::string> outFiles() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  plat::ScopedFakeClock clock;
  testing::ScratchFolder scratch;
  FatImage image;
  testing::WorkerBench bench;
  testing::RecordingList list;
  fs::path out;
  std::vector<uint8_t> hello, data, photo, keep;
};

// The listed names keep the blank padding of the directory entry, while the written files have it
// trimmed. The first letter is lost with the deletion and shows as '_' in both.
TEST_F(UndeleteTest, FindsTheDeletedFilesAndRecoversTheirContents) {
  UndeleteScanThreadProc(bench.context);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(last().value, 0);
  // The folder was made first, so its entry comes first in the root.
  EXPECT_EQ(list.Texts(),
            (std::vector<std::string>{"SUB\\_HOTO   .JPG", "_ELLO   .TXT", "_ATA    .BIN"}));
  ASSERT_EQ(list.rows.size(), 3u);
  EXPECT_EQ(list.rows[0].record.length, 70000);
  EXPECT_EQ(list.rows[1].record.length, 12);
  EXPECT_EQ(list.rows[2].record.length, 5000);
  EXPECT_EQ(list.rows[0].record.deleted, 1u);

  list.TickAll();
  bench.page.reports.clear();
  RecoverUndeletedThreadProc(bench.context, list);
  ASSERT_EQ(last().state, kFinished);
  EXPECT_EQ(outFiles(), (std::vector<std::string>{"_ATA.BIN", "_ELLO.TXT", "_HOTO.JPG"}));
  EXPECT_EQ(ReadHostFile(out / "_ELLO.TXT"), hello);
  EXPECT_EQ(ReadHostFile(out / "_ATA.BIN"), data);
  EXPECT_EQ(ReadHostFile(out / "_HOTO.JPG"), photo);
  // The card itself is only read.
  EXPECT_EQ(bench.card->bytes(), image.Bytes());
}

// Two ticked files share a scale of 1000, so PHOTO has the first 500. Its three chunks divide that
// into 166 and 333, rounded down, before DATA begins at 500.
TEST_F(UndeleteTest, OnlyTickedDeletedRowsAreCopiedAndTheProgressClimbsOverThem) {
  UndeleteScanThreadProc(bench.context);
  list.rows[0].record.ticked = true;  // PHOTO, three chunks
  list.rows[2].record.ticked = true;  // DATA, one chunk
  bench.page.reports.clear();
  RecoverUndeletedThreadProc(bench.context, list);
  EXPECT_EQ(outFiles(), (std::vector<std::string>{"_ATA.BIN", "_HOTO.JPG"}));
  std::vector<int64_t> progress;
  for (auto& r : bench.page.reports) {
    if (r.state == kRunning) progress.push_back(r.value);
  }
  // Three chunks of the first file within its half, then the second.
  EXPECT_EQ(progress, (std::vector<int64_t>{0, 166, 333, 500}));
  EXPECT_EQ(last().state, kFinished);
}

// One list goes through all the refusals in the order the recovery checks them: an empty selection
// is refused before the user is asked for a folder, hence no folder request is counted.
TEST_F(UndeleteTest, RecoveryRefusalsAndTheirMessages) {
  UndeleteScanThreadProc(bench.context);
  RecoverUndeletedThreadProc(bench.context, list);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kIdsNoFilesSelected);
  EXPECT_EQ(list.folderAsks, 0);

  list.TickAll();
  list.cancel = true;
  RecoverUndeletedThreadProc(bench.context, list);
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(last().value, kRecoveryLastReport);
  EXPECT_TRUE(outFiles().empty());

  // Entries whose start or size does not fit the volume are not copied.
  list.cancel = false;
  // The cancelled run left kStopRequested in the shared task, so the state is set back before the
  // next run.
  bench.task.SetState(kStarting);
  // Cluster 0xFF0, which is 4080, lies past this volume's last one and is refused before any
  // sector is worked out from it.
  list.rows[2].record.firstCluster = 0xFF0;
  RecoverUndeletedThreadProc(bench.context, list);
  EXPECT_EQ(last().value, kIdsFatDamaged);
  // A valid start is needed again, or the size check would not be reached. The length is still
  // positive as an int but takes 4194304 sectors, far more than the card's 4096.
  list.rows[2].record.firstCluster = 3;
  list.rows[2].record.length = 0x7FFFFF00;
  RecoverUndeletedThreadProc(bench.context, list);
  EXPECT_EQ(last().value, kIdsFatDamaged);
  EXPECT_TRUE(outFiles().empty());
}

TEST_F(UndeleteTest, NamesFromTheCardStayInsideTheChosenFolder) {
  // The name is written as two literals because "\xE5" directly followed by the hex digit 'E'
  // would be read as one longer escape.
  uint8_t* entry = rootEntry(
      "\xE5"
      "ELLO   TXT");
  ASSERT_NE(entry, nullptr);
  // The seven bytes put path separators, ".." and a drive colon into the name. The list shows them
  // raw; in the target name each forbidden character becomes one '_', and the dots stay since they
  // no longer stand alone.
  std::memcpy(entry + 1, "/..\\A:B", 7);
  std::memcpy(entry + 8, "*\x01?", 3);
  UndeleteScanThreadProc(bench.context);
  ASSERT_EQ(list.rows.size(), 3u);
  EXPECT_EQ(list.rows[1].text, "_/..\\A:B.*\x01?");
  list.rows[1].record.ticked = true;
  RecoverUndeletedThreadProc(bench.context, list);
  ASSERT_EQ(last().state, kFinished);
  EXPECT_EQ(outFiles(), std::vector<std::string>{"__.._A_B.___"});
  EXPECT_EQ(ReadHostFile(out / "__.._A_B.___"), hello);
  // The parent of the output folder is listed too, as a name that still worked as "../" would
  // leave its file there.
  std::vector<std::string> scratchNames;
  for (auto& e : fs::directory_iterator(scratch.path)) {
    scratchNames.push_back(e.path().filename().string());
  }
  std::sort(scratchNames.begin(), scratchNames.end());
  EXPECT_EQ(scratchNames, (std::vector<std::string>{"DATA.BIN", "HELLO.TXT", "KEEP.TXT",
                                                    "PHOTO.JPG", "fat.img", "out"}));
}

// Files are copied in list order, so with "_ELLO.TXT" already taken, HELLO's data gets "(2)" and
// DATA's, renamed to the same entry name, gets "(3)".
TEST_F(UndeleteTest, NoFileInTheFolderIsReplaced) {
  UndeleteScanThreadProc(bench.context);
  ASSERT_EQ(list.rows.size(), 3u);
  // The user's own file of the first name, and two deleted files of one
  // name (as from two folders).
  std::vector<uint8_t> mine = Content(40, 9);
  WriteHostFile(out / "_ELLO.TXT", mine);
  std::snprintf(list.rows[2].record.name, sizeof list.rows[2].record.name, "_ELLO   .TXT");
  list.TickAll();
  RecoverUndeletedThreadProc(bench.context, list);
  ASSERT_EQ(last().state, kFinished);
  EXPECT_EQ(outFiles(),
            (std::vector<std::string>{"_ELLO (2).TXT", "_ELLO (3).TXT", "_ELLO.TXT", "_HOTO.JPG"}));
  EXPECT_EQ(ReadHostFile(out / "_ELLO.TXT"), mine);
  EXPECT_EQ(ReadHostFile(out / "_ELLO (2).TXT"), hello);
  EXPECT_EQ(ReadHostFile(out / "_ELLO (3).TXT"), data);
}

// Blanks at the end of each part go, inner ones stay, and the dot goes too when the extension is
// blank. A name without a dot passes unchanged.
TEST(TrimmedShortNameTest, DropsThePaddingOfBothParts) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"_ETTER  .DOC", "_ETTER.DOC"},   {"README  .   ", "README"}, {"A B     .C  ", "A B.C"},
      {"00000001.jpg", "00000001.jpg"}, {"NOEXT", "NOEXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimmedShortName(c.in), c.out) << c.in;
}

// Replacement is one '_' per byte, so the length stays the same except for "", "." and "..", which
// gain one. Padding is left alone here; trimming is the job of TrimmedShortName.
TEST(SafeTargetNameTest, ReplacesWhatAFileNameCannotHold) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"_ELLO   .TXT", "_ELLO   .TXT"},
               {"a/b", "a_b"},
               {"A\\B:C", "A_B_C"},
               {"..", "_.."},
               {".", "_."},
               {"", "_"},
               {"x\x01y\x7f", "x_y_"},
               {"\xE9t\xE9", "_t_"},
               {"<|>\"?*", "______"},
               {"00000001.jpg", "00000001.jpg"}};
  for (const Case& c : cases) EXPECT_EQ(SafeTargetName(c.in), c.out) << c.in;
}

// Each case damages the volume in its own way; the scan ends with a clear
// message, never hangs and lists what it could still find.
struct Damage {
  const char* what;
  std::function<void(UndeleteTest&)> apply;
  int64_t message;
  // A lower bound on the rows listed: 0 when the scan stops before the root walk, 2 when SUB
  // cannot be entered, 3 when PHOTO inside it is still found.
  size_t rowsAtLeast;
};

// The fixture's SetUp runs afresh for each case, so one damage does not carry over into the next.
class DamagedVolumeTest : public UndeleteTest, public ::testing::WithParamInterface<Damage> {};

// The boot sector cases change one field each and must be refused before the FAT is loaded. In the
// second, a high byte of 4 turns the sector size from 0x0200 into 0x0400.
const Damage kDamages[] = {
    {"no jump", [](UndeleteTest& t) { t.cardAt(0)[0] = 0; }, kIdsNoFatVolume, 0},
    {"1024-byte sectors", [](UndeleteTest& t) { t.cardAt(0)[12] = 4; }, kIdsNoFatVolume, 0},
    {"cluster size 0", [](UndeleteTest& t) { t.cardAt(0)[13] = 0; }, kIdsNoFatVolume, 0},
    {"cluster size 3", [](UndeleteTest& t) { t.cardAt(0)[13] = 3; }, kIdsNoFatVolume, 0},
    {"no FAT", [](UndeleteTest& t) { t.cardAt(0)[16] = 0; }, kIdsNoFatVolume, 0},
    {"FAT32 layout", [](UndeleteTest& t) { t.cardAt(0)[22] = t.cardAt(0)[23] = 0; },
     kIdsNoFatVolume, 0},
    {"volume ends before its data",
     [](UndeleteTest& t) {
       t.cardAt(0)[19] = 5;
       t.cardAt(0)[20] = 0;
     },
     kIdsNoFatVolume, 0},
    {"folder chain in a circle",
     [](UndeleteTest& t) {
       // The cluster has to be full first, since the link is read after the walk of all its
       // sectors. It then leads back to a cluster already marked as seen.
       t.fillSubCluster();
       t.setFat12(t.subCluster(), t.subCluster());
     },
     kIdsFatDamaged, 3},
    {"folder chain out of range",
     [](UndeleteTest& t) {
       t.fillSubCluster();
       // 0xFF0 is below the FAT12 end marks, which start at 0xFF8, so it counts as a broken link
       // and not as a proper end.
       t.setFat12(t.subCluster(), 0xFF0);
     },
     kIdsFatDamaged, 3},
    {"folder chain on a free cluster",
     [](UndeleteTest& t) {
       t.fillSubCluster();
       t.setFat12(t.subCluster(), 0);
     },
     kIdsFatDamaged, 3},
    {"folder inside itself",
     [](UndeleteTest& t) {
       FatGeometry g = t.geometry();
       uint32_t c = t.subCluster();
       uint8_t* dot = t.cardAt(uint64_t{g.ClusterSector(c)} * 512);
       dot[0] = 'L';  // "." becomes a folder "L" that is the folder itself
     },
     kIdsFatDamaged, 3},
    {"unreadable folder sector",
     [](UndeleteTest& t) {
       // The card is still present, so the failed read counts as damage: SUB's walk ends, and the
       // root walk goes on to HELLO and DATA.
       t.bench.card->badReadSectors.insert(t.geometry().ClusterSector(t.subCluster()));
     },
     kIdsFatDamaged, 2},
    {"unreadable boot sector", [](UndeleteTest& t) { t.bench.card->badReadSectors.insert(0); },
     kIdsReadError, 0},
    {"folder starts past the volume",
     [](UndeleteTest& t) {
       uint8_t* e = t.rootEntry("SUB        ");
       // The start becomes 0x0FFF, cluster 4095, which must be refused before it is used as an
       // index into the seen clusters.
       e[26] = 0xFF;
       e[27] = 0x0F;
     },
     kIdsFatDamaged, 2},
};

TEST_P(DamagedVolumeTest, EndsWithItsMessage) {
  const Damage& d = GetParam();
  d.apply(*this);
  UndeleteScanThreadProc(bench.context);
  EXPECT_EQ(last().state, kIoError) << d.what;
  EXPECT_EQ(last().value, d.message) << d.what;
  EXPECT_GE(list.rows.size(), d.rowsAtLeast) << d.what;
  // The other messages come from the boot sector check, which ends the scan before any folder is
  // walked.
  if (d.message != kIdsFatDamaged) {
    EXPECT_TRUE(list.rows.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedVolumeTest, ::testing::ValuesIn(kDamages));

TEST_F(UndeleteTest, WhatADeletedFolderSeemsToHoldIsNoDamageOfTheVolume) {
  FatGeometry g = geometry();
  // Taken before the entry is marked deleted on the next line, after which the lookup by the live
  // name would fail.
  uint32_t c = subCluster();
  rootEntry("SUB        ")[0] = 0xE5;
  // The deleted folder's cluster, since taken by other data, reads as two
  // more folders: one past the volume and one that is the folder itself.
  uint8_t* entries = cardAt(uint64_t{g.ClusterSector(c)} * 512);
  uint8_t* past = entries + 3 * 32;
  std::memcpy(past, "GARBAGE    ", 11);
  past[11] = 0x10;
  // Little-endian 0x0FF0, a cluster past the volume. In a live folder both this entry and the next
  // would be reported as damage; the deleted state passed down the subtree keeps them silent.
  past[26] = 0xF0;
  past[27] = 0x0F;
  uint8_t* self = entries + 4 * 32;
  std::memcpy(self, "AGAIN      ", 11);
  self[11] = 0x10;
  self[26] = static_cast<uint8_t>(c);
  self[27] = static_cast<uint8_t>(c >> 8);

  UndeleteScanThreadProc(bench.context);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(last().value, 0);
  // A folder's name keeps the raw 0xE5 mark in the path, since only characters below 0x20 are
  // replaced there; a file's mark becomes '_'.
  EXPECT_EQ(list.Texts(),
            (std::vector<std::string>{"\xE5UB\\_HOTO   .JPG", "_ELLO   .TXT", "_ATA    .BIN"}));
}

TEST_F(UndeleteTest, APulledCardEndsTheScanAndTheCopyWithAReadError) {
  // The boot sector, the FAT and the first root sector use up the three reads, so the card is gone
  // when SUB is entered. That must give the read error, not the damaged message.
  bench.card->readsUntilPull = 3;
  UndeleteScanThreadProc(bench.context);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kIdsReadError);

  bench.card->mediaPresent = true;
  bench.card->readsUntilPull = -1;
  // Rows left from the broken scan would be listed twice and shift PHOTO from the first place.
  list.rows.clear();
  UndeleteScanThreadProc(bench.context);
  list.TickAll();
  bench.card->readsUntilPull = 4;  // the boot sector and PHOTO's three chunks
  RecoverUndeletedThreadProc(bench.context, list);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kIdsReadError);
  // What was copied before stays, the file being written is closed.
  EXPECT_EQ(outFiles(), (std::vector<std::string>{"_ELLO.TXT", "_HOTO.JPG"}));
  EXPECT_EQ(ReadHostFile(out / "_HOTO.JPG"), photo);
  // HELLO's target is created before its first read fails, so it exists without content, and DATA
  // is never begun.
  EXPECT_TRUE(ReadHostFile(out / "_ELLO.TXT").empty());
}

// 4096 KB at one sector per cluster gives about 8000 clusters, more than the 4084 a FAT12 volume
// can have, so the volume is a true FAT16.
struct Fat16UndeleteTest : UndeleteTest {
  Fat16UndeleteTest() : UndeleteTest(4096, "-F 16 -s 1") {}
};

// PHOTO spans 137 one-sector clusters here, so its contents come back right only if the run is
// followed across many clusters.
TEST_F(Fat16UndeleteTest, FindsAndRecoversOnFat16) {
  ASSERT_FALSE(geometry().fat12);
  UndeleteScanThreadProc(bench.context);
  EXPECT_EQ(last().state, kFinished);
  ASSERT_EQ(list.rows.size(), 3u);
  EXPECT_EQ(list.rows[0].text, "SUB\\_HOTO   .JPG");
  list.TickAll();
  RecoverUndeletedThreadProc(bench.context, list);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(ReadHostFile(out / "_HOTO.JPG"), photo);
  EXPECT_EQ(ReadHostFile(out / "_ATA.BIN"), data);
}

}  // namespace
}  // namespace pelloria
