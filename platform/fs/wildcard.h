// The file-name patterns of FindFirstFile: '*' and '?' with the old DOS rules
// ("*.*" is everything, "*." names without an extension, a '?' before a dot or
// at the end may match nothing), without regard to case.
#pragma once

#include <string>

namespace plat::fs {

bool MatchesFilePattern(const std::u16string& pattern, const std::u16string& name);
bool HasWildcards(const std::u16string& pattern);

}  // namespace plat::fs
