/*
 * Builds small files of each type in memory, places them on the sectors of a fake card, runs the
 * scan in the calling thread and compares the listed names, lengths and reports with what was
 * placed. The fixture ties the task to a recording list and a scratch folder, from which the copy
 * tests read files back. Some tests call the length search directly to watch its reads and error
 * count. Others change the card itself: bad sectors, a pulled card, a false size, or one of about
 * 6 GB that stores only the sectors placed on it.
 */
#include "pelloria/pages/recovery/carve_worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "pelloria/pages/frame/worker_test_support.h"
#include "pelloria/pages/recovery/carved_length.h"
#include "pelloria/pages/recovery/recovery_test_support.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/clock.h"
#include "platform/fs/drive_root.h"

namespace pelloria {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Grows the buffer when the bytes reach past its end; the gap is filled with zeros.
void put(Bytes& b, size_t at, const Bytes& what) {
  if (b.size() < at + what.size()) b.resize(at + what.size());
  std::copy(what.begin(), what.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
void putText(Bytes& b, size_t at, const char* text) {
  put(b, at, Bytes(text, text + std::strlen(text)));
}
void le16(Bytes& b, size_t at, uint32_t v) {
  put(b, at, {uint8_t(v), uint8_t(v >> 8)});
}
void le32(Bytes& b, size_t at, uint32_t v) {
  put(b, at, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
void be32(Bytes& b, size_t at, uint32_t v) {
  put(b, at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
// Bytes 1..0x3A: no marker, signature or terminator of any type.
Bytes filler(size_t n, uint8_t seed) {
  Bytes b(n);
  // The remainder runs from 0 to 57, so a byte is never zero and stays below the 0x3B that ends a
  // GIF.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(1 + (i * 7 + seed) % 0x3A);
  return b;
}

// Files of each type, built by their structure, `n` bytes where the type
// takes its length from its content.
Bytes Jpeg(size_t n) {
  Bytes b = filler(n, 1);
  put(b, 0, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10});
  putText(b, 6, "JFIF");
  // The scan accepts this marker only if the rest of its sector is zero. For 3000 bytes it sits at
  // offset 438 of the sixth sector, and 5 * 512 + 438 + 2 gives 3000.
  put(b, n - 2, {0xFF, 0xD9});
  return b;
}
Bytes Png(size_t n) {
  Bytes b = filler(n, 2);
  put(b, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  // The empty end chunk takes the last 12 bytes: four of length, four of name and four of
  // checksum.
  put(b, n - 12, {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
  return b;
}
Bytes Gif(size_t n) {
  Bytes b = filler(n, 3);
  putText(b, 0, "GIF89a");
  put(b, n - 2, {0x00, 0x3B});
  return b;
}
Bytes Bmp(size_t n) {
  Bytes b = filler(n, 4);
  putText(b, 0, "BM");
  // The length stands in the header, so no byte at the end marks where the file stops.
  le32(b, 2, static_cast<uint32_t>(n));
  b[14] = 0x28;
  return b;
}
// Strips at 300 and 1300, 1000 and 2000 bytes long: 3300 bytes.
Bytes Tiff() {
  Bytes b = filler(3300, 5);
  putText(b, 0, "II*");
  b[3] = 0;
  // The directory at offset 8 holds two entries of 12 bytes, at 10 and 22. The last four bytes of
  // each, at 18 and 30, say where its values are.
  le32(b, 4, 8);
  le16(b, 8, 2);
  put(b, 10, {0x11, 0x01, 3, 0, 2, 0, 0, 0});  // 273 SHORT x2 at 100
  le32(b, 18, 100);
  put(b, 22, {0x17, 0x01, 4, 0, 2, 0, 0, 0});  // 279 LONG x2 at 200
  le32(b, 30, 200);
  le16(b, 100, 300);
  le16(b, 102, 1300);
  le32(b, 200, 1000);
  le32(b, 204, 2000);
  return b;
}
Bytes QuickTime() {
  Bytes b = filler(1520, 6);
  // Each atom's size counts its own 8-byte header and leads to the next atom: 0 + 20 = 20, 20 +
  // 1000 = 1020, 1020 + 500 = 1520.
  be32(b, 0, 20);
  putText(b, 4, "ftyp");
  be32(b, 20, 1000);
  putText(b, 24, "mdat");
  be32(b, 1020, 500);
  putText(b, 1024, "moov");
  return b;
}
Bytes Riff(const char* form, size_t n) {
  Bytes b = filler(n, 7);
  putText(b, 0, "RIFF");
  // The RIFF size leaves out the 8 bytes before the form name, so a file of 6000 bytes stores
  // 5992.
  le32(b, 4, static_cast<uint32_t>(n - 8));
  putText(b, 8, form);
  return b;
}
// A pack, a video packet of 1000 and an audio packet of 500: 1512 bytes.
Bytes Mpeg() {
  Bytes b = filler(1512, 8);
  put(b, 0, {0, 0, 1, 0xBA});
  // A packet's length field leaves out its first 6 bytes. 0x03E8 is 1000, so 994 is stored and the
  // next packet starts at 12 + 6 + 994 = 1012.
  put(b, 12, {0, 0, 1, 0xE0, 0x03, 0xE8 - 6});
  put(b, 12 + 1000, {0, 0, 1, 0xC0, 0x01, 0xF4 - 6});
  return b;
}
Bytes Asf(size_t n, bool video) {
  Bytes b = filler(n, 9);
  put(b, 0, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11});
  b[24] = 2;                 // header objects
  le32(b, 30, 0x8CABDCA1u);  // file properties
  // The first object starts at 30 and is 104 bytes long, which puts the stream properties at 134.
  le32(b, 30 + 16, 104);
  le32(b, 30 + 40, static_cast<uint32_t>(n));
  le32(b, 134, 0xB7DC0791u);  // stream properties
  le32(b, 134 + 16, 120);
  // The stream type alone decides between the two extensions, wmv for video and wma for audio.
  le32(b, 134 + 24, video ? 0xBC19EFC0u : 0xF8699E40u);
  return b;
}
// MPEG-1 layer III frames of 128 kbit/s at 44.1 kHz: 417 bytes each.
Bytes Mp3(int frames) {
  // A frame holds 144 * 128000 / 44100 = 417.96 bytes, cut to 417 because these headers don't set
  // the padding bit.
  Bytes b(size_t(frames) * 417, 0);
  for (int f = 0; f < frames; ++f) put(b, size_t(f) * 417, {0xFF, 0xFB, 0x90, 0x44});
  return b;
}
Bytes Zip() {
  Bytes b = filler(2000, 10);
  le32(b, 0, 0x04034B50u);
  le32(b, 1973, 0x06054B50u);
  le16(b, 1973 + 20, 5);  // comment length
  return b;               // 1973 + 22 + 5 = 2000
}
// The same with a comment of `comment` bytes.
Bytes ZipWithComment(uint32_t comment) {
  // 1995 is the 1973 bytes before the end record plus its 22 fixed bytes. The comment length is a
  // 16-bit field, so 65535 is the most it can hold.
  Bytes b = filler(1995 + comment, 10);
  le32(b, 0, 0x04034B50u);
  le32(b, 1973, 0x06054B50u);
  le16(b, 1973 + 20, comment);
  return b;
}
// The blocks follow each other by their sizes: the marker ends at 7, the archive header at 20, the
// file header with its data at 1052 and the end block at 1059.
Bytes Rar(bool goodCrc) {
  Bytes b = filler(1059, 11);
  put(b, 0, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00});
  put(b, 7, {0, 0, 0x73, 0, 0, 13, 0});
  auto crc = BuildCrc32Table();
  // A file header of 32 bytes with 1000 packed bytes, then the end block.
  put(b, 20, {0, 0, 0x74, 0, 0x80, 32, 0});
  // The packed size must be in place before the checksum is taken, because the checksum covers
  // bytes 22 to 51 and this field lies at 27.
  le32(b, 27, 1000);
  uint16_t c = RarHeaderCrc(crc, b.data() + 22, 30);
  // Flipping one bit spoils the checksum. The file then ends where this header starts, at 20.
  le16(b, 20, goodCrc ? c : c ^ 1u);
  size_t end = 20 + 32 + 1000;
  put(b, end, {0, 0, 0x7B, 0, 0x40, 7, 0});
  le16(b, end, RarHeaderCrc(crc, b.data() + end + 2, 5));
  return b;
}
Bytes Pdf(size_t n) {
  Bytes b = filler(n, 12);
  putText(b, 0, "%PDF-1.4\n");
  // The line end after the end mark belongs to the file, so the expected length includes these two
  // bytes.
  putText(b, n - 7, "%%EOF\r\n");
  return b;
}
// A compound file of seven 512-byte sectors; `classWord` starts the root
// entry's class identifier.
Bytes Ole2(uint32_t classWord) {
  // Sector k of a compound file starts at 512 * (k + 1), since the header takes the first 512
  // bytes. The allocation table in sector 0 is thus at 512 and the directory in sector 1 at 1024.
  Bytes b(7 * 512, 0);
  put(b, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
  b[30] = 9;
  le32(b, 44, 1);  // one FAT sector
  le32(b, 48, 1);  // directory at sector 1
  le32(b, 76, 0);  // the FAT in sector 0
  // Entries 0 to 5 are in use and the rest are free. Six sectors and the header make the expected
  // 7 * 512 bytes.
  for (int i = 0; i < 128; ++i) le32(b, 512 + size_t(i) * 4, i <= 5 ? 0xFFFFFFFEu : 0xFFFFFFFFu);
  le32(b, 1024 + 80, classWord);
  return b;
}

struct CarveTest : ::testing::Test {
  explicit CarveTest(uint32_t sectors = 400) : bench(sectors) {
    bench.task.recoveryList = &list;
    out = scratch.path / "out";
    fs::create_directories(out);
    // The copy joins folder and file name without adding a separator, so the folder must end in
    // one.
    list.folder = out.string() + "/";
  }
  // Overwrites only the file's own bytes and checks no bounds. Whatever the last sector held
  // behind them stays, and a JPEG needs zeros there to be ended by its marker.
  void Place(uint32_t sector, const Bytes& file) {
    std::copy(file.begin(), file.end(), bench.card->bytes().begin() + size_t{sector} * 512);
  }
  // Forgets the rows and reports of an earlier scan, but not the card's contents, so files placed
  // before are found again.
  void Scan(RecoveryTypeMask mask = kAllFileTypes) {
    list.rows.clear();
    bench.page.reports.clear();
    FullScanThreadProc(bench.context, mask);
  }
  std::vector<std::pair<std::string, int32_t>> Found() {
    std::vector<std::pair<std::string, int32_t>> f;
    for (auto& r : list.rows) f.emplace_back(r.text, r.record.length);
    return f;
  }
  // Needs at least one report. Each way out of the scan and of the copy sends one, so this is
  // valid after either.
  const testing::Report& last() { return bench.page.reports.back(); }

  plat::ScopedFakeClock clock;
  testing::ScratchFolder scratch;
  testing::WorkerBench bench;
  testing::RecordingList list;
  fs::path out;
};

struct TypeCase {
  const char* name;
  Bytes file;
  const char* extension;
  int32_t length;
};

class CarveTypeTest : public CarveTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(CarveTypeTest, FindsTheFileWithItsLength) {
  const TypeCase& c = GetParam();
  // A start away from sector 0 also shows that the start sector is recorded and that lengths count
  // from it.
  Place(7, c.file);
  Scan();
  EXPECT_EQ(last().state, kFinished) << c.name;
  ASSERT_EQ(list.rows.size(), 1u) << c.name;
  EXPECT_EQ(list.rows[0].text, std::string("00000001.") + c.extension);
  EXPECT_EQ(list.rows[0].record.length, c.length) << c.name;
  EXPECT_EQ(list.rows[0].record.startSector, 7u);
  EXPECT_EQ(bench.device.recovery.filesFound, 1u);
  EXPECT_EQ(bench.device.recovery.totalLength, uint64_t(c.length));
}

// The longest file here, 67530 bytes, takes 132 sectors and so fits from sector 7 on the card of
// 400.
INSTANTIATE_TEST_SUITE_P(
    Types, CarveTypeTest,
    ::testing::Values(
        TypeCase{"jpeg", Jpeg(3000), "jpg", 3000}, TypeCase{"png", Png(5000), "png", 5000},
        TypeCase{"gif", Gif(2100), "gif", 2100}, TypeCase{"bmp", Bmp(4000), "bmp", 4000},
        TypeCase{"tiff", Tiff(), "tif", 3300}, TypeCase{"quicktime", QuickTime(), "mov", 1520},
        TypeCase{"avi", Riff("AVI ", 6000), "avi", 6000},
        TypeCase{"wav", Riff("WAVE", 2500), "wav", 2500}, TypeCase{"mpeg", Mpeg(), "mpg", 1512},
        TypeCase{"wma", Asf(3000, false), "wma", 3000},
        TypeCase{"wmv", Asf(3000, true), "wmv", 3000}, TypeCase{"mp3", Mp3(20), "mp3", 20 * 417},
        TypeCase{"zip", Zip(), "zip", 2000},
        TypeCase{"zip with a long comment", ZipWithComment(300), "zip", 2295},
        TypeCase{"zip with the longest comment", ZipWithComment(65535), "zip", 67530},
        TypeCase{"rar", Rar(true), "rar", 1059},
        TypeCase{"rar with a bad header", Rar(false), "rar", 20},
        TypeCase{"pdf", Pdf(1800), "pdf", 1800}, TypeCase{"doc", Ole2(0), "doc", 7 * 512},
        TypeCase{"xls", Ole2(0x00020810u), "xls", 7 * 512},
        TypeCase{"ppt", Ole2(0x64818D11u), "ppt", 7 * 512},
        TypeCase{"pps", Ole2(0x64818D10u), "pps", 7 * 512}),
    [](const ::testing::TestParamInfo<TypeCase>& p) {
      // The test framework takes no spaces in a parameter's name, so they become underscores.
      std::string n = p.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

struct LargerCarveTest : CarveTest {
  LargerCarveTest() : CarveTest(8192) {}
};

TEST_F(LargerCarveTest, EndSearchesReadLargeBlocks) {
  // Twenty ZIP and PDF starts without an end: each search reads to the
  // card's end in blocks, not two sectors at a time.
  for (uint32_t k = 0; k < 20; ++k) {
    // The two kinds alternate every 25 sectors, and the last start is at sector 1075, so each
    // search has most of the card ahead of it.
    Place(100 + k * 50, Bytes{0x50, 0x4B, 0x03, 0x04});
    Place(125 + k * 50, Bytes{'%', 'P', 'D', 'F'});
  }
  Scan();
  EXPECT_EQ(last().state, kFinished);
  EXPECT_TRUE(list.rows.empty());
  // One search reads the card at most once in full blocks, and the added one covers a partial
  // block.
  uint64_t perSearch = bench.card->sectors() / kCarveReadSectors + 1;
  // The 40 searches are joined by the scan's own reads, 8192 / 64 = 128 windows. No file is
  // listed, so no window is read early.
  EXPECT_LE(bench.card->readCalls, 40 * perSearch + bench.card->sectors() / kCarveWindowSectors);
}

TEST_F(CarveTest, AnEndSearchStopsWhereNoListedFileReaches) {
  // A card that claims 3 GB over the flash of this one: an unterminated
  // ZIP at sector 0 is searched as far as a 2 GB file reaches, no further.
  bench.card->realSectors = bench.card->sectors();
  bench.card->claimedSectors = 6000000;
  bench.device.sectorCount = 6000000;
  Place(0, Bytes{0x50, 0x4B, 0x03, 0x04});
  uint32_t type = kTypeZip, errors = 0;
  // The callback takes the place of the scan's progress report; returning true means that no stop
  // was requested.
  EXPECT_EQ(GetCarvedFileLength(bench.device, 0, &type, &errors, [](uint32_t) { return true; }), 0);
  EXPECT_EQ(errors, 0u);
  // The lower bound shows that the search doesn't give up early, the upper one that it passes the
  // limit by one block at most.
  EXPECT_GE(bench.card->readEnd, kCarveEndSearchSectors);
  EXPECT_LE(bench.card->readEnd, kCarveEndSearchSectors + kCarveReadSectors);
}

TEST_F(CarveTest, ABadSectorNearAnEndDoesNotHideIt) {
  // The large read over the bad sector fails; the two-sector reads around
  // the end still find it.
  Bytes z = Zip();
  Place(10, z);
  // The archive fills sectors 10 to 13, so its end is found before any small read gets to sector
  // 30, and no error is counted.
  bench.card->badReadSectors.insert(30);
  uint32_t type = kTypeZip, errors = 0;
  EXPECT_EQ(GetCarvedFileLength(bench.device, 10, &type, &errors, [](uint32_t) { return true; }),
            2000);
  EXPECT_EQ(errors, 0u);
}

TEST_F(CarveTest, FilesInARowAreNumberedAndTheTotalIsTheirSum) {
  Place(0, Jpeg(1500));
  Place(10, Zip());
  Place(20, Png(700));
  Place(30, Mp3(25));
  Scan();
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.jpg", 1500},
                                                                   {"00000002.zip", 2000},
                                                                   {"00000003.png", 700},
                                                                   {"00000004.mp3", 25 * 417}}));
  // The total adds byte lengths, not whole sectors: 1500 + 2000 + 700 + 10425 = 14625.
  EXPECT_EQ(bench.device.recovery.totalLength, uint64_t{1500 + 2000 + 700 + 25 * 417});
  EXPECT_EQ(bench.device.recovery.filesFound, 4u);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(last().value, 0);
}

TEST_F(CarveTest, AJpegEndMarkerSplitOverTwoSectorsEndsAtByteOne) {
  // The marker's first byte is the last of sector 3 and its second the first of sector 4. The scan
  // carries the last byte over from sector to sector, and gets 512 + 1 = 513.
  Bytes j = Jpeg(513);
  j[511] = 0xFF;
  j[512] = 0xD9;
  j[510] = 0x11;
  Place(3, j);
  Scan();
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.jpg", 513}}));
}

TEST_F(CarveTest, AJpegWhoseMarkerIsNotFollowedByZerosRunsToTheNextSignature) {
  Bytes j = Jpeg(600);
  // The marker takes bytes 86 and 87 of the second sector and this byte is number 88, so the
  // marker is passed over.
  j.push_back(0x42);  // after the marker, in the same sector
  Place(3, j);
  // The new signature closes the JPEG at the sector boundary: (5 - 3) * 512 = 1024 bytes, more
  // than were placed.
  Place(5, Png(800));
  Scan();
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.jpg", 1024},
                                                                   {"00000002.png", 800}}));
}

TEST_F(CarveTest, AnMp3Needs20Frames) {
  // The short run comes first on the card, so it would take number 1 if it were listed. A rejected
  // start uses up no number, and the scan goes on with the next sector.
  Place(2, Mp3(19));
  Place(40, Mp3(20));
  Scan();
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.mp3", 20 * 417}}));
  EXPECT_EQ(list.rows[0].record.startSector, 40u);
}

TEST_F(CarveTest, WithTheFilterOnOneTypeOthersAreNeitherDetectedNorFollowed) {
  Place(0, Png(900));
  Place(5, Jpeg(700));
  Place(9, Zip());
  // A type's number is its bit position in the mask.
  Scan(RecoveryTypeMask{1} << kTypeJpeg);
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.jpg", 700}}));
}

TEST_F(CarveTest, AVideoAsfOnTheAudioFilterIsListedOnlyWhenASignatureEndsIt) {
  Place(0, Asf(3000, true));
  Scan(RecoveryTypeMask{1} << kTypeAsf);
  // The length search turns the type into the video one, which the mask leaves out. The file is
  // still followed, but nothing comes to end it before the card does.
  EXPECT_TRUE(list.rows.empty());
  // Overwrites the video from its second sector on. The signature found there lists the followed
  // video with the 512 bytes before it, without asking the mask again.
  Place(1, Asf(600, false));
  Scan(RecoveryTypeMask{1} << kTypeAsf);
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.wmv", 512},
                                                                   {"00000002.wma", 600}}));
}

TEST_F(CarveTest, AnXlsOnTheWordFilterIsNotListed) {
  Place(0, Ole2(0x00020810u));
  // The file is detected as a compound file, but its class identifier changes the type to one that
  // is outside the mask.
  Scan(RecoveryTypeMask{1} << kTypeOle2);
  EXPECT_TRUE(list.rows.empty());
}

TEST_F(CarveTest, HeadersThatReachPastTheCardAreNoFiles) {
  Bytes bmp = Bmp(600);
  // Far more than the card's 204800 bytes. Were the bitmap still followed after this, the GIF's
  // signature would list it with 1024 bytes.
  le32(bmp, 2, 0x7FFFFFF0u);
  Place(0, bmp);
  Place(2, Gif(700));
  Scan();
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.gif", 700}}));
}

TEST_F(CarveTest, UnreadableWindowsAreCountedAndTheScanGoesOn) {
  // Only the window of sectors 64 to 127 fails. It counts as one error however many sectors it
  // holds, and is treated as zeros.
  bench.card->badReadSectors.insert(70);
  Place(200, Jpeg(900));
  Scan();
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(bench.device.recovery.recoveryReadErrors, 1u);
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.jpg", 900}}));
}

TEST_F(CarveTest, ProgressClimbsToTheEndAndAStopEndsTheScan) {
  Scan();
  int64_t previous = -1;
  for (auto& r : bench.page.reports) {
    // The closing report carries 0 and would break the climb, so only running reports are
    // compared.
    if (r.state != kRunning) continue;
    EXPECT_GT(r.value, previous);
    previous = r.value;
  }
  // Each of the 400 sectors moves the figure by 2.5, so every one sends a report and the last
  // gives 400 * 1000 / 400.
  EXPECT_EQ(previous, 1000);
  bench.page.onReport = [&](const testing::Report& r) {
    if (r.state == kRunning && r.value >= 100) bench.task.SetState(kStopRequested);
  };
  Scan();
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(last().value, kRecoveryLastReport);
  // A full scan of this card sends 401 reports. The stop comes at sector 40, and the next pass of
  // the loop answers it.
  EXPECT_LT(bench.page.reports.size(), 200u);
}

TEST_F(CarveTest, AStopAfterTheLastSectorStillEndsWithTheLastReport) {
  bench.page.onReport = [&](const testing::Report& r) {
    // This report goes out after the last sector, when the loop won't test for a stop again. The
    // closing step has to notice it.
    if (r.state == kRunning && r.value == 1000) bench.task.RequestStop();
  };
  Scan();
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(last().value, kRecoveryLastReport);
  // Once the worker has ended the task, a stop changes nothing.
  bench.task.RequestStop();
  EXPECT_EQ(bench.task.State(), kStopRequested);
  bench.task.SetState(kFinished);
  bench.task.RequestStop();
  EXPECT_EQ(bench.task.State(), kFinished);
}

TEST_F(CarveTest, APulledCardEndsTheScanWithAReadError) {
  // A blank card of 400 sectors takes seven window reads, so the card vanishes in the middle of
  // the scan. Unlike a bad sector, that ends the scan at once.
  bench.card->readsUntilPull = 2;
  Scan();
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kIdsReadError);
}

