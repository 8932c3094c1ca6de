// The fingerprint-sensor test against a stand-in sensor library.
#include "trellon/device/fingerprint_sensor.h"

#include <gtest/gtest.h>

#include "platform/base/dynamic_library.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

// Keeps the stand-in loaded for the test, as the device layer does, so the
// sensor's settings hold across the operations' own loads.
class SensorLibrary {
 public:
  explicit SensorLibrary(const char* path) : path_(path) {
    EXPECT_TRUE(library_.Open(path_));
    set_ = reinterpret_cast<void (*)(const char*, int)>(library_.Symbol("fake_sensor_set"));
    if (set_ != nullptr) set_("reset", 0);
  }
  void Set(const char* key, int value) {
    ASSERT_NE(set_, nullptr);
    set_(key, value);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  plat::DynamicLibrary library_;
  void (*set_)(const char*, int) = nullptr;
};

TEST(FingerprintSensorTest, PresenceTestOutcomes) {
  struct Case {
    const char* key;
    int value;
    int16_t result;
    const char* text;
  } cases[] = {
      {"dummy", 0x9E, 0, "Start sensor test "},
      {"dummy", 0x0F, 4, "Start sensor test TPE Dummy error. [ 15, 00 ]"},
      {"dummy", 0xA0, 4, "Start sensor test TPE Dummy error. [ 00, 10 ]"},
      {"found", 0, 1, "Start sensor test \r\n!!! Device Not Found (not connected?)"},
      {"init", 3, 2, "Start sensor test \r\n!!! Initialization failed."},
      {"frame", 1, 3, "Start sensor test "},
  };
  for (const Case& c : cases) {
    SensorLibrary library(FT_FAKE_SENSOR);
    library.Set(c.key, c.value);
    std::string text = "untouched";
    FingerprintSensorTest sensor(library.Path());
    EXPECT_EQ(sensor.RunFingerprintSensorTest(&text), c.result) << c.key << " " << c.value;
    EXPECT_EQ(text, c.text) << c.key << " " << c.value;
  }
}

TEST(FingerprintSensorTest, MissingLibraryOrExportLeavesTheTextAlone) {
  SensorLibrary partial(FT_FAKE_SENSOR_NO_TPE);
  for (const std::string& path : {std::string("/nonexistent/fingerChip.so"), partial.Path()}) {
    std::string text = "untouched";
    FingerprintSensorTest sensor(path);
    EXPECT_EQ(sensor.RunFingerprintSensorTest(&text), 1) << path;
    EXPECT_EQ(text, "untouched");
  }
}

TEST(FingerprintSensorTest, ImageEvaluation) {
  struct Case {
    int off, on, fall, marker;
    int16_t result;
    const char* text;
  } cases[] = {
      // Heated frames fall from 185 (level 15) to 65 (level 8) each cycle.
      {100, 200, 15, 1, 0, "Eval: back 95 / polar 7.0"},
      {5, 200, 15, 1, 20, "! Unconsistent slices  Eval: back 38 / polar 7.0"},
      {5, 100, 0, 1, 8, "No thermal effect   "},
      {100, 100, 0, 1, 8, "No thermal effect   "},
      {100, 200, 15, 0, 7, ""},
  };
  for (const Case& c : cases) {
    SensorLibrary library(FT_FAKE_SENSOR);
    library.Set("off", c.off);
    library.Set("on", c.on);
    library.Set("fall", c.fall);
    library.Set("marker", c.marker);
    std::string text;
    FingerprintSensorTest sensor(library.Path());
    EXPECT_EQ(sensor.EvaluateSensorImage(&text), c.result) << c.off << " " << c.fall;
    EXPECT_EQ(text, c.text);
  }
}

TEST(FingerprintSensorTest, ResponseLevels) {
  std::pair<float, uint16_t> cases[] = {{0, 0},    {15.9f, 0}, {16, 4},   {32, 6},  {48, 7},
                                        {208, 17}, {224, 19},  {240, 23}, {255, 23}};
  for (auto [mean, level] : cases) {
    EXPECT_EQ(FingerprintSensorTest::ResponseLevel(mean), level) << mean;
  }
}

TEST(FingerprintSensorTest, SlotProbeReturnsTheLibrarysLeaveResultOnlyWhenBothTestsPass) {
  SensorLibrary library(FT_FAKE_SENSOR);
  CSlotDevice dev;
  dev.m_FingerprintLibrary = library.Path();
  std::string text;
  EXPECT_EQ(dev.ProbeFingerprintSensor(1, &text), 0);
  library.Set("leave", 3);
  EXPECT_EQ(dev.ProbeFingerprintSensor(1, &text), 3);
  library.Set("leave", 0);
  library.Set("fall", 0);
  EXPECT_EQ(dev.ProbeFingerprintSensor(1, &text), 1);
  EXPECT_EQ(text, "No thermal effect   ");
  dev.m_FingerprintLibrary = "/nonexistent/fingerChip.so";
  EXPECT_EQ(dev.ProbeFingerprintSensor(1, &text), 1);
}

}  // namespace
}  // namespace trellon
