/*
 * Checks Append against real files in a scratch folder, first from one thread and then from many
 * at once. The single-threaded tests look at return codes and, where a file exists, its whole
 * contents. The threaded one rebuilds each expected line from the numbers found in it, so a torn
 * or mixed line shows up as a mismatch.
 */
#include "trellon/device/append_file.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/format.h"
#include "trellon/device/test_support.h"

namespace trellon {
namespace {

using testing::ReadAll;
using testing::ScratchFolder;
using testing::WriteAll;

TEST(AppendFileTest, CreatesAMissingFileAndAddsAtTheEnd) {
  ScratchFolder dir;
  std::string file = dir.File("report.txt");
  CAppendFile writer;
  EXPECT_EQ(writer.Append(file, "A\r\n"), 0);
  EXPECT_EQ(writer.Append(file, "B\r\n"), 0);
  EXPECT_EQ(ReadAll(file), "A\r\nB\r\n");
  EXPECT_EQ(writer.handle, plat::kInvalidHandleValue);

  WriteAll(file, "old\n");
  // The text goes straight after the existing bytes, and no line end is added to it.
  EXPECT_EQ(writer.Append(file, "new"), 0);
  EXPECT_EQ(ReadAll(file), "old\nnew");
}

TEST(AppendFileTest, DisabledWriterWritesNothingAndSucceeds) {
  ScratchFolder dir;
  std::string file = dir.File("report.txt");
  WriteAll(file, "kept");
  CAppendFile writer;
  writer.enabled = 0x100;  // only the low byte counts
  // 0x100 & 0xFF is 0, so Append returns before it opens the file.
  EXPECT_EQ(writer.Append(file, "x"), 0);
  EXPECT_EQ(ReadAll(file), "kept");
}

TEST(AppendFileTest, UnwritablePathFails) {
  ScratchFolder dir;
  CAppendFile writer;
  // CreateFile makes a file but not its parent folders, so both opens in Append fail.
  EXPECT_EQ(writer.Append(dir.File("missing/folder/report.txt"), "x"), -1);
}

TEST(AppendFileTest, SixteenSlotsAppendingAtOnceKeepEveryLineWhole) {
  ScratchFolder dir;
  std::string file = dir.File("report.txt");
  constexpr int kThreads = 16;
  constexpr int kLines = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CAppendFile writer;  // one writer per slot, as every slot device has
      for (int i = 0; i < kLines; ++i) {
        // Each slot pads with its own number of x, from 20 for slot 0 to 125 for slot 15, so a
        // piece of another slot's line cannot pass unnoticed. A failed append shows in the count
        // below.
        writer.Append(file,
                      plat::Format("%c: slot %02d line %03d %s\r\n", 'D' + t % 20, t, i,
                                   std::string(static_cast<size_t>(20 + t * 7), 'x').c_str()));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(ReadAll(file));
  std::set<std::string> seen;
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    // getline removes only the \n, so an intact line still ends in \r.
    ASSERT_EQ(line.back(), '\r');
    int slot = -1, n = -1;
    char letter = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%c: slot %d line %d", &letter, &slot, &n), 3) << line;
    std::string expected =
        plat::Format("%c: slot %02d line %03d %s\r", 'D' + slot % 20, slot, n,
                     std::string(static_cast<size_t>(20 + slot * 7), 'x').c_str());
    ASSERT_EQ(line, expected);
    seen.insert(line);
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
  // 16 * 40 = 640 lines read and 640 distinct ones: together they rule out lost and doubled lines.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace trellon
