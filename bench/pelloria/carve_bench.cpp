// Times the file recovery's full scan and copy on a 512 MiB card image beside
// photorec on the same image, both restricted to JPEG, PNG and BMP, both as
// whole processes that write every file they find into a folder of their
// own. The image holds real pictures (made with QImage) on sector
// boundaries, in random data; the page cache is emptied before each side,
// so both read the image from the disk. Prints the count each side recovered and the
// ratio of wall times, ours to photorec's (median of three paired runs).
//
//   pelloria_carve_bench [folder]   (the image goes there; default: .)
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "bench/pelloria/image_file_volume.h"
#include "pelloria/device/card_device.h"
#include "pelloria/pages/frame/tool_context.h"
#include "pelloria/pages/recovery/carve_worker.h"
#include "pelloria/pages/recovery/recovered_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ftbench::Seconds;
using ftbench::UpperMedian;

constexpr uint64_t kCardBytes = 512ull << 20;

// A picture of `w` x `h` pixels in `format`, with enough detail that it does
// not compress to nothing.
QByteArray Picture(int w, int h, const char* format, uint32_t seed) {
  QImage image(w, h, QImage::Format_RGB32);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      uint32_t r = rng();
      line[x] = qRgb((x * 3 + (r & 15)) & 255, (y * 2 + (r >> 8 & 15)) & 255, (x ^ y) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 85);
  return bytes;
}

// Writes the card image: random bytes with pictures placed on sector
// boundaries, a gap of random sectors after each. Returns how many.
int MakeImage(const fs::path& path) {
  std::vector<char> data(kCardBytes);
  std::mt19937_64 rng(7);
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  const char* formats[] = {"JPG", "PNG", "BMP"};
  uint64_t at = 64 * 512;
  int count = 0;
  for (uint32_t i = 0;; ++i) {
    int w = 200 + static_cast<int>(i * 37 % 500), h = 150 + static_cast<int>(i * 53 % 400);
    QByteArray bytes = Picture(w, h, formats[i % 3], i);
    if (at + static_cast<uint64_t>(bytes.size()) + 512 * 64 > kCardBytes) break;
    std::memcpy(&data[at], bytes.constData(), static_cast<size_t>(bytes.size()));
    ++count;
    at += (static_cast<uint64_t>(bytes.size()) + 511) / 512 * 512 + 512 * (16 + i % 200);
  }
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  return count;
}

struct Rows : pelloria::RecoveryList, pelloria::RecoveryFolderChooser, pelloria::TaskReporter {
  void AddFoundFile(const std::string&, const pelloria::RecoveredFile& record) override {
    files.push_back(record);
    files.back().ticked = true;
  }
  std::vector<pelloria::RecoveredFile> ListedFiles() override { return files; }
  bool ChooseFolder(std::string* f) override { return *f = folder, true; }
  void SendTaskMessage(int, int64_t) override {}
  std::vector<pelloria::RecoveredFile> files;
  std::string folder;
};

// Our side as its own process: the full scan of the image, then the copy of
// every file it listed into `out`.
int RunOurs(const std::string& image, const std::string& out) {
  bool direct = false;
  if (!pelloria::bench::UseImageCard(image, kCardBytes, &direct)) return 1;
  pelloria::CardDevice card;
  card.driveIndex = 'E' - 'A';
  card.volume = pelloria::OpenCardVolume(card.driveIndex);
  card.sectorCount = static_cast<uint32_t>(kCardBytes / 512);
  pelloria::ToolSettings settings;
  pelloria::TaskStatus task;
  pelloria::ToolContext ctx{"Pelloria", &settings, &card, &task};
  Rows rows;
  rows.folder = out + "/";
  task.page = &rows;
  task.recoveryList = &rows;
  pelloria::RecoveryTypeMask mask =
      1ull << pelloria::kTypeJpeg | 1ull << pelloria::kTypePng | 1ull << pelloria::kTypeBmp;
  task.SetState(pelloria::kStarting);
  pelloria::FullScanThreadProc(ctx, mask);
  bool scanned = task.State() == pelloria::kFinished;
  task.SetState(pelloria::kStarting);
  pelloria::RecoverCarvedThreadProc(ctx, rows);
  bool copied = task.State() == pelloria::kFinished;

  pelloria::CloseCardVolume(card);
  plat::dev::SetBackend(nullptr);
  return scanned && copied ? 0 : 1;
}

int CountFiles(const fs::path& folder) {
  int n = 0;
  if (!fs::exists(folder)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().extension() != ".log" &&
        e.path().filename() != "report.xml") {
      ++n;
    }
  }
  return n;
}

// Empties the page cache, so each side reads the image from the disk as it
// would read a card; false where this process may not.
bool DropPageCache() {
  ::sync();
  FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (f == nullptr) return false;
  bool ok = std::fputs("3\n", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

double Time(const std::string& command) {
  auto t0 = Clock::now();
  int rc = std::system((command + " >/dev/null 2>&1").c_str());
  auto t1 = Clock::now();
  if (rc != 0) std::fprintf(stderr, "command failed: %s\n", command.c_str());
  return Seconds(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--ours") return RunOurs(argv[2], argv[3]);
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  fs::path image = folder / "pelloria_carve_bench.img";
  fs::path ours = folder / "pelloria_carve_ours", theirs = folder / "pelloria_carve_photorec";
  const std::string self = fs::canonical("/proc/self/exe").string();
  int placed = MakeImage(image);
  bool cold = true;
  std::vector<double> oursRuns, theirRuns;
  int oursCount = 0, theirCount = 0;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(ours);
    fs::remove_all(theirs);
    fs::create_directories(ours);
    fs::create_directories(theirs);
    cold = DropPageCache() && cold;
    oursRuns.push_back(
        Time("'" + self + "' --ours '" + image.string() + "' '" + ours.string() + "'"));
    oursCount = CountFiles(ours);
    cold = DropPageCache() && cold;
    theirRuns.push_back(Time("cd '" + theirs.string() + "' && photorec /d '" +
                             (theirs / "rec").string() + "' /cmd '" + image.string() +
                             "' partition_none,fileopt,everything,disable,jpg,enable,png,enable,"
                             "bmp,enable,search"));
    theirCount = CountFiles(theirs);
  }
  double a = UpperMedian(oursRuns), b = UpperMedian(theirRuns);
  if (!cold) {
    std::printf(
        "the page cache could not be emptied: photorec read the image from memory, ours "
        "from the disk (direct I/O)\n");
  }
  std::printf(
      "carving %d pictures in 512 MiB: ours %.3f s (%d files), photorec %.3f s (%d files), "
      "ratio %.3f\n",
      placed, a, oursCount, b, theirCount, a / b);
  if (std::getenv("FT_BENCH_KEEP") == nullptr) {
    fs::remove(image);
    fs::remove_all(ours);
    fs::remove_all(theirs);
  }
  return 0;
}
