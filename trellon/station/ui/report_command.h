// The Report command of the main dialog: once per run the operator dialog
// asks for the operator's data, then the run's block is appended to the
// operator report.
#pragma once

class QWidget;

namespace trellon {

class CStationCore;

// The set-up step: while the operator is not known yet, runs the operator
// dialog filled from [Operator] of the result file and keeps and writes
// what it holds when it ends (its result is not examined), resetting the
// counters when asked. False when the operator was already known.
bool RunReportSetup(QWidget* parent, CStationCore& core);

// The whole command: the set-up step, then the operator report.
void RunReportCommand(QWidget* parent, CStationCore& core);

}  // namespace trellon
