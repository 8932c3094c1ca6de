// A stand-in for the outside sensor library in tests: a sensor whose grey
// level, dummy byte and thermal response are set through fake_sensor_set.
// Built twice, once without "control_TPE".
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

struct FakeSensor {
  int found = 1;
  int initResult = 0;
  int frameResult = 0;
  int markerValid = 1;
  int dummy = 0x9E;
  int offLevel = 100;
  int onLevel = 200;  // the first frame after the element is switched on
  int fallPerFrame = 15;
  int leaveResult = 0;
  int heating = 0;
  int framesSinceOn = 0;
  int stale = 0;  // a failed grab leaves the caller's buffer as it was
  int slowUs = 0;
};
FakeSensor sensor;
// Sessions from find_device to leave_fingerChip: callers that overlap
// them are counted, as are the leave calls.
std::atomic<int> sessions{0};
std::atomic<int> overlaps{0};
std::atomic<int> leaves{0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void fake_sensor_set(const char* key, int value) {
  if (std::strcmp(key, "reset") == 0) {
    sensor = FakeSensor{};
    sessions = 0;
    overlaps = 0;
    leaves = 0;
  }
  if (std::strcmp(key, "stale") == 0) sensor.stale = value;
  if (std::strcmp(key, "slow") == 0) sensor.slowUs = value;
  if (std::strcmp(key, "found") == 0) sensor.found = value;
  if (std::strcmp(key, "init") == 0) sensor.initResult = value;
  if (std::strcmp(key, "frame") == 0) sensor.frameResult = value;
  if (std::strcmp(key, "marker") == 0) sensor.markerValid = value;
  if (std::strcmp(key, "dummy") == 0) sensor.dummy = value;
  if (std::strcmp(key, "off") == 0) sensor.offLevel = value;
  if (std::strcmp(key, "on") == 0) sensor.onLevel = value;
  if (std::strcmp(key, "fall") == 0) sensor.fallPerFrame = value;
  if (std::strcmp(key, "leave") == 0) sensor.leaveResult = value;
}

__attribute__((visibility("default"))) int fake_sensor_get(const char* key) {
  if (std::strcmp(key, "overlaps") == 0) return overlaps;
  if (std::strcmp(key, "leaves") == 0) return leaves;
  return -1;
}

__attribute__((visibility("default"))) int find_device(const char* productName) {
  if (sessions.fetch_add(1) > 0) ++overlaps;
  return sensor.found && productName != nullptr && std::strlen(productName) == 13 ? 0 : 1;
}

__attribute__((visibility("default"))) int init_fingerChip() {
  return sensor.initResult;
}

__attribute__((visibility("default"))) int get_one_frame(uint8_t* frame, int mode) {
  (void)mode;
  if (sensor.slowUs > 0) usleep(static_cast<useconds_t>(sensor.slowUs));
  if (sensor.frameResult != 0 && sensor.stale) return sensor.frameResult;
  int level = sensor.offLevel;
  if (sensor.heating) level = sensor.onLevel - sensor.fallPerFrame * sensor.framesSinceOn++;
  if (level < 0) level = 0;
  std::memset(frame, 0, 1124);
  std::memset(frame + 284, level, 560);
  frame[1120] = frame[1121] = sensor.markerValid ? 0x0F : 0x00;
  frame[1123] = static_cast<uint8_t>(sensor.dummy);
  return sensor.frameResult;
}

#ifndef FAKE_SENSOR_WITHOUT_TPE
__attribute__((visibility("default"))) int control_TPE(int on) {
  sensor.heating = on;
  sensor.framesSinceOn = 0;
  return 0;
}
#endif

__attribute__((visibility("default"))) int leave_fingerChip() {
  ++leaves;
  if (sessions > 0) --sessions;
  return sensor.leaveResult;
}
}