TEST_F(CarveTest, TickedFilesAreCopiedIntoTheChosenFolder) {
  Bytes jpeg = Jpeg(70000), zip = Zip(), png = Png(512);
  Place(0, jpeg);
  Place(150, zip);
  Place(160, png);
  Scan();
  ASSERT_EQ(list.rows.size(), 3u);
  // Nothing is ticked yet, so the copy fails before it asks for a folder.
  RecoverCarvedThreadProc(bench.context, list);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kIdsNoFilesSelected);
  list.rows[0].record.ticked = true;
  list.rows[2].record.ticked = true;
  RecoverCarvedThreadProc(bench.context, list);
  EXPECT_EQ(last().state, kFinished);
  // The JPEG ends 368 bytes into its 137th sector. Equal contents show that the rest of that
  // sector was not written.
  EXPECT_EQ(testing::ReadHostFile(out / "00000001.jpg"), jpeg);
  EXPECT_EQ(testing::ReadHostFile(out / "00000003.png"), png);
  EXPECT_FALSE(fs::exists(out / "00000002.zip"));
  // Again into the same folder: the files there stay, the new copies take
  // the next free names.
  testing::WriteHostFile(out / "00000001.jpg", Bytes{1, 2, 3});
  bench.task.SetState(kStarting);
  RecoverCarvedThreadProc(bench.context, list);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(testing::ReadHostFile(out / "00000001.jpg"), (Bytes{1, 2, 3}));
  EXPECT_EQ(testing::ReadHostFile(out / "00000001 (2).jpg"), jpeg);
  EXPECT_EQ(testing::ReadHostFile(out / "00000003 (2).png"), png);
}

