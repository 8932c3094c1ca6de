/*
 * Splits the filter at its bars, then joins the parts in pairs as Qt name filters.
 */
#include "zamble/ui/frame/file_filter.h"

std::vector<std::string> NameFiltersOf(std::string_view filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // An end position equal to the size still yields a last, empty part: "A|*.a||" splits into "A",
  // "*.a", "" and "".
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string_view::npos) bar = filter.size();
    parts.emplace_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    const std::string& name = parts[i];
    const std::string& pattern = parts[i + 1];
    // The empty pair left by the closing bars ends the list.
    if (name.empty() || pattern.empty()) break;
    // Several patterns are separated by ';' here and by spaces in Qt.
    std::string qtPattern;
    for (char c : pattern) qtPattern += c == ';' ? ' ' : c;
    if (name.find("(" + pattern + ")") != std::string::npos) {
      out.push_back(name.substr(0, name.find('(')) + "(" + qtPattern + ")");
    } else {
      out.push_back(name + " (" + qtPattern + ")");
    }
  }
  return out;
}
