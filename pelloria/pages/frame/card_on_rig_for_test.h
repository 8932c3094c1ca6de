// What the card tools' rig tests share: a rig installed as the device
// backend whose "reader" holds the card a page hands its worker, a page
// stand-in recording the reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pelloria/device/card_device.h"
#include "pelloria/pages/frame/tool_context.h"
#include "pelloria/pages/frame/worker_test_support.h"
#include "platform/base/clock.h"
#include "platform/device/backend.h"
#include "sim/rig/rig.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"

namespace pelloria::testing {

class CardOnRigTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseRig(); }

  void CloseRig() {
    CloseCardVolume(device);
    plat::dev::SetBackend(nullptr);
    rig.reset();
  }
  // Installs the rig `d` from the folder's "rig" and opens its reader's card
  // as a card of `sectors` sectors in a fresh device record.
  void InstallReader(const sim::RigDescription& d, uint32_t sectors) {
    CloseRig();
    std::string error;
    rig = sim::Rig::Create(d, {folder.Path() + "/rig", false}, &error);
    ASSERT_TRUE(rig) << error;
    sim::InstallRig(rig);
    letter = rig->LetterOf("reader");
    ASSERT_NE(letter, 0);
    device = CardDevice{};
    device.driveIndex = letter - 'A';
    device.volume = OpenCardVolume(device.driveIndex);
    ASSERT_TRUE(device.HasVolume());
    device.sectorCount = sectors;
    task.deviceCount = 1;
    task.page = &page;
    page.task = &task;
    context = ToolContext{"Pelloria", &settings, &device, &task};
  }
  const Report& last() { return page.reports.back(); }

  plat::ScopedFakeClock clock;
  sim::TempFolder folder;
  std::shared_ptr<sim::Rig> rig;
  char letter = 0;
  CardDevice device;
  ToolSettings settings;
  TaskStatus task;
  RecordingPage page;
  ToolContext context;
};

}  // namespace pelloria::testing
