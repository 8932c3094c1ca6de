/*
 * Prepares the eject work folder and runs the eject procedure in background threads.
 * SetUpWorkFolder writes the batch file and publishes its path, which Start needs before it
 * accepts a run. EjectParameters lays out the text that Start takes apart again, so both depend on
 * the same field width. Start hands the letters to Run on a new thread; m_lock guards the list of
 * threads and the console lines they leave.
 */
#include "trellon/station/helpers/eject_batch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/trace.h"
#include "platform/device/host_file.h"
#include "platform/profile/profile_path.h"
#include "trellon/device/append_file.h"
#include "trellon/station/helpers/extern_apps.h"
#include "trellon/station/helpers/helper_programs.h"

namespace trellon {

std::string g_EjectBatchFile;
std::string g_EjectResultFile;

// The first group must stay first, because SetUpWorkFolder creates the file with it and appends
// the others. In the batch text the first "shift" drops the result file's name, so each turn of
// the loop finds a drive letter in %1; "errorlevel 10" is true for 10 and above.
std::vector<std::string> EjectBatchLines(const std::string& work) {
  return {
      "TITLE TRELLON_EJECT\n@echo off\nset MSG_ARG=%1\nset ERRVAR=0\nshift\n:START\nIF "
      "\"%1\"==\"\" goto END\n",
      work + "\\sync.exe %1\n",
      work + "\\unmount.exe %1:\n",
      work + "\\DevEject.exe -EjectDrive:%1:\n",
      "if errorlevel 10 (SET ERRVAR=1)\n",
      "shift\ngoto START\n:END\nCLS\n",
      "ECHO Eject Result :\n",
      "ECHO " + std::string(70, '=') + "\n",
      "if %ERRVAR%==1 ECHO FAIL : Please click Eject Button again\n",
      "if %ERRVAR%==0 ECHO OK\n",
      "exit\n\n",
  };
}

bool GetWindowsDirectory(std::string* folder) {
  std::string f = plat::ProfileFolder();
  while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
  if (f.empty()) return false;
  *folder = f;
  return true;
}

unsigned char SetUpWorkFolder() {
  // Cleared first, so that when no Windows folder is known the path stays empty and Start refuses
  // it.
  g_EjectBatchFile.clear();
  std::string windows;
  if (!GetWindowsDirectory(&windows)) return 0;
  const std::string work = windows + "\\temp" + "\\TrellonUIDlg";
  g_EjectResultFile = work + "\\TEjectResult.txt";
  // Here the Windows folder need not hold "temp" yet, so both folders are
  // made; the work folder is the station user's own.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(plat::HostPath(work), ec);
  // Replaces the whole mode, so group and others lose the access the default mode may have given
  // them.
  fs::permissions(plat::HostPath(work), fs::perms::owner_all, fs::perm_options::replace, ec);
  const std::string bat = work + "\\EjectDrv.bat";
  {
    CAppendFile writer;
    const std::vector<std::string> lines = EjectBatchLines(work);
    // Starts the file afresh, so a second start-up does not append the same text again.
    writer.CreateWithText(bat, lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) writer.AppendText(bat, lines[i]);
    writer.Close();
  }
  // Set before the programs are written: if one is not carried the function returns 0, yet the
  // eject command still works, since Run uses the built-in helpers.
  g_EjectBatchFile = bat;
  for (const ExternApp& app : kExternApps) {
    std::string bytes;
    if (!FindExternApp(app.id, &bytes)) return 0;
    // Joined without a separator, so each fileName has to begin with its own.
    std::ofstream out(plat::HostPath(work + app.fileName), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    g_EjectBatchFile = bat;
  }
  return 1;
}

std::string EjectParameters(const std::string& resultFile, const std::vector<char>& letters) {
  std::string text = resultFile.substr(0, kEjectResultNameWidth);
  // A 45-character name gets 5 blanks, a 70-character one was already cut to 50; the first letter
  // is at index 50 either way.
  text.resize(kEjectResultNameWidth, ' ');
  for (char letter : letters) {
    text.push_back(letter);
    text.push_back(' ');
  }
  return text;
}

std::vector<std::string> CEjectRunner::Run(const std::vector<std::string>& letters) {
  plat::Trace("TRELLON_EJECT\r\n");
  bool failed = false;
  for (const std::string& l : letters) {
    RunHelperProgram("sync.exe", {l});
    RunHelperProgram("unmount.exe", {l + ":"});
    // Only this exit code decides the outcome, and bad arguments count as a failure too. The loop
    // goes on after a failure, so the remaining drives are still ejected.
    if (RunHelperProgram("DevEject.exe", {"-EjectDrive:" + l + ":"}) >= kEjectFailed) {
      failed = true;
    }
  }
  std::vector<std::string> console = {"Eject Result :", std::string(70, '=')};
  console.push_back(failed ? "FAIL : Please click Eject Button again" : "OK");
  for (const std::string& line : console) plat::Trace("%s\r\n", line.c_str());
  return console;
}

bool CEjectRunner::Start(const std::string& batchFile, const std::string& parameters) {
  std::error_code ec;
  if (batchFile.empty() || !std::filesystem::is_regular_file(plat::HostPath(batchFile), ec)) {
    return false;
  }
  // The result file's field is fixed in width, so a long or blank-holding
  // name cannot swallow the first letter.
  std::vector<std::string> letters;
  // Also guards substr, which throws when the start lies beyond the end of the text.
  if (parameters.size() > kEjectResultNameWidth) {
    std::istringstream words(parameters.substr(kEjectResultNameWidth));
    for (std::string w; words >> w;) letters.push_back(w);
  }
  // Held until the thread is in m_runs, so Wait and Running cannot miss a run that has just begun.
  // The new thread takes the lock only after Run returns, so the eject itself does not block them.
  std::lock_guard<std::mutex> hold(m_lock);
  auto run = plat::Thread::Start([this, letters] {
    std::vector<std::string> console = Run(letters);
    std::lock_guard<std::mutex> done(m_lock);
    m_console = std::move(console);
  });
  if (!run) return false;
  m_runs.push_back(std::move(run));
  return true;
}

void CEjectRunner::Wait() {
  std::vector<std::unique_ptr<plat::Thread>> runs;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The threads are taken out and joined without the lock; a finishing run needs m_lock to store
    // its console lines, so joining while holding it would deadlock.
    runs.swap(m_runs);
  }
  for (auto& run : runs) run->Join();
}

bool CEjectRunner::Running() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (const auto& run : m_runs) {
    if (!run->IsFinished()) return true;
  }
  return false;
}

std::vector<std::string> CEjectRunner::Console() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_console;
}

CEjectRunner::~CEjectRunner() {
  // Running threads use this object's mutex and console, so they must end before the members are
  // destroyed.
  Wait();
}

}  // namespace trellon
