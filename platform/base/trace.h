// The debugger output of the programs: lines kept in memory for tests and
// written to stderr when FT_TRACE is set in the environment.
#pragma once

#include <string>
#include <vector>

namespace plat {

void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void TraceString(const std::string& text);
// The lines traced since the last clear (at most the last 10000).
std::vector<std::string> TraceLines();
void ClearTrace();

}  // namespace plat