// A backend whose card is mounted at a folder of this machine.
struct MountedCards : testing::FakeCardBackend {
  bool ResolveDriveRoot(char, plat::fs::DriveRoot& out) override {
    out.mountPath = mountPath;
    return true;
  }
  std::string mountPath;
};

TEST_F(CarveTest, AFolderOnTheCardItselfIsRefused) {
  auto mounted = std::make_shared<MountedCards>();
  // The same cards are carried over, so the scan still works on the bench's card under the new
  // backend.
  mounted->cards = bench.fake.backend->cards;
  mounted->mountPath = (scratch.path / "card").string();
  fs::create_directories(scratch.path / "card" / "sub");
  plat::dev::SetBackend(mounted);
  Place(0, Jpeg(900));
  Scan();
  // Without a ticked row the copy would fail for that reason and never get to the folder check.
  list.TickAll();
  list.folder = (scratch.path / "card" / "sub").string() + "/";
  RecoverCarvedThreadProc(bench.context, list);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kIdsTargetOnCard);
  EXPECT_TRUE(fs::is_empty(scratch.path / "card" / "sub"));
  EXPECT_FALSE(FolderIsOnCard(bench.device, out.string() + "/"));
  EXPECT_TRUE(FolderIsOnCard(bench.device, (scratch.path / "card").string()));
  // The name only begins like the mount point's. The folder need not exist for the check to work.
  EXPECT_FALSE(FolderIsOnCard(bench.device, (scratch.path / "cardigan").string()));
  // The backend is shared beyond this test. The checks above are EXPECTs, which go on after a
  // failure, so the old one is put back in either case.
  plat::dev::SetBackend(bench.fake.backend);
}

