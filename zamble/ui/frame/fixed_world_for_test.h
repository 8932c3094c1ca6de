// For tests of the frame on a fixed USB world: the world served as the
// process's USB world, its nodes opened and its device keys served over it,
// with an empty profile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "platform/registry/device_keys.h"
#include "platform/topology/usb_model.h"
#include "platform/topology/world_source.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "zamble/ui/frame/profile_for_test.h"

namespace zamble::testing {

class FixedWorldTest : public ::testing::Test {
 protected:
  void ServeWorld(std::shared_ptr<const plat::topo::UsbWorld> world) {
    plat::winview::RegisterUsbNodeOpener();
    plat::winview::InstallDeviceKeys();
    source_ = std::make_shared<plat::topo::FixedWorldSource>(std::move(world));
    plat::topo::SetUsbWorldSource(source_);
  }
  void TearDown() override {
    plat::topo::SetUsbWorldSource(nullptr);
    plat::reg::SetDeviceKeyProvider(nullptr);
  }
  // The frame reads its options from the profile: the defaults here.
  ScopedEmptyProfile profile_;
  std::shared_ptr<plat::topo::FixedWorldSource> source_;
};

}  // namespace zamble::testing
