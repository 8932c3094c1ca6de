/*
 * Checks string lookup, random numbers, aligned memory, host names and library loading, one test
 * each. The language, the name overrides and the forced failures outlive a test, so the tests use
 * up the failures they ask for, clear the names and end on English. The registered strings stay in
 * the table.
 */
#include <gtest/gtest.h>

#include "platform/base/aligned_buffer.h"
#include "platform/base/crt_random.h"
#include "platform/base/dynamic_library.h"
#include "platform/base/host_names.h"
#include "platform/base/string_table.h"

namespace plat {
namespace {

TEST(StringTable, PicksLanguageAndFallsBackToEnglish) {
  // Entry 9002 has no Chinese text and so drives the fallback, while 12345 is not registered here
  // and serves as the unknown id.
  static const StringEntry entries[] = {
      {9001, "Pass", "通过"},
      {9002, "Only English", nullptr},
  };
  RegisterStrings(entries);
  SetLanguage(Language::kChinese);
  EXPECT_EQ(LoadString(9001), "通过");
  EXPECT_EQ(LoadString(9002), "Only English");
  SetLanguage(Language::kEnglish);
  EXPECT_EQ(LoadString(9001), "Pass");
  EXPECT_EQ(LoadString(12345), "");
  EXPECT_FALSE(HasString(12345));
}

TEST(CrtRandom, MatchesTheRuntimeSequence) {
  CrtRandom r(1);
  EXPECT_EQ(r.Next(), 41);
  EXPECT_EQ(r.Next(), 18467);
  EXPECT_EQ(r.Next(), 6334);
  srand(1);
  EXPECT_EQ(rand(), 41);
}

TEST(AlignedBuffer, AlignedZeroedAndFailsOnRequest) {
  AlignedBuffer b(10000);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % kPageSize, 0u);
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b.data()[i], 0);
  // One failure is requested: `failed` uses it up, so `next` succeeds with the same size.
  FailNextAllocations(1);
  AlignedBuffer failed(512);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.size(), 0u);
  AlignedBuffer next(512);
  EXPECT_TRUE(next.ok());
}

TEST(HostNames, LookupsFailOnRequestThenRecover) {
  SetComputerNameOverride("STATION-07");
  SetWorkgroupName("LINE3");
  // Both lookups draw on the same count, so one failing call of each uses up the 2 and the third
  // call succeeds.
  FailNextNameLookups(2);
  std::string name;
  EXPECT_FALSE(GetComputerName(name));
  EXPECT_FALSE(GetWorkgroupName(name));
  EXPECT_TRUE(GetComputerName(name));
  EXPECT_EQ(name, "STATION-07");
  EXPECT_TRUE(GetWorkgroupName(name));
  EXPECT_EQ(name, "LINE3");
  SetComputerNameOverride("");
  SetWorkgroupName("");
}

TEST(DynamicLibrary, RefusesRelativeNames) {
  DynamicLibrary lib;
  std::string error;
  // This name is relative and the error must say so; the later one is absolute but names a file
  // that does not exist.
  EXPECT_FALSE(lib.Open("libm.so.6", &error));
  EXPECT_NE(error.find("absolute"), std::string::npos);
  EXPECT_FALSE(lib.Open("/nonexistent/libx.so", &error));
  EXPECT_FALSE(lib.IsOpen());
}

}  // namespace
}  // namespace plat
