/*
 * Drives the external FAT tools and plain host files for tests. Formatting, checking, listing and
 * reading an image all go through RunTool, which starts the program with a fixed environment,
 * gathers its output and returns the exit code; the wrappers turn that into a flag, a report, a
 * sorted list or file content. An image placed in a TempDir lasts only as long as that object, so
 * the folder must outlive the tool runs.
 */
#include "platform/fs/fs_test_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace plat::fs::test {

// mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy of
// the template. If it fails, path_ stays empty.
TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "plat_fs_XXXXXX").string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// exitCode keeps its initial -1 when the pipe or the spawn fails, so a tool that never started
// cannot pass for one that returned 0.
ToolResult RunTool(const std::vector<std::string>& args) {
  ToolResult result;
  int pipeFds[2];
  if (args.empty() || ::pipe(pipeFds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> env = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8",
                                  "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  // Both arrays hold pointers into the strings of env and copy, so those vectors must not change
  // or go away before the spawn call.
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    // Read to the end before waiting: a child that fills the pipe would block and never exit. The
    // end comes only because the parent has already closed its own write end.
    while ((n = ::read(pipeFds[0], buf, sizeof(buf))) > 0)
      result.output.append(buf, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1 too.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(pipeFds[0]);
  return result;
}

bool MakeFatImage(const std::string& path, uint64_t bytes,
                  const std::vector<std::string>& mkfsArgs) {
  { std::ofstream f(path, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  std::filesystem::resize_file(path, bytes, ec);
  if (ec) return false;
  // The image path goes last, after the options: {"-F", "32"} runs as "mkfs.fat -F 32 <path>".
  std::vector<std::string> args = {"mkfs.fat"};
  args.insert(args.end(), mkfsArgs.begin(), mkfsArgs.end());
  args.push_back(path);
  return RunTool(args).exitCode == 0;
}

void WriteHostFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<uint8_t> ReadHostBytes(const std::string& path) {
  std::string s = ReadHostFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteHostBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a linear congruential generator with 32-bit wraparound and keeps bits 16 to 23 of each
// state, so equal seeds give equal content. Seed 0 starts from state 1, and its first byte is
// 0xC6.
std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

FsckReport Fsck(const std::string& image) {
  FsckReport r;
  ToolResult t = RunTool({"fsck.fat", "-n", image});
  r.output = t.output;
  // A clean run prints its version line and the summary
  // "<image>: N files, used/total clusters", nothing else.
  std::stringstream ss(t.output);
  std::string line;
  int lines = 0;
  while (std::getline(ss, line)) {
    if (line.empty()) continue;
    ++lines;
    // Searching from the right finds the summary text even if the image path itself contains "
    // files, ".
    size_t at = line.rfind(" files, ");
    if (at != std::string::npos) {
      std::sscanf(line.c_str() + at, " files, %u/%u clusters", &r.usedClusters, &r.totalClusters);
    }
  }
  // A third non-empty line counts as a complaint even when the tool exits with 0.
  r.clean = t.exitCode == 0 && lines == 2 && r.totalClusters != 0;
  return r;
}

std::vector<std::string> MtoolsTree(const std::string& image) {
  ToolResult t = RunTool({"mdir", "-b", "-/", "-i", image, "::/"});
  std::vector<std::string> lines;
  std::stringstream ss(t.output);
  std::string line;
  while (std::getline(ss, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  // Sorted so that a comparison does not depend on the order of entries in the folders.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string MtoolsRead(const std::string& image, const std::string& path) {
  return RunTool({"mtype", "-i", image, "::" + path}).output;
}

}  // namespace plat::fs::test
