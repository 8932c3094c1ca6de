/*
 * Carries one test's parameters between its profile section and a TestParamValues, and derives the
 * unit text and tick spacing the dialog shows.
 */
#include "zamble/ui/testdlg/test_param_values.h"

#include <algorithm>

#include "platform/base/format.h"

TestParamValues ReadTestParams(const plat::reg::AppProfile& profile, const char* section) {
  TestParamValues v;
  // The fallback is the struct's own default, so defaults live in one place. Only the two slider
  // values are clamped.
  v.packetSize = std::clamp(profile.GetProfileInt(section, "Packet Size:", v.packetSize),
                            kPacketSizeMin, kPacketSizeMax);
  v.iteration = std::clamp(profile.GetProfileInt(section, "Iteration:", v.iteration), kIterationMin,
                           kIterationMax);
  v.inFile = profile.GetProfileString(section, "In File:", "");
  v.check = profile.GetProfileInt(section, "Check:", v.check);
  return v;
}

void WriteTestParams(const plat::reg::AppProfile& profile, const char* section,
                     const TestParamValues& values) {
  // The keys, colons included, must match those in ReadTestParams, or the defaults would return.
  profile.WriteProfileInt(section, "Packet Size:", values.packetSize);
  profile.WriteProfileInt(section, "Iteration:", values.iteration);
  profile.WriteProfileString(section, "In File:", values.inFile);
  profile.WriteProfileInt(section, "Check:", values.check);
}

std::string PacketUnitText(uint32_t inPacketSize, uint32_t outPacketSize) {
  return plat::Format("%02u bytes/Unit", std::min(inPacketSize, outPacketSize));
}

int PacketTickFrequency(int packetSize) {
  // Whole division: 32 gives 3, and sizes below 10 give 0, for which QSlider picks a spacing from
  // its own steps.
  return packetSize / 10;
}
