// For tests: a fresh temporary folder per test whose "registry.ini" backs
// the process's settings store, both gone when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry/settings_store.h"

namespace plat::reg {

class TempStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "registry_store_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    store_ = std::make_shared<SettingsStore>((dir_ / "registry.ini").string());
    SetSettingsStore(store_);
  }
  void TearDown() override {
    SetSettingsStore(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::shared_ptr<SettingsStore> store_;
};

}  // namespace plat::reg
