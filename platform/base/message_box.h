// Message boxes, callable from any thread of the core logic. The programs
// install a handler that shows the box on the UI thread and blocks the caller
// until it is answered; tests install one that answers from a script. With
// no handler a box is traced and answered with its default button.
#pragma once

#include <functional>
#include <string>

namespace plat {

// The button sets, icons and answers of MessageBox.
enum MessageBoxFlags : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbAbortRetryIgnore = 0x2,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbDefButton2 = 0x100,
  kMbDefButton3 = 0x200,
  kMbTopMost = 0x40000,
};
enum MessageBoxAnswer : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

using MessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

// Shows a box and returns the answer.
int MessageBox(const std::string& text, const std::string& caption = {}, unsigned flags = kMbOk);
// Installs the process's handler; an empty function restores the default.
void SetMessageBoxHandler(MessageBoxHandler handler);
// The answer of the default button of `flags`.
int DefaultAnswer(unsigned flags);

}  // namespace plat
