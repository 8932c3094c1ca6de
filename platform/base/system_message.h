// The system's text for an error number, as FormatMessage gives it with
// FORMAT_MESSAGE_FROM_SYSTEM in US English (language 0x409): the sentence
// followed by CR LF. Numbers the layer does not know give "".
#pragma once

#include <cstdint>
#include <string>

namespace plat {

inline constexpr uint32_t kLanguageUsEnglish = 0x409;

std::string FormatSystemMessage(uint32_t error, uint32_t language = kLanguageUsEnglish);

}  // namespace plat
