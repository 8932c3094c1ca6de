// File-dialog filters written as "Name|pattern|Name|pattern||" turned into
// the name filters of a Qt file dialog ("Name (pattern)").
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One entry per name and pattern pair; a name that does not already show its
// pattern gets it appended in parentheses. A trailing name without pattern
// is dropped.
std::vector<std::string> NameFiltersOf(std::string_view filter);
