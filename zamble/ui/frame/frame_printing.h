// The frame's print commands over the descriptor view's text, as the
// framework's standard handlers run them: Print Setup shows the page setup
// dialog for the program's printer, Print the print dialog and then prints,
// Print Preview a preview window that can print too. The printer and its
// settings live as long as the frame, so a setup holds for later prints.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

class FramePrinting {
 public:
  // `text` gives the text to print at the moment a command runs.
  FramePrinting(QWidget* parent, std::function<QString()> text);
  ~FramePrinting();
  FramePrinting(const FramePrinting&) = delete;
  FramePrinting& operator=(const FramePrinting&) = delete;

  void OnFilePrintSetup();
  // True when the dialog was accepted and every page was printed.
  bool OnFilePrint();
  void OnFilePrintPreview();

  QPrinter& Printer() { return *printer_; }

  // Lays `text` out in pages of the printer's page size in a fixed-pitch
  // font, one line of text a line, long lines wrapped, and prints it; false
  // when the printer failed.
  static bool PrintText(QPrinter& printer, const QString& text);

 private:
  QWidget* parent_;
  std::function<QString()> text_;
  std::unique_ptr<QPrinter> printer_;
};