TEST_F(CarveTest, FilesCopiedOntoAFatImageAreCarvedFromItsRawSectors) {
  testing::FatImage image(scratch.path, 200, "-F 12");
  ASSERT_TRUE(image.made);
  Bytes jpeg = Jpeg(9000), pdf = Pdf(3000);
  testing::WriteHostFile(scratch.path / "A.JPG", jpeg);
  testing::WriteHostFile(scratch.path / "B.PDF", pdf);
  ASSERT_TRUE(image.Copy(scratch.path / "A.JPG", "A.JPG"));
  ASSERT_TRUE(image.Copy(scratch.path / "B.PDF", "B.PDF"));
  // Deleting frees the clusters but leaves their bytes. It comes after the second copy, which
  // could otherwise have reused them.
  ASSERT_TRUE(image.Delete("A.JPG"));
  Bytes raw = image.Bytes();
  // The image has to match the card's 400 sectors, because the scan takes its end from the
  // device's sector count and not from these bytes.
  ASSERT_EQ(raw.size(), 400u * 512);
  bench.card->bytes() = raw;
  Scan();
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.jpg", 9000},
                                                                   {"00000002.pdf", 3000}}));
  list.TickAll();
  RecoverCarvedThreadProc(bench.context, list);
  EXPECT_EQ(testing::ReadHostFile(out / "00000001.jpg"), jpeg);
  EXPECT_EQ(testing::ReadHostFile(out / "00000002.pdf"), pdf);
}

