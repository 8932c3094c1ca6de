// The texts of the device test log: the time shown beside each row, the
// message as a row shows it, the line written to the log file, and the log
// file's name.
#pragma once

#include <string>

#include "platform/base/clock.h"

namespace zamble {

// "%H:%M:%S %m/%d/%y", as in "14:05:09 07/01/04".
std::string LogTimeText(const plat::LocalTime& t);

// The message as one row shows it: one leading line break removed, then
// everything from the next line break on dropped, and each tab turned into
// three blanks.
std::string CutLogMessage(const std::string& message);

// One line of the log file: the time text, ":", a tab, the cut message, CR LF.
std::string LogFileLine(const std::string& timeText, const std::string& cutMessage);

// The log file of one opening of the test dialog: the folder with a "\" after
// it when not empty, "USB@", the time as "%Y%m%d%H%M%S" and ".DAT".
std::string LogFileName(const std::string& folder, const plat::LocalTime& t);

}  // namespace zamble
