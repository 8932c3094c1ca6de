// The log of the device test dialog: a report-style list of one message a
// row with its time, which also appends each row as a line to a text log
// file, one file per opening of the dialog.
#pragma once

#include <QTreeWidget>
#include <string>

#include "zamble/test/test_sinks.h"
#include "zamble/ui/test_log_file.h"

class CTestLogList : public QTreeWidget, public zamble::TestLogSink {
  Q_OBJECT

 public:
  static constexpr int kControlId = 1000;
  static constexpr int kMessageWidth = 500;
  static constexpr int kTimeWidth = 100;

  // With a name the log file is opened as OpenLogFile does; with an empty
  // one it stays closed.
  explicit CTestLogList(const std::string& fileName = {}, QWidget* parent = nullptr);
  ~CTestLogList() override;

  // The columns "Message" and "Time".
  bool InsertLogColumns();
  // Opens the file for writing at its end, creating it when missing; a file
  // that cannot be opened is reported with "Can't open log file". False for
  // an empty name, which does nothing.
  bool OpenLogFile(const std::string& fileName);
  void CloseLogFile();
  bool LogFileOpen() const { return file_.IsOpen(); }

  // Appends a row with the message up to its first line break (a leading one
  // skipped), tabs shown as three blanks, and the local time; the list's
  // text turns black for colour flag 1 and red for 0. The row is scrolled
  // into view, the message column widened to fit, and the same text written
  // as a line of the log file.
  void AddLogLine(const std::string& message, int colourFlag) override;
  bool ClearLog();

 private:
  zamble::TestLogFile file_;
};
