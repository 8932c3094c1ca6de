// For tests: sets SIM_RIG (or unsets it, for null) for the lifetime of the
// object and puts back what was there before.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace plat::ui::testing {

class ScopedSimRig {
 public:
  explicit ScopedSimRig(const char* value) {
    if (const char* old = std::getenv("SIM_RIG")) previous_ = old;
    Put(value);
  }
  ~ScopedSimRig() { Put(previous_ ? previous_->c_str() : nullptr); }
  ScopedSimRig(const ScopedSimRig&) = delete;
  ScopedSimRig& operator=(const ScopedSimRig&) = delete;

 private:
  static void Put(const char* value) {
    if (value) {
      setenv("SIM_RIG", value, 1);
    } else {
      unsetenv("SIM_RIG");
    }
  }
  std::optional<std::string> previous_;
};

}  // namespace plat::ui::testing
