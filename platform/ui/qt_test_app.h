// For widget tests: include it in a test file and the test program gets one
// QApplication for all its tests, on the offscreen platform unless the
// environment names another. Tests run on the UI thread.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace plat::ui::testing {

class QtTestApp : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "ft_ui_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtTestApp =
    ::testing::AddGlobalTestEnvironment(new QtTestApp);

}  // namespace plat::ui::testing
