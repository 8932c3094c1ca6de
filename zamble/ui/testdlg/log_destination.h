// The folder that the device test dialog writes its log files into: the
// profile value "Log Dest:" of section "Param" (empty when missing, which
// puts the files in the current folder).
#pragma once

#include <string>

namespace zamble {

inline constexpr const char kLogDestinationKey[] =
    "HKEY_CURRENT_USER\\Software\\Local AppWizard-Generated Applications\\Orlendt Zamble "
    "Test\\Param";
inline constexpr const char kLogDestinationValue[] = "Log Dest:";

std::string ReadLogDestination();

}  // namespace zamble
