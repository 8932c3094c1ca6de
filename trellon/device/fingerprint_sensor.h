// The fingerprint-sensor test of drives that carry a sensor: a presence
// test and an image evaluation, both through the outside sensor library
// "fingerChip". Each operation opens the library by its absolute path,
// resolves the exports it calls and closes its handle after its last call;
// the caller keeps its own handle open around the whole test, so the
// library and the sensor state it holds stay loaded.
#pragma once

#include <cstdint>
#include <string>

namespace plat {
class CriticalSection;
}

namespace trellon {

// The library serves one caller at a time: a slot holds this lock from its
// presence test to its "leave_fingerChip".
plat::CriticalSection& SensorLibraryLock();

constexpr int kSensorFrameBytes = 1124;

// The sensor's frame: 560 grey values at bytes 284-843, marker bytes 0x0F at
// 1120 and 1121, the thermal element's dummy byte at 1123.
struct SensorFrame {
  uint8_t bytes[kSensorFrameBytes] = {};
};

// The library's exports as the station calls them.
struct SensorLibraryCalls {
  int (*findDevice)(const char* productName) = nullptr;
  int (*init)() = nullptr;
  int (*getOneFrame)(uint8_t* frame, int mode) = nullptr;
  int (*controlTpe)(int on) = nullptr;
};

class FingerprintSensorTest {
 public:
  explicit FingerprintSensorTest(std::string libraryPath) : path_(std::move(libraryPath)) {}

  // 0 pass; 1 library or an export missing, or sensor not found; 2
  // initialisation failed; 3 no frame; 4 dummy byte out of range; 5 the
  // thermal element could not be switched off.
  int16_t RunFingerprintSensorTest(std::string* text);
  // 0 pass; 1 library or export missing; 6 initialisation failed; 7 a frame
  // of the cycles failed; 8 no thermal effect; 20 inconsistent slices.
  int16_t EvaluateSensorImage(std::string* text);

  static void FrameStatistics(const SensorFrame& frame, int16_t* mean, int16_t* variance);
  static uint16_t ResponseLevel(float mean);
  static int16_t GrabSensorFrame(const SensorLibraryCalls& calls, SensorFrame* frame);
  static void SetSensorTpe(const SensorLibraryCalls& calls, int16_t on);

 private:
  std::string path_;
  // The presence test's frame; each test object has its own, so tests of
  // several slots at once never share a buffer.
  SensorFrame presenceFrame_;
};

// The product-name text handed to "find_device" (13 characters).
inline constexpr const char kSensorProductName[] = "USB-FP-SENSOR";

}  // namespace trellon
