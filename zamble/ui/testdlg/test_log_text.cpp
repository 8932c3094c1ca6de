/*
 * Plain text functions without state: they turn a time and a message into what the log's rows, its
 * file lines and its file name show.
 */
#include "zamble/ui/testdlg/test_log_text.h"

#include "platform/base/format.h"

namespace zamble {

std::string LogTimeText(const plat::LocalTime& t) {
  return plat::Format("%02d:%02d:%02d %02d/%02d/%02d", t.hour, t.minute, t.second, t.month, t.day,
                      t.year % 100);
}

std::string CutLogMessage(const std::string& message) {
  std::string text = message;
  // This must come before the search below, which would otherwise find the leading break at 0 and
  // leave nothing.
  if (!text.empty() && text[0] == '\n') text.erase(0, 1);
  size_t lineBreak = text.find('\n');
  if (lineBreak != std::string::npos) text.erase(lineBreak);
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      shown += "   ";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string LogFileLine(const std::string& timeText, const std::string& cutMessage) {
  return timeText + ":\t" + cutMessage + "\r\n";
}

// The stamp ends at seconds, so two calls within one second give the same name.
std::string LogFileName(const std::string& folder, const plat::LocalTime& t) {
  std::string name = folder;
  if (!name.empty()) name += '\\';
  plat::AppendFormat(name, "USB@%04d%02d%02d%02d%02d%02d.DAT", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
  return name;
}

}  // namespace zamble
