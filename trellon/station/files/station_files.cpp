/*
 * Works out where the station reads its parameters and writes its reports. The set-up file gives
 * the two folders, the folder listing offers the parameter files of the current mode, and the
 * chosen file, the computer name and the date then form the day's file names. The computer name
 * comes from the station context, so the name lookup has to succeed before the report files are
 * set up. The names kept here are shared between threads and are read and written under one mutex.
 */
#include "trellon/station/files/station_files.h"

#include <strings.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/base/format.h"
#include "platform/base/host_names.h"
#include "platform/base/trace.h"
#include "platform/device/host_file.h"
#include "platform/profile/profile.h"
#include "trellon/device/station_context.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;

// The mutex guards all four strings. The getters return copies, so a caller holds no reference
// into this struct after the lock is released.
struct FileNames {
  std::mutex m;
  std::string cmdLog = "CmdLog.txt";
  std::string result;
  std::string qcResult;
  std::string title;
};

FileNames& names() {
  // A function-local static is built on first use, and C++ makes that safe when several threads
  // arrive at once.
  static FileNames n;
  return n;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

void trimTrailing(std::string& text, char c) {
  while (!text.empty() && text.back() == c) text.pop_back();
}

}  // namespace

std::string TrimSetupPath(std::string text) {
  trimTrailing(text, ' ');
  trimTrailing(text, '\\');
  trimTrailing(text, ' ');
  return text;
}

StationSetup ReadStationSetup(const std::string& setupFile) {
  char buffer[260];
  StationSetup s;
  plat::GetPrivateProfileString("Configuration", "Parameter Files Root Path", ".", buffer,
                                sizeof buffer, setupFile.c_str());
  s.paramRoot = TrimSetupPath(buffer);
  plat::GetPrivateProfileString("Configuration", "Report Path", ".\\Reports", buffer, sizeof buffer,
                                setupFile.c_str());
  s.reportPath = TrimSetupPath(buffer);
  return s;
}

std::vector<std::string> ListParameterFiles(const std::string& root, int qc) {
  std::vector<std::string> found;
  std::error_code ec;
  // With an error code the constructor does not throw, so a missing or unreadable folder gives an
  // empty list.
  fsys::directory_iterator it(plat::HostPath(root.empty() ? std::string(".") : root), ec);
  if (ec) return found;
  for (const fsys::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    // The length test comes first because the suffix pointer would otherwise start before the
    // beginning of a short name.
    if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".ini") != 0) continue;
    bool accept = qc != 0 ? startsWithNoCase(name, "QC")
                          : !startsWithNoCase(name, "RESULT") && !startsWithNoCase(name, "QC") &&
                                !startsWithNoCase(name, "t2eksit$.ini");
    if (accept) found.push_back(name);
  }
  return found;
}

void SetUpReportFiles(const std::string& reportFolder, const std::string& parameterFile,
                      const plat::LocalTime& today) {
  std::error_code ec;
  // The folders above the report folder are made too.
  fsys::create_directories(plat::HostPath(reportFolder), ec);
  const std::string computer = StationComputerName();
  // The station file depends on the folder and computer alone, so it is set even when the
  // parameter path gives no base name.
  SetStationFilePath(plat::Format("%s\\%s.txt", reportFolder.c_str(), computer.c_str()));

  std::string param = parameterFile;
  size_t slash = param.find_last_of("\\/");
  // The folder part goes before the search for the dot, so a dot in a folder name is not taken for
  // the extension. "C:\params\KV9-MP.ini" becomes "KV9-MP.ini" and then "KV9-MP".
  if (slash != std::string::npos) param = param.substr(slash + 1);
  size_t dot = param.find_last_of('.');
  param = dot == std::string::npos ? std::string() : param.substr(0, dot);
  if (!param.empty()) {
    const char* r = reportFolder.c_str();
    const char* pc = computer.c_str();
    const char* p = param.c_str();
    const int y = today.year, mo = today.month, d = today.day;
    SetStationReportPath(plat::Format("%s\\Report-%s-%4d-%02d-%02d-%s.txt", r, pc, y, mo, d, p));
    // The lock covers the three names kept here; the report path set just before it belongs to the
    // station context.
    std::lock_guard<std::mutex> lock(names().m);
    names().cmdLog = plat::Format("%s\\CmdLog-%s-%4d-%02d-%02d-%s.txt", r, pc, y, mo, d, p);
    names().result = plat::Format("%s\\Result-%s-%04d-%02d-%02d-%s.txt", r, pc, y, mo, d, p);
    names().qcResult = plat::Format("%s\\QcResult-%s-%04d-%02d-%02d-%s.txt", r, pc, y, mo, d, p);
  }
  // The path is read back from the context, so when no new name was formed this deletes the report
  // named earlier. The error code keeps a file that does not exist from raising an exception.
  fsys::remove(plat::HostPath(StationReportPath()), ec);
  plat::Trace("Files set up\r\n");
}

void SetUpReportFiles(const std::string& reportFolder, const std::string& parameterFile) {
  SetUpReportFiles(reportFolder, parameterFile, plat::GetLocalTime());
}

std::string ResultFilePath() {
  std::lock_guard<std::mutex> lock(names().m);
  return names().result;
}
std::string QcResultFilePath() {
  std::lock_guard<std::mutex> lock(names().m);
  return names().qcResult;
}
std::string CmdLogFilePath() {
  std::lock_guard<std::mutex> lock(names().m);
  return names().cmdLog;
}
std::string TitleText() {
  std::lock_guard<std::mutex> lock(names().m);
  return names().title;
}
void SetTitleText(const std::string& text) {
  std::lock_guard<std::mutex> lock(names().m);
  names().title = text;
}

bool GetGroupName() {
  std::string computer, group;
  // Both names must be found before either is stored, so a failed lookup leaves the station's
  // previous pair unchanged.
  if (!plat::GetComputerName(computer) || !plat::GetWorkgroupName(group)) return false;
  SetStationNames(computer, group);
  return true;
}

bool LookUpStationNames(int tries, uint32_t intervalMs) {
  for (int i = 0; i < tries; ++i) {
    // The wait comes before each retry but not before the first try. The defaults of 30 tries and
    // 2000 ms therefore wait at most 29 times, 58 seconds in all.
    if (i > 0) plat::Sleep(intervalMs);
    if (GetGroupName()) return true;
  }
  return false;
}

}  // namespace trellon
