// The log of the device test dialog: a report-style list of one message a
// row with its time, which also appends each row as a line to a text log
// file, one file per opening of the dialog.
#pragma once

#include <QColor>
#include <QList>
#include <QTreeWidget>
#include <array>
#include <string>

#include "zamble/test/test_sinks.h"
#include "zamble/ui/testdlg/test_log_file.h"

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
  // skipped), tabs shown as three blanks, and the local time, and writes the
  // same text as a line of the log file at once. The rows reach the list in
  // batches (Flush): the list's text turns black for colour flag 1 and red
  // for 0, as the last row asked, the last row is scrolled into view and the
  // message column widened to fit, once per batch, so that many rows cost
  // time in proportion to their number.
  void AddLogLine(const std::string& message, int colourFlag) override;
  // Puts the rows still waiting into the list; it also runs on its own once
  // the event loop is idle, and whenever the rows waiting are as many as the
  // list already holds (at least kBatchRows).
  void Flush();
  size_t PendingRows() const { return pending_.size(); }
  bool ClearLog();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  static constexpr size_t kBatchRows = 1024;

  void MeasureAsciiAdvances();
  // The width a row's text asks of the message column (text width plus 10),
  // or 0 when it surely fits the column as it is or is about to become.
  int WidthNeeded(const QString& text) const;

  zamble::TestLogFile file_;
  QList<QTreeWidgetItem*> pending_;
  bool flushQueued_ = false;
  QColor colour_{0, 0, 0};
  int neededWidth_ = 0;
  std::array<int, 128> asciiAdvance_{};
};
