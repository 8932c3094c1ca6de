// The serial counter of the station file, shared by every slot of the
// station. Reads and writes of it are serialised inside the process, and a
// value whose write-back failed is remembered, so a station file that cannot
// be written never hands the same number out twice.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/sync.h"

namespace trellon {

// Held around every read-modify-write of the counter.
plat::CriticalSection& StationCounterLock();

// [Customize Info] "Serial Number" of `stationFile`: the value last written
// by this process when that write failed, else the file's value (`def` when
// the key is absent).
uint32_t ReadStationCounter(const std::string& stationFile, uint32_t def);
// Writes `text` (the counter in the caller's form) and remembers `value`
// when the write fails. True when the file took it.
bool WriteStationCounter(const std::string& stationFile, const std::string& text, uint32_t value);

// The counter's wrap, kept as [Update] "Serial Wrap" (seconds since 1970) of
// the station file: the serial numbers carry the date, so after a wrap the
// counter's numbers are used up for the rest of that local day.
bool CounterWrappedToday(const std::string& stationFile, int64_t nowSeconds);
// Notes a wrap at `nowSeconds`; true when the file took it.
bool MarkCounterWrapped(const std::string& stationFile, int64_t nowSeconds);

}  // namespace trellon
