/*
 * Keeps a list of text lines with an optional selected line, shared between threads under one
 * mutex. Each change is made inside a short locked block, and the change handler runs after the
 * lock is released. This order matters: a handler that calls Lines() or Selected() would otherwise
 * lock the same non-recursive mutex twice.
 */
#include "trellon/station/files/test_info_list.h"

#include <strings.h>

namespace trellon {

void TestInfoList::Add(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(m_);
    lines_.push_back(line);
  }
  changed();
}

void TestInfoList::AddSelected(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(m_);
    lines_.push_back(line);
    // The index of the line just added: with three lines it is 2. Add only appends, so an earlier
    // selection stays on its line.
    selected_ = static_cast<int>(lines_.size()) - 1;
  }
  changed();
}

int TestInfoList::Selected() const {
  std::lock_guard<std::mutex> lock(m_);
  return selected_;
}

void TestInfoList::RemovePrefix(const std::string& prefix) {
  {
    std::lock_guard<std::mutex> lock(m_);
    // Removed lines move the selected one: nothing stays selected.
    selected_ = -1;
    std::erase_if(lines_, [&](const std::string& l) {
      // An empty prefix matches every line, so it empties the list.
      return l.size() >= prefix.size() &&
             strncasecmp(l.c_str(), prefix.c_str(), prefix.size()) == 0;
    });
  }
  changed();
}

void TestInfoList::Clear() {
  {
    std::lock_guard<std::mutex> lock(m_);
    lines_.clear();
    selected_ = -1;
  }
  changed();
}

std::vector<std::string> TestInfoList::Lines() const {
  std::lock_guard<std::mutex> lock(m_);
  return lines_;
}

void TestInfoList::SetChangeHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(m_);
  handler_ = std::move(handler);
}

void TestInfoList::changed() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(m_);
    // Copied under the lock, so SetChangeHandler can replace the handler while the old one is
    // still running.
    handler = handler_;
  }
  if (handler) handler();
}

void PutTestInfoLine(TestInfoList* list, const std::string& text, bool remove) {
  if (!list) return;
  if (remove) {
    list->RemovePrefix(text);
  } else {
    list->Add(text);
  }
}

void AddTestInfoLines(TestInfoList* list, const std::string& text) {
  if (!list) return;
  size_t start = 0;
  // "A\n\nB" adds "A" and an empty line and drops "B". The handler runs once per added line.
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    list->Add(text.substr(start, nl - start));
    start = nl + 1;
  }
}

}  // namespace trellon
