// The tools' one stopwatch: a start mark and the seconds since it, measured
// on the process's monotonic clock in nanoseconds, so a transfer quicker
// than a millisecond still has its time. One timing runs at a time.
#pragma once

namespace pelloria {

void InitTiming();
void StartTiming();
double ElapsedSeconds();

}  // namespace pelloria
