// A message-box handler for tests: it records every box and answers from a
// queue the test fills, or with the box's default button when the queue is
// empty. It is installed for the lifetime of the object.
//
// With HoldUntilAnswered(true) a box finding the queue empty waits until the
// test queues its answer, so a test can look at a worker while it sits at a
// box. Use that only for boxes that worker threads show.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/message_box.h"

namespace plat {

class ScriptedMessageBoxes {
 public:
  struct Box {
    std::string text;
    std::string caption;
    unsigned flags = 0;
  };

  ScriptedMessageBoxes() {
    SetMessageBoxHandler([this](const std::string& text, const std::string& caption,
                                unsigned flags) { return Show(text, caption, flags); });
  }
  // Answer or join held workers first; a box still held is let go here.
  ~ScriptedMessageBoxes() {
    SetMessageBoxHandler({});
    HoldUntilAnswered(false);
  }
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  // Queues the answer of the next box that is shown.
  void Answer(int answer) {
    {
      std::lock_guard<std::mutex> lock(m_);
      answers_.push_back(answer);
    }
    cv_.notify_all();
  }
  void HoldUntilAnswered(bool hold) {
    {
      std::lock_guard<std::mutex> lock(m_);
      hold_ = hold;
    }
    cv_.notify_all();
  }
  // Waits until `count` boxes have been shown; false when that did not happen
  // within `limitMs` of real time (a safety net against a hung test).
  bool WaitForBoxes(size_t count, unsigned limitMs = 30000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(limitMs),
                        [&] { return boxes_.size() >= count; });
  }
  std::vector<Box> Boxes() const {
    std::lock_guard<std::mutex> lock(m_);
    return boxes_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(m_);
    return boxes_.size();
  }
  // The last box shown; an empty box when none was.
  Box Last() const {
    std::lock_guard<std::mutex> lock(m_);
    return boxes_.empty() ? Box{} : boxes_.back();
  }

 private:
  int Show(const std::string& text, const std::string& caption, unsigned flags) {
    std::unique_lock<std::mutex> lock(m_);
    boxes_.push_back(Box{text, caption, flags});
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_ || !answers_.empty(); });
    if (answers_.empty()) return DefaultAnswer(flags);
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false;
  std::deque<int> answers_;
  std::vector<Box> boxes_;
};

}  // namespace plat
