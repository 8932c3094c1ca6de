/*
 * Runs the print dialogs against one shared QPrinter and prints text fetched from a callback.
 * Print and preview both end in PrintText(), and each asks for the text only when it is about to
 * paint, so it is current.
 */
#include "zamble/ui/frame/frame_printing.h"

#include <QFontDatabase>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

FramePrinting::FramePrinting(QWidget* parent, std::function<QString()> text)
    : parent_(parent), text_(std::move(text)), printer_(std::make_unique<QPrinter>()) {}

// Defined here because unique_ptr needs the complete QPrinter type to delete it.
FramePrinting::~FramePrinting() = default;

void FramePrinting::OnFilePrintSetup() {
  QPageSetupDialog dialog(printer_.get(), parent_);
  dialog.exec();
}

bool FramePrinting::OnFilePrint() {
  QPrintDialog dialog(printer_.get(), parent_);
  if (dialog.exec() != QDialog::Accepted) return false;
  return PrintText(*printer_, text_());
}

void FramePrinting::OnFilePrintPreview() {
  QPrintPreviewDialog preview(printer_.get(), parent_);
  // The preview emits this again whenever its page settings change, and the text is then fetched
  // and laid out anew.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                   [this](QPrinter* printer) { PrintText(*printer, text_()); });
  preview.exec();
}

bool FramePrinting::PrintText(QPrinter& printer, const QString& text) {
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QTextDocument document;
  document.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  document.setPlainText(plain);
  // The document lays itself out on the printer's pages and prints them.
  document.print(&printer);
  return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}
