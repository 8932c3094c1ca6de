/*
 * Tests a fingerprint sensor through function pointers resolved from a library at run time. The
 * presence test goes from finding the device to reading one frame and switching the thermal
 * element off. The image evaluation then takes cycles of frames with the element alternately off
 * and on, reduces each frame to its mean grey value and judges how far the response falls while
 * the element is on. Both return at the first failed step with that step's code.
 */
#include "trellon/device/fingerprint_sensor.h"

#include "platform/base/dynamic_library.h"
#include "platform/base/format.h"
#include "platform/base/sync.h"

namespace trellon {
namespace {

constexpr int kGreyFirst = 284;
constexpr int kGreyCount = 560;
constexpr int kCycles = 5;
constexpr int kFramesPerCycle = 10;

template <typename F>
bool Resolve(const plat::DynamicLibrary& library, const char* name, F* out) {
  *out = reinterpret_cast<F>(library.Symbol(name));
  return *out != nullptr;
}

}  // namespace

// Built on the first call, which the language makes thread-safe, and shared by all callers.
plat::CriticalSection& SensorLibraryLock() {
  static plat::CriticalSection lock;
  return lock;
}

// The variance is the mean of the squares minus the square of the truncated mean. Both results fit
// 16 bits: half the pixels at 0 and half at 255 give 32512 - 127 * 127 = 16383.
void FingerprintSensorTest::FrameStatistics(const SensorFrame& frame, int16_t* mean,
                                            int16_t* variance) {
  int32_t sum = 0;
  int32_t squares = 0;
  for (int i = 0; i < kGreyCount; ++i) {
    int32_t v = frame.bytes[kGreyFirst + i];
    sum += v;
    squares += v * v;
  }
  int32_t m = sum / kGreyCount;
  *mean = static_cast<int16_t>(m);
  *variance = static_cast<int16_t>(squares / kGreyCount - m * m);
}

// Divides the mean by 16, drops the fraction and maps the step to a level. A mean of 185 is step
// 11 and gives 15; 65 is step 4 and gives 8.
uint16_t FingerprintSensorTest::ResponseLevel(float mean) {
  float scaled = mean / 16.0f;
  uint16_t a = scaled <= 0.0f ? 0 : static_cast<uint16_t>(static_cast<int32_t>(scaled));
  if (a == 0) return 0;
  if (a == 1) return 4;
  if (a == 2) return 6;
  if (a <= 13) return static_cast<uint16_t>(a + 4);
  if (a == 14) return 19;
  return static_cast<uint16_t>(4 * a - 37);
}

int16_t FingerprintSensorTest::GrabSensorFrame(const SensorLibraryCalls& calls,
                                               SensorFrame* frame) {
  if (calls.getOneFrame == nullptr) return -1;
  // A grab the library reports as failed delivers no frame; the markers are
  // cleared first so that the previous frame can never pass for a new one.
  frame->bytes[1120] = frame->bytes[1121] = 0;
  if (calls.getOneFrame(frame->bytes, 2) != 0) return -10;
  return frame->bytes[1120] == 0x0F && frame->bytes[1121] == 0x0F ? 0 : -10;
}

void FingerprintSensorTest::SetSensorTpe(const SensorLibraryCalls& calls, int16_t on) {
  if (calls.controlTpe != nullptr) calls.controlTpe(on != 0 ? 1 : 0);
}

int16_t FingerprintSensorTest::RunFingerprintSensorTest(std::string* text) {
  plat::DynamicLibrary library;
  SensorLibraryCalls calls;
  if (!library.Open(path_) || !Resolve(library, "find_device", &calls.findDevice) ||
      !Resolve(library, "init_fingerChip", &calls.init) ||
      !Resolve(library, "control_TPE", &calls.controlTpe) ||
      !Resolve(library, "get_one_frame", &calls.getOneFrame)) {
    return 1;
  }
  *text = "Start sensor test ";
  if (calls.findDevice(kSensorProductName) != 0) {
    *text += "\r\n!!! Device Not Found (not connected?)";
    return 1;
  }
  if (calls.init() != 0) {
    *text += "\r\n!!! Initialization failed.";
    return 2;
  }
  if (calls.getOneFrame(presenceFrame_.bytes, 30) != 0) return 3;
  const uint8_t dummy = presenceFrame_.bytes[1123];
  // 0x9E splits into 14 and 9 and passes. 0x0F fails on its low half, 0xA0 on its high half of 10.
  const int low = dummy & 0x0F;
  const int high = dummy >> 4;
  if (low == 0x0F || high >= 10) {
    *text += plat::Format("TPE Dummy error. [ %02d, %02d ]", low, high);
    return 4;
  }
  if (calls.controlTpe(0) != 0) {
    *text += "\r\n!!! Control TPE failed.";
    return 5;
  }
  return 0;
}

int16_t FingerprintSensorTest::EvaluateSensorImage(std::string* text) {
  plat::DynamicLibrary library;
  SensorLibraryCalls calls;
  if (!library.Open(path_) || !Resolve(library, "init_fingerChip", &calls.init)) return 1;
  // Frames and the thermal element are reached through their exports; a
  // library without them delivers no frame.
  Resolve(library, "get_one_frame", &calls.getOneFrame);
  // The results are ignored on purpose: a null frame call makes the first cycle's grab return -1,
  // which ends in code 7, and a null control call is skipped.
  Resolve(library, "control_TPE", &calls.controlTpe);
  text->clear();
  if ((calls.init() & 0xFFFF) != 0) {
    *text += "\r\n!!! Initialization failed.";
    return 6;
  }
  SensorFrame frame;
  int16_t mean[kCycles * kFramesPerCycle] = {};
  int16_t variance[kCycles * kFramesPerCycle] = {};
  // Three frames are taken and thrown away before measuring; a failed grab does not matter here.
  for (int i = 0; i < 3; ++i) {
    int16_t m = 0;
    int16_t v = 0;
    GrabSensorFrame(calls, &frame);
    FrameStatistics(frame, &m, &v);
  }
  // Odd cycles are heated, so entries 10-19 and 30-39 of the arrays belong to the element being
  // on.
  for (int r = 0; r < kCycles; ++r) {
    SetSensorTpe(calls, static_cast<int16_t>(r % 2));
    for (int k = 0; k < kFramesPerCycle; ++k) {
      if (GrabSensorFrame(calls, &frame) < 0) return 7;
      FrameStatistics(frame, &mean[10 * r + k], &variance[10 * r + k]);
    }
  }
  SetSensorTpe(calls, 0);

  int16_t status = 0;
  // Looks at the last frame of the first unheated cycle. The status is only noted, as the thermal
  // check below still runs and its code 8 takes precedence.
  if (mean[9] < 10 || mean[9] > 246) {
    *text = "! Unconsistent slices  ";
    status = 20;
  }
  int32_t backSum = 0;
  int backCount = 0;
  for (int j = 0; j < kCycles * kFramesPerCycle; ++j) {
    // Averages the last four frames of each cycle, 20 in all.
    if (j % 10 >= 6) {
      backSum += mean[j];
      ++backCount;
    }
  }
  const int32_t back = backSum / backCount;
  // The fall in level from the second to the last frame of each heated cycle, averaged over the
  // two. Means of 185 and 65 give levels 15 and 8, so 7.0.
  const double polar = (static_cast<double>(ResponseLevel(mean[11])) - ResponseLevel(mean[19]) +
                        ResponseLevel(mean[31]) - ResponseLevel(mean[39])) /
                       2.0;
  *text += plat::Format("Eval: back %i / polar %3.1f", back & 0xFF, polar);
  if (polar < 1.0) {
    *text = "No thermal effect   ";
    return 8;
  }
  return status;
}

}  // namespace trellon
