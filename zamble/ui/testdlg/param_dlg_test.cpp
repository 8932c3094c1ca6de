/*
 * Drives the parameters dialog, the folder browser and the menu command against a scoped test
 * profile. A modal dialog blocks its caller, so a test queues the answer, such as a click or a
 * chosen folder, before the call that opens the dialog. Results are checked in the edit, in the
 * dialog's return value and in the stored profile value.
 */
#include "zamble/ui/testdlg/param_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "platform/base/message_box.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/ui/answer_modal_for_test.h"
#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"
#include "zamble/ui/frame/folder_dialog.h"
#include "zamble/ui/frame/main_frame.h"
#include "zamble/ui/frame/profile_for_test.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/testdlg/diag_param_dlg.h"
#include "zamble/ui/testdlg/log_folder.h"

namespace {

namespace fs = std::filesystem;
using plat::ui::testing::AnswerFileDialogWith;
using plat::ui::testing::AnswerNextModal;
using plat::ui::testing::CancelFileDialog;
using zamble::testing::ScopedEmptyProfile;

// Gives each test its own profile and two existing folders, so that a stored folder and a chosen
// one can be told apart.
class ParamDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = (profile_.Dir() / "first").string();
    second_ = (profile_.Dir() / "second").string();
    fs::create_directories(first_);
    fs::create_directories(second_);
  }
  std::string Stored() { return ReadStoredLogFolder(ZambleProfile()); }

  // Constructed before SetUp runs, which takes the folders' parent from its Dir().
  ScopedEmptyProfile profile_;
  std::string first_, second_;
};

TEST_F(ParamDlgTest, WithoutAStoredFolderShowsAndStoresTheProgramsFolder) {
  CParamDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Parameters"));
  QString shown;
  // Called while DoModal is running. Returning false declines a widget that is not this dialog,
  // and the text is read before the OK click closes it.
  AnswerNextModal([&](QWidget* w) {
    if (w != &dlg) return false;
    shown = dlg.Controls().folder->text();
    dlg.Controls().ok->click();
    return true;
  });
  EXPECT_EQ(dlg.DoModal(), plat::kIdOk);
  EXPECT_EQ(shown.toStdString(), DefaultLogFolder());
  // FolderOfProgram removes the separator as well as the program's name.
  EXPECT_FALSE(shown.endsWith(QLatin1Char('/')));
  EXPECT_EQ(Stored(), DefaultLogFolder());
}

TEST_F(ParamDlgTest, BrowserOpensOnTheStoredFolderAndOkStoresTheChoice) {
  WriteLogFolder(ZambleProfile(), first_);
  CParamDlg dlg;
  // Called directly rather than through DoModal, so OnBrowse and OnOK can be tested without the
  // dialog's own event loop.
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.Controls().folder->text().toStdString(), first_);
  QString opened;
  AnswerFileDialogWith(second_, &opened);
  dlg.OnBrowse();
  EXPECT_EQ(opened.toStdString(), first_);
  EXPECT_EQ(dlg.Controls().folder->text().toStdString(), second_);
  EXPECT_EQ(Stored(), first_);  // nothing is stored before OK
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(Stored(), second_);
}

TEST_F(ParamDlgTest, CancelAfterBrowsingKeepsTheStoredFolder) {
  WriteLogFolder(ZambleProfile(), first_);
  CParamDlg dlg;
  AnswerNextModal([&](QWidget* w) {
    if (w != &dlg) return false;
    // The browser's answer is queued inside the dialog's own answer, because the Browse click
    // opens a second modal while the first is still up.
    AnswerFileDialogWith(second_);
    dlg.Controls().browse->click();
    EXPECT_EQ(dlg.Controls().folder->text().toStdString(), second_);
    dlg.Controls().cancel->click();
    return true;
  });
  EXPECT_EQ(dlg.DoModal(), plat::kIdCancel);
  EXPECT_EQ(Stored(), first_);
}

TEST_F(ParamDlgTest, CancelledBrowserLeavesTheEditAlone) {
  WriteLogFolder(ZambleProfile(), first_);
  CParamDlg dlg;
  dlg.OnInitDialog();
  // The typed path differs from the stored one, so a cancel that copied m_logFolder back into the
  // edit would be noticed.
  dlg.Controls().folder->setText(QStringLiteral("/typed/by/hand"));
  CancelFileDialog();
  dlg.OnBrowse();
  EXPECT_EQ(dlg.Controls().folder->text(), QStringLiteral("/typed/by/hand"));
  dlg.OnOK();
  EXPECT_EQ(Stored(), "/typed/by/hand");
}

TEST_F(ParamDlgTest, FolderDialogReportsCancelAndTheChosenFolder) {
  CFolderDialog cancelled(QStringLiteral("t"), nullptr, nullptr, CFolderDialog::kReturnOnlyFsDirs);
  CancelFileDialog();
  // OnBrowse goes on only when the result is 1, so -1 leaves its folder unchanged.
  EXPECT_EQ(cancelled.DoModal(), -1);
  QString initial = QString::fromStdString(first_);
  CFolderDialog chosen(QStringLiteral("t"), &initial, nullptr, CFolderDialog::kReturnOnlyFsDirs);
  AnswerFileDialogWith(second_);
  EXPECT_EQ(chosen.DoModal(), 1);
  EXPECT_EQ(chosen.GetFolderPath().toStdString(), second_);
  // The display name is only the last part of the path.
  EXPECT_EQ(chosen.GetFolderDisplayName(), QStringLiteral("second"));
}

// Exposes the browser's bad-path question.
class BadPathProbe : public CFolderDialog {
 public:
  BadPathProbe() : CFolderDialog(QStringLiteral("t"), nullptr, nullptr, 0) {}
  int Ask() { return OnBrowseBadPath(QStringLiteral("no such place")); }
};

TEST_F(ParamDlgTest, BadPathQuestionKeepsTheBrowserOpenUnlessYes) {
  plat::ScriptedMessageBoxes boxes;
  BadPathProbe probe;
  boxes.Answer(plat::kIdYes);
  // 0 lets the browser close, while 1 keeps it open for another try.
  EXPECT_EQ(probe.Ask(), 0);
  EXPECT_EQ(probe.Ask(), 1);  // unanswered: the default button, No
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The path entered is not valid! Continue ?");
  EXPECT_EQ(boxes.Boxes()[0].flags, plat::kMbYesNo | plat::kMbIconQuestion | plat::kMbDefButton2);
}

TEST_F(ParamDlgTest, DiagnosticDialogHasTheSameLayout) {
  CDiagParamDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Parameters"));
  EXPECT_NE(dlg.findChild<QLineEdit*>(), nullptr);
}

TEST_F(ParamDlgTest, LogFolderCommandOpensTheParametersDialog) {
  plat::ui::testing::ScopedSimRig rig(nullptr);
  WriteLogFolder(ZambleProfile(), first_);
  CMainFrame frame;
  QAction* command = frame.CommandAction(CMainFrame::kIdLogFolder);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), QStringLiteral("&Log Folder"));
  QString shown;
  bool opened = false;
  // The command makes its own CParamDlg, so the dialog is recognised by its type and not by its
  // address.
  AnswerNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<CParamDlg*>(w);
    if (!dlg) return false;
    opened = true;
    shown = dlg->Controls().folder->text();
    dlg->Controls().cancel->click();
    return true;
  });
  command->trigger();
  // Proves that a dialog came up at all, apart from what its edit held.
  EXPECT_TRUE(opened);
  EXPECT_EQ(shown.toStdString(), first_);
}

}  // namespace
