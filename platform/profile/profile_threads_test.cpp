/*
 * Drives one profile file from sixteen threads and checks that no write is lost. The fixture gives
 * each test a temporary directory of its own; the threads write through the profile functions, are
 * joined, and the test thread then reads the results back. One test mixes a counter guarded by a
 * mutex with unlocked writes to other keys. The other writes distinct keys into shared sections
 * with no lock of its own.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/format.h"
#include "platform/profile/profile.h"

namespace plat {
namespace {
namespace fs = std::filesystem;

class ProfileThreads : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "profile_threads_XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer; afterwards
    // pattern holds the real directory name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = (dir_ / "station.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string file_;
};

// The serial-number counter: every slot thread reads, advances and writes it
// back under the station's own lock, while the file also sees other writes.
TEST_F(ProfileThreads, CounterUnderExternalLockLosesNoIncrement) {
  ASSERT_TRUE(WritePrivateProfileString("Customize Info", "Serial Number", "0", file_.c_str()));
  std::mutex stationLock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        {
          // The guard must cover both the read and the write. Otherwise two threads could both
          // read 7 and both store 8, and one increment would be gone.
          std::lock_guard<std::mutex> guard(stationLock);
          uint32_t value =
              GetPrivateProfileInt("Customize Info", "Serial Number", -1, file_.c_str());
          // The counter is seeded as decimal "0" but written back in hex, so reading it must
          // accept the 0x prefix; the last value stored is 0x320.
          std::string next = Format("0x%x", value + 1);
          ASSERT_TRUE(WritePrivateProfileString("Customize Info", "Serial Number", next.c_str(),
                                                file_.c_str()));
        }
        // Unlocked writes of other keys of the same file in between.
        std::string key = Format("slot %d", t);
        ASSERT_TRUE(WritePrivateProfileString("Slots", key.c_str(), Format("%d", i).c_str(),
                                              file_.c_str()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 16 threads times 50 rounds make 800.
  EXPECT_EQ(GetPrivateProfileInt("Customize Info", "Serial Number", -1, file_.c_str()), 800u);
  for (int t = 0; t < 16; ++t) {
    EXPECT_EQ(GetPrivateProfileInt("Slots", Format("slot %d", t).c_str(), -1, file_.c_str()), 49u);
  }
}

TEST_F(ProfileThreads, ConcurrentWritersOfDifferentKeysLoseNone) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Four threads share each section: threads 1, 5, 9 and 13 all add keys to "Section 1".
        std::string section = Format("Section %d", t % 4);
        std::string key = Format("key %d.%d", t, i);
        // Since i stays below 20, t * 100 + i is different for each key: thread 3 in round 7
        // writes 307.
        ASSERT_TRUE(WritePrivateProfileString(section.c_str(), key.c_str(),
                                              Format("%d", t * 100 + i).c_str(), file_.c_str()));
        // A reader never sees a half-written file.
        EXPECT_EQ(GetPrivateProfileString(section.c_str(), key.c_str(), "", file_.c_str()),
                  Format("%d", t * 100 + i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 16; ++t) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(GetPrivateProfileInt(Format("Section %d", t % 4).c_str(),
                                     Format("key %d.%d", t, i).c_str(), -1, file_.c_str()),
                static_cast<uint32_t>(t * 100 + i));
    }
  }
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

}  // namespace
}  // namespace plat
