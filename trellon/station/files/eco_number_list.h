// The engineering-change (ECO) number list of the station: a text file of
// lines "number,file name" that names the parameter file of each ECO number.
// ".\KV9-MP.ini" serves production, ".\KV9-QC.ini" the quality check.
#pragma once

#include <string>

namespace trellon {

inline constexpr const char* kEcoMpList = ".\\KV9-MP.ini";
inline constexpr const char* kEcoQcList = ".\\KV9-QC.ini";

struct EcoLine {
  std::string number;    // before the last comma, without trailing white space
  std::string fileName;  // after it, without leading white space
};
// Splits a list line at its last comma; false for a line without one.
bool SplitEcoLine(const std::string& line, EcoLine* out);

// Looks `number` up (ignoring case) in the list file, which is created empty
// when missing. The result is ".\" followed by the file name of the first
// matching line; empty, after the message "EcoNumber not found!", when no
// line matches. A line whose file name is not a plain file name in the
// current folder (a folder part, "..", a drive) is not taken, so the list
// cannot point the station outside its folder. `found` gets the number part
// of the matching line.
std::string LookUpEcoNumber(const std::string& listFile, const std::string& number,
                            std::string* found = nullptr);

}  // namespace trellon
