// A slot job follows its own drive: when the operator pulls it and plugs
// another drive that takes its letter, the job neither ejects nor waits for
// the newcomer; a job whose drive is never pulled stops waiting when the
// station asks it to. Every slot ends "Default".
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/station_fakes_for_test.h"
#include "trellon/station/scan/drive_holder_lookup.h"

namespace trellon {
namespace {

using testing::FakeStationView;
using testing::FlashRig;
using testing::RigDriveScanner;

bool Ejected(FlashRig& rig, const std::string& name) {
  for (const sim::CommandRecord& c : rig.Rig().CommandLog(name)) {
    if (c.cdb[0] == 0x1B && (c.cdb[4] & 0x02)) return true;
  }
  return false;
}

// Stands by while the station waits for a drive to be pulled. When the
// station clock has gone on for an hour past Arm() with the drive `stuck`
// still plugged while nothing else runs (`quiet`), a job is waiting for the
// wrong drive: the helper pulls it so that the test can end, and notes that
// it had to.
class Rescuer {
 public:
  Rescuer(FlashRig& rig, std::string stuck, std::function<bool()> quiet = {})
      : rig_(rig), stuck_(std::move(stuck)), quiet_(std::move(quiet)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const uint64_t since = since_.load();
        if (since != 0 && plat::clock().TickMs() > since + 3600 * 1000 && (!quiet_ || quiet_()) &&
            rig_.Rig().IsPlugged(stuck_)) {
          rig_.Rig().Unplug(stuck_);
          rescued_ = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~Rescuer() {
    stop_ = true;
    thread_.join();
  }
  void Arm() { since_ = plat::clock().TickMs() + 1; }
  bool Rescued() const { return rescued_; }

 private:
  FlashRig& rig_;
  std::string stuck_;
  std::function<bool()> quiet_;
  std::atomic<uint64_t> since_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

class SlotJobRigTest : public ::testing::Test {
 protected:
  SlotJobRigTest() {
    RegisterStationStrings();
    SetStationNames("PC01", "LINE");
    plat::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) {
      return static_cast<int>(plat::kIdOk);
    });
  }
  ~SlotJobRigTest() override {
    plat::SetMessageBoxHandler({});
    g_SlotStatusTable().Initialize();
    SetStationNames("", "");
  }

  // A failed drive's job, straight to its outcome and its unplug wait.
  void RunFailedJob(FlashRig& rig, DriveRecord& record, FakeStationView& view,
                    const std::atomic<int>* endWaits) {
    const std::string folder = std::filesystem::path(rig.ParamPath()).parent_path().string();
    SetUpReportFiles(folder, rig.ParamPath());
    g_SlotStatusTable().Initialize();
    g_SlotStatusTable().logFolder = folder;
    g_SlotStatusTable().results[0] = msg::kHardwareError;
    record.error = msg::kHardwareError;
    int qc = 0;
    std::atomic<int> adel{0};
    int32_t busy = 0;
    plat::CriticalSection cs;
    TestInfoList list;
    SlotJobContext context{&view, &qc, &cs, &list, &adel, 0};
    auto* job = new CSlotJob(kJobTest, context, &record, 0, &busy);
    job->SetUnplugWaitEnd(endWaits);
    job->Run(nullptr);
  }

  DriveRecord Scanned(FlashRig& rig, const std::string& name) {
    DriveRecord r;
    EXPECT_EQ(testing::ScanLetter(rig.Letter(name), rig.ParamPath(), &r), 0);
    r.hasSlot = 1;
    r.slotIndex = 3;
    EXPECT_TRUE(FindDriveHolder(r.head.letter, &r.holder));
    return r;
  }

  plat::ScopedFakeClock clock;
};

// The operator pulled the drive and plugged a spare, which took its letter,
// before the job ejected it.
TEST_F(SlotJobRigTest, ADriveInTheFreedLetterIsNeitherEjectedNorWaitedFor) {
  FlashRig rig({{"d1", "qx7150-small", ""}, {"spare", "qx7150-small", "plugged = no\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  DriveRecord record = Scanned(rig, "d1");
  const char letter = rig.Letter("d1");
  std::string error;
  ASSERT_TRUE(rig.Rig().PullAndPlugSpare("d1", "spare", &error)) << error;
  ASSERT_EQ(rig.Letter("spare"), letter);
  FakeStationView view;
  {
    Rescuer rescuer(rig, "spare");
    rescuer.Arm();
    RunFailedJob(rig, record, view, nullptr);
    EXPECT_FALSE(rescuer.Rescued());
  }
  EXPECT_FALSE(Ejected(rig, "spare"));
  EXPECT_TRUE(rig.Rig().IsPlugged("spare"));
  EXPECT_EQ(view.History(3).back().text, "Default");
  EXPECT_EQ(view.LastOutcome(3).backColour, colour::kRed);
}

// A drive that is never pulled: the station ends the wait, and the slot is
// not left behind.
TEST_F(SlotJobRigTest, TheStationCanEndTheUnplugWait) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  DriveRecord record = Scanned(rig, "d1");
  std::atomic<int> endWaits{0};
  std::atomic<bool> stop{false};
  FakeStationView view;
  {
    Rescuer rescuer(rig, "d1");
    std::thread station([&] {
      while (!stop && !Ejected(rig, "d1")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      rescuer.Arm();
      endWaits = 1;
    });
    RunFailedJob(rig, record, view, &endWaits);
    stop = true;
    station.join();
    EXPECT_FALSE(rescuer.Rescued());
  }
  EXPECT_TRUE(Ejected(rig, "d1"));
  EXPECT_TRUE(rig.Rig().IsPlugged("d1"));
  EXPECT_EQ(view.History(3).back().text, "Default");
}

// A whole run: the failing drive is pulled at its eject and a spare plugged
// in the same instant takes its letter. The run ends, each drive is counted
// once and the spare is left alone.
TEST_F(SlotJobRigTest, StartEndsWhenASpareTakesAFailedDrivesLetter) {
  ASSERT_TRUE(testing::FlashPartTablesLoaded());
  FlashRig rig({{"d1", "qx7150-small", ""},
                {"d2", "qx7150-small", "write_errors = 100\n"},
                {"spare", "qx7150-small", "plugged = no\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const std::string content = rig.File("content");
  std::filesystem::create_directories(content);
  rig.WriteParameters(
      "[Customize Info]\nUSB VID = 4660\nUSB PID = 22136\n[Misc]\nMake Report = 1\n"
      "Source Folder = " +
      content + "\nVolume Label = PRODUCT\n[Extra]\nMode = 3\n");
  testing::RigStation station(rig, {"d1", "d2"});
  const char failedLetter = rig.Letter("d2");
  {
    // The passed drive's wait, too, runs the clock on until it is pulled.
    Rescuer rescuer(rig, "spare", [&] { return !rig.Rig().IsPlugged("d1"); });
    std::atomic<bool> stop{false};
    std::thread operatorThread([&] {
      bool swapped = false, pulled = false;
      while (!stop) {
        if (!pulled && Ejected(rig, "d1")) pulled = rig.Rig().Unplug("d1");
        if (!swapped && Ejected(rig, "d2")) {
          swapped = rig.Rig().PullAndPlugSpare("d2", "spare");
          rescuer.Arm();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    station.core.RunStartProcedure();
    stop = true;
    operatorThread.join();
    EXPECT_FALSE(rescuer.Rescued());
  }
  EXPECT_EQ(rig.Letter("spare"), failedLetter);
  EXPECT_FALSE(Ejected(rig, "spare"));
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 1);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
  EXPECT_EQ(station.view.LastOutcome(1).backColour, colour::kRed);
  EXPECT_EQ(station.view.History(0).back().text, "Default");
  EXPECT_EQ(station.view.History(1).back().text, "Default");
  EXPECT_EQ(g_SlotStatusTable().startRunning, 0);
}

}  // namespace
}  // namespace trellon
