// The station's files and names: the set-up file ".\param.ini", the list of
// parameter files, the per-computer, per-day report and result file names,
// and the computer and workgroup names. The report file, the station file
// and the two names live in the device layer's station context, which the
// slots read; the other names live here.
#pragma once

#include <string>
#include <vector>

#include "platform/base/clock.h"

namespace trellon {

// ".\param.ini" [Configuration]: the parameter root and the report folder,
// each trimmed of trailing blanks, then backslashes, then blanks.
struct StationSetup {
  std::string paramRoot;
  std::string reportPath;
};
StationSetup ReadStationSetup(const std::string& setupFile = ".\\param.ini");
std::string TrimSetupPath(std::string text);

// The "*.ini" names in `root`, in the order the file system gives them: QC
// files ("QC..." ) in QC mode, else every other name except "RESULT..." and
// "t2eksit$.ini".
std::vector<std::string> ListParameterFiles(const std::string& root, int qc);

// Names the station, report, command-log and result files for the report
// folder, the computer name, `today` and the parameter file's base name (a
// path without a "." keeps the previous names), then deletes the report
// file.
void SetUpReportFiles(const std::string& reportFolder, const std::string& parameterFile,
                      const plat::LocalTime& today);
void SetUpReportFiles(const std::string& reportFolder, const std::string& parameterFile);

std::string ResultFilePath();
std::string QcResultFilePath();
std::string CmdLogFilePath();
// The window title, printed as the application version of the report.
std::string TitleText();
void SetTitleText(const std::string& text);

// Looks the computer and workgroup names up once; true when both were found
// (they are then the station's names).
bool GetGroupName();
// Up to `tries` lookups, `intervalMs` apart on the station clock.
bool LookUpStationNames(int tries = 30, uint32_t intervalMs = 2000);

}  // namespace trellon
