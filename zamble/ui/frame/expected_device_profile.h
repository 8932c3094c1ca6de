// The device descriptor values the descriptor test expects, as the user's
// profile keeps them in section "Option"; a missing value reads as the test
// firmware's (ExpectedDevice's defaults), and a value out of its field's
// range is not taken either.
#pragma once

#include "platform/registry/app_profile.h"
#include "zamble/test/transfer_tests.h"

inline constexpr const char kOptionExpectVendorId[] = "ExpectVendorId";
inline constexpr const char kOptionExpectProductId[] = "ExpectProductId";
inline constexpr const char kOptionExpectBcdDevice[] = "ExpectBcdDevice";
inline constexpr const char kOptionExpectManufacturer[] = "ExpectManufacturerIndex";
inline constexpr const char kOptionExpectProduct[] = "ExpectProductIndex";
inline constexpr const char kOptionExpectSerialNumber[] = "ExpectSerialNumberIndex";

zamble::ExpectedDevice ReadExpectedDevice(const plat::reg::AppProfile& profile);
