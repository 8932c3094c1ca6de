// Printing the descriptor view's text: to a PDF file, read back with the
// poppler tools for its page count and text.
#include "zamble/ui/frame/frame_printing.h"

#include <gtest/gtest.h>

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <string>

#include "platform/base/clock.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/descriptors.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"
#include "platform/ui/answer_modal_for_test.h"
#include "platform/ui/qt_test_app.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "sim/storage/temp_folder_for_test.h"
#include "zamble/ui/frame/command_ids.h"
#include "zamble/ui/frame/fixed_world_for_test.h"
#include "zamble/ui/frame/left_view.h"
#include "zamble/ui/frame/main_frame.h"
#include "zamble/ui/frame/profile_for_test.h"

namespace {

using plat::ui::testing::AnswerNextModal;

// The output of a poppler tool run on `pdf`, or nothing when it is missing.
std::string Poppler(const char* tool, const std::string& pdf) {
  const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
  if (program.isEmpty()) return {};
  QProcess p;
  // The "-" makes pdftotext write to standard output instead of a file beside the PDF.
  p.start(program, {QString::fromStdString(pdf), QStringLiteral("-")});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput().toStdString();
}

// Picks the number from pdfinfo's "Pages:" line; the label is six characters, so "Pages:  3"
// leaves "  3", which trims to 3. A tool that does not finish or prints no such line gives -1,
// which fails the callers' comparisons.
int PageCount(const std::string& pdf) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
  QProcess p;
  p.start(program, {QString::fromStdString(pdf)});
  if (!p.waitForFinished(30000)) return -1;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
  }
  return -1;
}

bool HavePoppler() {
  return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// PDF output needs no installed printer and leaves a file that the tests can read back.
void ToPdf(QPrinter& printer, const std::string& path) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
}

TEST(FramePrintingTest, TextGoesOnPagesOfThePrinter) {
  if (!HavePoppler()) GTEST_SKIP() << "pdftotext and pdfinfo are not installed";
  sim::TempFolder folder;
  QString text;
  // Enough lines to overflow one page. The exact page count depends on the system's fixed font, so
  // the check below asks only for two or more.
  for (int i = 1; i <= 150; ++i)
    text += QStringLiteral("Line %1 of the descriptor text\r\n").arg(i);
  QPrinter printer;
  const std::string pdf = folder / "long.pdf";
  ToPdf(printer, pdf);
  ASSERT_TRUE(FramePrinting::PrintText(printer, text));
  const int pages = PageCount(pdf);
  EXPECT_GE(pages, 2);
  const std::string back = Poppler("pdftotext", pdf);
  EXPECT_NE(back.find("Line 1 of the descriptor text"), std::string::npos) << back;
  EXPECT_NE(back.find("Line 150 of the descriptor text"), std::string::npos);
  // Each line stays a line of its own.
  EXPECT_EQ(back.find("text Line"), std::string::npos);

  // A short text is one page.
  const std::string one = folder / "short.pdf";
  // The same printer prints a second time; a new file name starts a separate PDF and leaves the
  // first one alone.
  ToPdf(printer, one);
  ASSERT_TRUE(FramePrinting::PrintText(printer, QStringLiteral("bcdUSB: 0x0200\r\n")));
  EXPECT_EQ(PageCount(one), 1);
  EXPECT_NE(Poppler("pdftotext", one).find("bcdUSB: 0x0200"), std::string::npos);
}

class FramePrintCommandsTest : public zamble::testing::FixedWorldTest {
 protected:
  // Serves one controller with two ports and a keyboard on port 1, before a test builds its frame.
  // The vendor id given here is looked for again in the printed text.
  void SetUp() override {
    plat::topo::UsbWorldBuilder b;
    int root = b.AddHostController(0, plat::topo::HostControllerKind::kEhci, 2);
    b.AddDevice(root, 1,
                plat::topo::MakeDevice(plat::topo::KeyboardSpec(0x046D, 0xC31C, "Keyboard")));
    ServeWorld(b.Snapshot());
  }
  sim::TempFolder folder_;
};

TEST_F(FramePrintCommandsTest, PrintPrintsTheDescriptorViewsText) {
  if (!HavePoppler()) GTEST_SKIP() << "pdftotext and pdfinfo are not installed";
  CMainFrame frame;
  for (int cmd :
       {zamble_cmd::kFilePrint, zamble_cmd::kFilePrintPreview, zamble_cmd::kFilePrintSetup}) {
    EXPECT_TRUE(frame.CommandAction(cmd)->isEnabled()) << cmd;
  }
  ASSERT_NE(frame.LeftView()->ViewText().find("*** Device Descriptor:"), std::string::npos);
  const std::string pdf = folder_ / "view.pdf";
  // Redirects the frame's own printer, so that accepting the dialog writes a file the test can
  // inspect.
  ToPdf(frame.Printing().Printer(), pdf);

  // A cancelled print dialog prints nothing.
  AnswerNextModal([](QWidget* w) {
    auto* dlg = qobject_cast<QPrintDialog*>(w);
    if (!dlg) return false;
    // Queued, so that the dialog closes from its own event loop after this handler has returned.
    QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
    return true;
  });
  frame.CommandAction(zamble_cmd::kFilePrint)->trigger();
  EXPECT_FALSE(std::filesystem::exists(pdf));

  // The answer has to be in place before trigger(), which blocks in the dialog's exec() until the
  // dialog closes.
  AnswerNextModal([](QWidget* w) {
    auto* dlg = qobject_cast<QPrintDialog*>(w);
    if (!dlg) return false;
    QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
    return true;
  });
  frame.CommandAction(zamble_cmd::kFilePrint)->trigger();
  // Fatal, since the page count and text below mean nothing without the file.
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_EQ(PageCount(pdf), 1);
  const std::string back = Poppler("pdftotext", pdf);
  EXPECT_NE(back.find("*** Device Descriptor:"), std::string::npos) << back;
  EXPECT_NE(back.find("idVendor: 0x046D (Logitech Inc.)"), std::string::npos) << back;
}

TEST_F(FramePrintCommandsTest, PreviewAndSetupShowTheStandardDialogs) {
  CMainFrame frame;
  bool previewed = false;
  AnswerNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QPrintPreviewDialog*>(w);
    if (!dlg) return false;
    previewed = true;
    // The preview holds the descriptor text's page.
    auto* pages = dlg->findChild<QPrintPreviewWidget*>();
    // EXPECT and not ASSERT: an ASSERT returns void, which does not compile in a lambda that
    // returns bool.
    EXPECT_TRUE(pages != nullptr && pages->pageCount() == 1);
    QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
    return true;
  });
  frame.CommandAction(zamble_cmd::kFilePrintPreview)->trigger();
  // Set only inside the handler, so this shows that the command really opened a preview dialog.
  EXPECT_TRUE(previewed);

  // The page setup is kept by the frame's printer for later prints.
  bool setUp = false;
  AnswerNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QPageSetupDialog*>(w);
    if (!dlg) return false;
    setUp = true;
    // Changes the printer behind the dialog directly and then rejects the dialog. The orientation
    // found afterwards therefore shows that the dialog works on the frame's own printer and not on
    // a copy.
    dlg->printer()->setPageOrientation(QPageLayout::Landscape);
    QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
    return true;
  });
  frame.CommandAction(zamble_cmd::kFilePrintSetup)->trigger();
  EXPECT_TRUE(setUp);
  EXPECT_EQ(frame.Printing().Printer().pageLayout().orientation(), QPageLayout::Landscape);
}

}  // namespace