struct LargeCarveTest : CarveTest {
  LargeCarveTest() : CarveTest(kCarveSearchSectors + 200) {}
};

TEST_F(LargeCarveTest, APngWithoutAnEndWithin20MbIsNotListed) {
  Bytes png = Png(600);
  // Takes only the start of the picture, so that the end chunk its builder wrote stays off the
  // card.
  Bytes head(png.begin(), png.begin() + 100);
  Place(0, head);
  // An end mark just past the search limit. The card goes on for 200 sectors beyond the limit, so
  // it is the limit and not the card's end that stops the search.
  Place(kCarveSearchSectors + 1, {'I', 'E', 'N', 'D'});
  // Shows that the scan goes on after the failed search and that the PNG used up no number.
  Place(kCarveSearchSectors + 100, Jpeg(800));
  Scan();
  EXPECT_EQ(Found(), (std::vector<std::pair<std::string, int32_t>>{{"00000001.jpg", 800}}));
}

// A card far larger than the test keeps in memory: the sectors placed on it
// hold their bytes, every other one reads as zeros.
class SparseCard : public testing::FakeCard {
 public:
  // The base gets a single sector, since size and reads are both answered here.
  explicit SparseCard(uint32_t sectors) : FakeCard(1), sectors_(sectors) {}
  void Place(uint32_t sector, const Bytes& file) {
    for (size_t at = 0; at < file.size(); at += 512) {
      Bytes& s = placed_[sector + static_cast<uint32_t>(at / 512)];
      // Clears the whole sector first, so the tail behind the file's last byte reads as zeros.
      s.assign(512, 0);
      std::copy(file.begin() + static_cast<std::ptrdiff_t>(at),
                file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 512)),
                s.begin());
    }
  }
  uint64_t SizeBytes() override { return uint64_t{sectors_} * 512; }
  // Expects offset and length in whole sectors. It reports success for any range, even past the
  // card's end.
  bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done, uint32_t*) override {
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, length);
    uint32_t first = static_cast<uint32_t>(offset / 512);
    // Starts at the first placed sector inside the range and visits only placed ones, so long
    // empty stretches cost little more than the clearing.
    for (auto it = placed_.lower_bound(first);
         it != placed_.end() && it->first < first + length / 512; ++it) {
      std::memcpy(out + size_t{it->first - first} * 512, it->second.data(), 512);
    }
    *done = length;
    return true;
  }

 private:
  uint32_t sectors_;
  std::map<uint32_t, Bytes> placed_;
};

