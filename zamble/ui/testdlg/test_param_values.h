// The parameters of a bulk, interrupt or isochronous transfer test as the
// test-parameter dialogs keep them in the profile: packet size, iteration
// count, input file and the data-from-file flag, one section per test.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/app_profile.h"

// What tells the three dialogs apart.
struct TestParamKind {
  int dialogId;
  const char* caption;
  int packetGroupId;
  const char* packetGroupText;
  const char* section;
};

inline constexpr TestParamKind kBulkTestParams = {139, "Bulk testing parameters", 1019,
                                                  "Bulk Packet Data Size", "Bulk"};
inline constexpr TestParamKind kInterruptTestParams = {141, "Interrupt testing parameters", 1038,
                                                       "Interrupt Packet Data Size", "Intr"};
inline constexpr TestParamKind kIsoTestParams = {144, "ISO testing parameters", 1039,
                                                 "ISO Packet Data Size", "ISO"};

// The slider ranges.
inline constexpr int kPacketSizeMin = 1;
inline constexpr int kPacketSizeMax = 100;
inline constexpr int kIterationMin = 1;
inline constexpr int kIterationMax = 50;
inline constexpr int kIterationTicks = 5;

struct TestParamValues {
  int packetSize = 32;
  int iteration = 1;
  std::string inFile;
  int check = 1;  // data from the file
};

// The four values of the section, each with its default when absent; a
// packet size or iteration count outside its slider's range is brought to
// the nearest end of the range, which is what the slider shows.
TestParamValues ReadTestParams(const plat::reg::AppProfile& profile, const char* section);
// Writes "Packet Size:", "Iteration:", "In File:" and "Check:".
void WriteTestParams(const plat::reg::AppProfile& profile, const char* section,
                     const TestParamValues& values);

// "%02d bytes/Unit" with the smaller of the two packet sizes.
std::string PacketUnitText(uint32_t inPacketSize, uint32_t outPacketSize);
// The packet slider's tick frequency: a tenth of the packet size.
int PacketTickFrequency(int packetSize);
