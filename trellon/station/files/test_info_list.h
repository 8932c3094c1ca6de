// The lines of the main dialog's test-information list: the settings of the
// phase that starts and the day's Good and Bad counters. Jobs change it
// under the station lock; the dialog draws it from the UI thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace trellon {

class TestInfoList {
 public:
  void Add(const std::string& line);
  // Adds `line` and makes it the list's selected line.
  void AddSelected(const std::string& line);
  // The selected line's index, or -1 when no line is selected.
  int Selected() const;
  // Removes every line that begins with `prefix` (case-insensitive).
  void RemovePrefix(const std::string& prefix);
  void Clear();
  std::vector<std::string> Lines() const;
  // Called after every change, on the thread that made it.
  void SetChangeHandler(std::function<void()> handler);

 private:
  void changed();
  mutable std::mutex m_;
  std::vector<std::string> lines_;
  int selected_ = -1;
  std::function<void()> handler_;
};

// Adds `text` as a new line, or with `remove` deletes the lines that begin
// with it.
void PutTestInfoLine(TestInfoList* list, const std::string& text, bool remove);
// Adds each part of `text` that ends with "\n" as a line; text after the
// last "\n" is dropped.
void AddTestInfoLines(TestInfoList* list, const std::string& text);

}  // namespace trellon