// Sectors in 2 GB: a file of that many bytes no longer fits a listed length.
constexpr uint32_t k2GbSectors = 1u << 22;

TEST(CarveLargeFiles, FilesOf2GbOrMoreAreNoFilesWhateverEndsThem) {
  plat::ScopedFakeClock clock;
  testing::WorkerBench bench(1);
  testing::RecordingList list;
  bench.task.recoveryList = &list;
  // A JPEG just under 2 GB ended by a PNG, one of exactly 2 GB ended by a
  // PNG, and one of more than 2 GB ended by its end marker.
  uint32_t under = 0, exact = k2GbSectors + 8, marker = exact + k2GbSectors + 8;
  uint32_t sectors = marker + k2GbSectors + 64;
  auto card = std::make_shared<SparseCard>(sectors);
  Bytes start = Jpeg(512);
  start[510] = 0x11;  // no end marker in the first sector
  card->Place(under, start);
  // The JPEG is ended one sector short of the limit, at 4194303 * 512 = 2147483136 bytes, which
  // still fits a signed 32-bit length.
  card->Place(under + k2GbSectors - 1, Png(700));
  card->Place(exact, start);
  // Ends the second JPEG at exactly 2147483648 bytes, one more than a signed 32-bit length holds.
  // It is dropped, while the PNG that ended it is found.
  card->Place(exact + k2GbSectors, Png(900));
  card->Place(marker, start);
  // The leading byte puts the marker at offset 1, so the length is 2147483648 + 2 * 512 + 3 and
  // the file is dropped.
  card->Place(marker + k2GbSectors + 2, {0x42, 0xFF, 0xD9});
  bench.fake.backend->cards['E'] = card;
  // The open volume belongs to the bench's first card. It is closed and opened again after the
  // large card has taken its place.
  CloseCardVolume(bench.device);
  bench.device.volume = OpenCardVolume(bench.device.driveIndex);
  bench.device.sectorCount = bench.device.capacity = sectors;
  FullScanThreadProc(bench.context, kAllFileTypes);
  ASSERT_EQ(bench.page.reports.back().state, kFinished);
  std::vector<std::pair<std::string, int32_t>> found;
  for (auto& r : list.rows) found.emplace_back(r.text, r.record.length);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, int32_t>>{
                       {"00000001.jpg", int32_t((k2GbSectors - 1) * 512)},
                       {"00000002.png", 700},
                       {"00000003.png", 900}}));
  // Number 3 belongs to the second PNG, so the dropped JPEG before it took no number.
  EXPECT_EQ(list.rows[2].record.startSector, exact + k2GbSectors);
  EXPECT_EQ(bench.device.recovery.filesFound, 3u);
  EXPECT_EQ(bench.device.recovery.totalLength, uint64_t{k2GbSectors - 1} * 512 + 700 + 900);
}

}  // namespace
}  // namespace pelloria
