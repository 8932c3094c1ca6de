// For tests: the process's settings store on a file of a fresh temporary
// folder while the object lives, so each test starts with an empty profile.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry/settings_store.h"
#include "zamble/ui/frame/zamble_profile.h"

namespace zamble::testing {

class ScopedEmptyProfile {
 public:
  ScopedEmptyProfile() {
    std::string pattern = ::testing::TempDir() + "zamble_profile_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    dir_ = pattern;
    store_ = std::make_shared<plat::reg::SettingsStore>((dir_ / "registry.ini").string());
    plat::reg::SetSettingsStore(store_);
  }
  ~ScopedEmptyProfile() {
    plat::reg::SetSettingsStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScopedEmptyProfile(const ScopedEmptyProfile&) = delete;
  ScopedEmptyProfile& operator=(const ScopedEmptyProfile&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  plat::reg::SettingsStore& Store() { return *store_; }
  // Whether the section holds any value.
  bool SectionEmpty(const char* section) const {
    return store_->ValueNames(ZambleProfile().SectionKey(section)).empty();
  }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<plat::reg::SettingsStore> store_;
};

}  // namespace zamble::testing
