// The tools' one stopwatch: a start mark and the seconds since it, measured
// on the process's clock. One timing runs at a time.
#pragma once

namespace pelloria {

void InitTiming();
void StartTiming();
double ElapsedSeconds();

}  // namespace pelloria
