// The pop-up kill ends the processes named "Rundll32.exe", in any letter
// case, and no other.
#include "trellon/station/helpers/rundll_popups.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/trace.h"
#include "trellon/device/test_support.h"

// POSIX leaves this declaration to the program; posix_spawn needs it to give the child the test's
// own environment.
extern char** environ;

namespace trellon {
namespace {

// A sleeping process that runs as `name`.
pid_t Sleeper(const testing::ScratchFolder& folder, const std::string& name) {
  // The copy's file name becomes the executable name of the process, which is what the kill
  // compares.
  const std::string exe = folder.File(name);
  std::filesystem::copy_file("/bin/sleep", exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  char seconds[] = "120";
  char* argv[] = {const_cast<char*>(exe.c_str()), seconds, nullptr};
  pid_t pid = 0;
  // 0 stands for a failed spawn; the test asserts against it before it uses the ids.
  return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

TEST(RundllPopupsTest, EndsOnlyTheRundllProcesses) {
  plat::ScopedFakeClock clock;
  testing::ScratchFolder folder;
  const pid_t popup = Sleeper(folder, "RUNDLL32.EXE");
  // One character longer than the real name, so a kill that compared only the beginning would end
  // this process too and fail the test.
  const pid_t other = Sleeper(folder, "rundll32.exe2");
  ASSERT_NE(popup, 0);
  ASSERT_NE(other, 0);
  plat::ClearTrace();
  KillRundllPopups();
  int status = 0;
  // Blocks until the process has ended, and must come first because it fills in the status checked
  // next.
  ASSERT_EQ(waitpid(popup, &status, 0), popup);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);  // still running
  // The survivor is ended and reaped here; otherwise it would sleep on for up to two minutes after
  // the test.
  kill(other, SIGKILL);
  waitpid(other, &status, 0);
  bool traced = false;
  for (const std::string& line : plat::TraceLines())
    traced = traced || line == "TerminateProcess..";
  EXPECT_TRUE(traced);
}

TEST(RundllPopupsTest, OnlyWindows2000GetsThePopupKill) {
  plat::ClearTrace();
  KillPopupsOnWindows2000();  // the layer answers as Windows XP
  for (const std::string& line : plat::TraceLines()) {
    EXPECT_EQ(line.find("Close Remove dialog"), std::string::npos);
  }
}

}  // namespace
}  // namespace trellon
