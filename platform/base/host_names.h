// The computer's name and its workgroup. The workgroup comes from a setting
// (FT_WORKGROUP in the environment, else "WORKGROUP"); a test can set both
// and make the next lookups fail.
#pragma once

#include <string>

namespace plat {

// False when the lookup fails (or a test made it fail).
bool GetComputerName(std::string& name);
bool GetWorkgroupName(std::string& name);

// Test hooks. Overrides are cleared with an empty string.
void SetComputerNameOverride(const std::string& name);
void SetWorkgroupName(const std::string& name);
// The next `count` lookups of either name fail.
void FailNextNameLookups(int count);

}  // namespace plat
