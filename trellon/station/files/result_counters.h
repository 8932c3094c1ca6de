// The day's Good and Bad counters of the result files ([Card Status] of the
// Result file in MP mode, of the QcResult file in QC mode), raised by the
// slot jobs under the station lock and reset once a day.
#pragma once

#include <string>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "trellon/station/files/test_info_list.h"

namespace trellon {

int ReadCardCounter(const std::string& resultFile, const char* key);

// Raises the Good (or Bad) counter of the mode's result file by one while
// `lock` is held: the list's "Good:" (or "Bad:") line is replaced by the new
// count, and the count is written back in QC mode always, in MP mode only
// when `makeReport` is set. Returns the new count.
int AdvanceCardCounter(plat::CriticalSection* lock, TestInfoList* list, bool qc, bool good,
                       bool makeReport);

// The daily reset: when `write` is set, each part of [Date] that differs
// from `today` is written, and when any differed both counters become 0.
// True when the date differed.
bool ResetCountersForNewDay(const std::string& resultFile, const plat::LocalTime& today,
                            bool write);

}  // namespace trellon
