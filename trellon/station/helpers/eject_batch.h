// The eject batch file of the station and what starting it does. At every
// start-up the station writes "EjectDrv.bat" and its helper programs into
// its work folder (the Windows folder's "temp\TrellonUIDlg"; here the
// profile folder stands for the Windows folder); the Eject command starts
// the batch file with the result file's name and the letters of the drives
// to eject. Starting it runs the procedure the file spells out with the
// built-in helper programs, without a shell: for each letter a cache flush,
// an unmount and a device eject, and at the end "OK", or "FAIL : Please
// click Eject Button again" when an eject failed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/thread.h"

namespace trellon {

// Paths of the eject batch file (empty until written) and of its result file.
extern std::string g_EjectBatchFile;
extern std::string g_EjectResultFile;

// The width of the result file's name at the head of the parameter text.
constexpr size_t kEjectResultNameWidth = 50;

// The batch file's line groups, each ending in a bare line feed; `work` is
// the work folder's path.
std::vector<std::string> EjectBatchLines(const std::string& work);

// The folder that stands for the Windows folder; false when none is known.
bool GetWindowsDirectory(std::string* folder);

// Writes the work folder's batch file and the carried helper programs. 0
// when the Windows folder is not known or a program is not carried (the
// later ones are then not written), else 1.
unsigned char SetUpWorkFolder();

// The parameter text of the batch file: the result file's name padded with
// blanks (or cut) to 50 characters, then each letter followed by a blank.
std::string EjectParameters(const std::string& resultFile, const std::vector<char>& letters);

// Starts the batch file without waiting for it, and keeps the console lines
// of the last finished run.
class CEjectRunner {
 public:
  CEjectRunner() = default;
  ~CEjectRunner();
  CEjectRunner(const CEjectRunner&) = delete;
  CEjectRunner& operator=(const CEjectRunner&) = delete;

  // False when the batch file is not there. The parameter text is read as
  // EjectParameters writes it: the result file's field, then the words
  // that follow, one drive letter each.
  bool Start(const std::string& batchFile, const std::string& parameters);
  // Waits for every run started so far to end.
  void Wait();
  // True while a run started so far has not ended.
  bool Running();
  // The console lines of the last finished run.
  std::vector<std::string> Console();

  // The procedure itself on the calling thread, for the words after the
  // result file's field; the console lines it leaves.
  static std::vector<std::string> Run(const std::vector<std::string>& letters);

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<plat::Thread>> m_runs;
  std::vector<std::string> m_console;
};

}  // namespace trellon
