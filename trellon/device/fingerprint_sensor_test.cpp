// The fingerprint-sensor test against a stand-in sensor library.
#include "trellon/device/fingerprint_sensor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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
    get_ = reinterpret_cast<int (*)(const char*)>(library_.Symbol("fake_sensor_get"));
    if (set_ != nullptr) set_("reset", 0);
  }
  int Get(const char* key) const { return get_ != nullptr ? get_(key) : -1; }
  void Set(const char* key, int value) {
    // A fatal assertion returns from this method only, so it guards the call below but does not
    // end the test.
    ASSERT_NE(set_, nullptr);
    set_(key, value);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  plat::DynamicLibrary library_;
  void (*set_)(const char*, int) = nullptr;
  int (*get_)(const char*) = nullptr;
};

// Each row changes one setting of an otherwise working sensor, so the result shows which step
// stopped the test. The text keeps its opening line in each row, because that is written before
// the device is searched for.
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

// Both paths fail while the exports are being resolved, before the text is first assigned. The
// second library loads but lacks "control_TPE".
TEST(FingerprintSensorTest, MissingLibraryOrExportLeavesTheTextAlone) {
  SensorLibrary partial(FT_FAKE_SENSOR_NO_TPE);
  for (const std::string& path : {std::string("/nonexistent/fingerChip.so"), partial.Path()}) {
    std::string text = "untouched";
    FingerprintSensorTest sensor(path);
    EXPECT_EQ(sensor.RunFingerprintSensorTest(&text), 1) << path;
    EXPECT_EQ(text, "untouched");
  }
}

// In the second row the unheated mean of 5 is below 10, hence 20. Its back value is 12 unheated
// frames of 5 plus two runs of 110, 95, 80 and 65, so 760 / 20 = 38. The third row is as dark, but
// without a fall the polar value is 0 and code 8 replaces 20. In the last row the markers are
// missing, so the first cycle ends the evaluation with the text just cleared.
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

TEST(FingerprintSensorTest, AFailedGrabFailsTheEvaluation) {
  // A grab the library reports as failed counts as no frame, whether it
  // filled the buffer or left the previous (valid) frame in it.
  for (int stale : {0, 1}) {
    SensorLibrary library(FT_FAKE_SENSOR);
    library.Set("frame", 1);
    library.Set("stale", stale);
    std::string text;
    FingerprintSensorTest sensor(library.Path());
    EXPECT_EQ(sensor.EvaluateSensorImage(&text), 7) << stale;
    SensorLibraryCalls none;
    SensorFrame frame;
    EXPECT_EQ(FingerprintSensorTest::GrabSensorFrame(none, &frame), -1);
  }
}

TEST(FingerprintSensorTest, SlotProbeLeavesTheLibraryAfterAFailedPresenceTest) {
  struct Case {
    const char* key;
    int value;
  } cases[] = {{"found", 0}, {"init", 3}, {"frame", 1}, {"dummy", 0x0F}};
  for (const Case& c : cases) {
    SensorLibrary library(FT_FAKE_SENSOR);
    library.Set(c.key, c.value);
    CSlotDevice dev;
    dev.m_FingerprintLibrary = library.Path();
    std::string text;
    EXPECT_EQ(dev.ProbeFingerprintSensor(1, &text), 1) << c.key;
    EXPECT_EQ(library.Get("leaves"), 1) << c.key;
  }
}

TEST(FingerprintSensorTest, SlotsTakeTurnsAtTheLibrary) {
  SensorLibrary library(FT_FAKE_SENSOR);
  // The 200 microseconds apply to each frame. A passing probe takes 54 frames, one for presence,
  // three discarded and 50 measured, so a session lasts at least about 11 ms and unlocked threads
  // would very likely overlap.
  library.Set("slow", 200);
  std::vector<std::thread> slots;
  int results[4] = {-1, -1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    slots.emplace_back([&, i] {
      CSlotDevice dev;
      dev.m_FingerprintLibrary = library.Path();
      std::string text;
      // Each thread writes its own element, and the array is read after all threads are joined, so
      // it needs no lock.
      results[i] = dev.ProbeFingerprintSensor(1, &text);
    });
  }
  for (std::thread& t : slots) t.join();
  for (int r : results) EXPECT_EQ(r, 0);
  EXPECT_EQ(library.Get("overlaps"), 0);
  EXPECT_EQ(library.Get("leaves"), 4);
}

// Pairs sit on the edges of the steps: 15.9 is still step 0 and 16 is step 1. From 224 to 240 the
// level jumps from 19 to 23, and 255 stays at 23 as it is still step 15.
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
  // Without a fall the heated frames stay at 200, so the evaluation returns 8, which the probe
  // reports as 1 together with the evaluation's text.
  library.Set("fall", 0);
  EXPECT_EQ(dev.ProbeFingerprintSensor(1, &text), 1);
  EXPECT_EQ(text, "No thermal effect   ");
  dev.m_FingerprintLibrary = "/nonexistent/fingerChip.so";
  EXPECT_EQ(dev.ProbeFingerprintSensor(1, &text), 1);
}

}  // namespace
}  // namespace trellon
