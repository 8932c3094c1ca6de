// The ECO number and password dialogs, offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/base/message_box.h"
#include "platform/base/trace.h"
#include "platform/ui/qt_test_app.h"
#include "trellon/device/test_support.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/ui/eco_number_dlg.h"
#include "trellon/station/ui/model_name_wnd.h"
#include "trellon/station/ui/password_dlg.h"

namespace {

using trellon::testing::ScratchFolder;
using trellon::testing::WriteAll;

// Runs the station in the scratch folder, where the ECO lists live.
class EcoDialogTest : public ::testing::Test {
 protected:
  // The current folder is remembered before it is changed, because the dialog looks for its lists
  // by relative path.
  EcoDialogTest() : old(QDir::currentPath()) {
    QDir::setCurrent(QString::fromStdString(folder.path));
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
  }
  ~EcoDialogTest() override {
    plat::SetMessageBoxHandler({});
    // Done in the destructor's body, so the process has left the scratch folder before that member
    // is destroyed.
    QDir::setCurrent(old);
  }
  ScratchFolder folder;
  QString old;
  std::vector<std::string> boxes;
};

TEST_F(EcoDialogTest, OkLooksTheNumberUpInTheListTheFlagSelects) {
  // Both lists hold the same number with different files, so the result tells which list was read.
  // The blanks around the comma must not end up in it.
  WriteAll(folder.File("KV9-MP.ini"), "eco-7 , mp7.ini\n");
  WriteAll(folder.File("KV9-QC.ini"), "eco-7 , qc7.ini\n");
  CEcoNumberDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ECO Number"));
  EXPECT_EQ(dlg.findChild<QLineEdit*>(QStringLiteral("1040")), dlg.NumberEdit());
  dlg.m_bMpList = 1;
  dlg.NumberEdit()->setText(QStringLiteral("ECO-7"));
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_Result, ".\\mp7.ini");
  // The search ignores case, and the number found is given as the list spells it, not as it was
  // typed.
  EXPECT_EQ(dlg.m_FoundNumber, "eco-7");
  dlg.m_bMpList = 0;
  dlg.OnOK();
  EXPECT_EQ(dlg.m_Result, ".\\qc7.ini");
  dlg.NumberEdit()->setText(QStringLiteral("ECO-8"));
  dlg.OnOK();
  // A failed search has to clear the result of the one before. The single message also shows that
  // the two successful searches raised none.
  EXPECT_EQ(dlg.m_Result, "");
  EXPECT_EQ(boxes, (std::vector<std::string>{"EcoNumber not found!"}));
}

TEST_F(EcoDialogTest, CancelLeavesAnEmptyResult) {
  WriteAll(folder.File("KV9-QC.ini"), "eco-7,qc7.ini\n");
  CEcoNumberDlg dlg;
  dlg.NumberEdit()->setText(QStringLiteral("eco-7"));
  // Fills the result first, so that the empty one after Escape is known to have been cleared.
  dlg.OnOK();
  ASSERT_EQ(dlg.m_Result, ".\\qc7.ini");
  // Queued beforehand, since DoModal blocks; the key is pressed once the dialog's own event loop
  // runs.
  QTimer::singleShot(0, &dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Escape); });
  EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
  EXPECT_EQ(dlg.m_Result, "");
}

TEST(PasswordDialogTest, CaptionsComeFromTheStringTableAndThePasswordStaysHidden) {
  // The captions are looked up when the dialog is shown, so the strings have to be there by then.
  trellon::RegisterStationStrings();
  // Emptied so that the search at the end covers only what was traced during this test.
  plat::ClearTrace();
  CPasswordDlg dlg;
  QTimer::singleShot(0, &dlg, [&dlg] {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Password"));
    EXPECT_EQ(dlg.Prompt()->text(), QStringLiteral("Please input password."));
    EXPECT_EQ(dlg.Label()->text(), QStringLiteral("Password:"));
    EXPECT_EQ(dlg.CancelButton()->text(), QStringLiteral("Cancel"));
    QLineEdit* edit = dlg.findChild<QLineEdit*>(QStringLiteral("1068"));
    ASSERT_EQ(edit, dlg.PasswordEdit());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Types 19 characters; the edit takes the first 16 and drops "XYZ".
    QTest::keyClicks(edit, QStringLiteral("0123456789abcdefXYZ"));
    EXPECT_EQ(edit->displayText().contains(QStringLiteral("0123")), false);
    // Return reaches OK as the default button and so ends DoModal.
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
  EXPECT_EQ(dlg.Password(), "0123456789abcdef");  // at most 16 characters
  for (const std::string& line : plat::TraceLines()) {
    EXPECT_EQ(line.find("0123456789"), std::string::npos) << line;
  }
}

// The typed text is copied out on OK alone, so after Cancel it has never left the edit.
TEST(PasswordDialogTest, CancelKeepsNoPassword) {
  CPasswordDlg dlg;
  QTimer::singleShot(0, &dlg, [&dlg] {
    QTest::keyClicks(dlg.PasswordEdit(), QStringLiteral("secret"));
    dlg.CancelButton()->click();
  });
  EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
  EXPECT_EQ(dlg.Password(), "");
}

TEST(ModelNameWindowTest, IsAPlainWindow) {
  CModelNameWnd wnd;
  EXPECT_TRUE(wnd.children().isEmpty());
}

}  // namespace
