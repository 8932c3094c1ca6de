// The operator dialog of the Report command and its set-up step, offscreen.
#include "trellon/station/ui/operator_info_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/base/message_box.h"
#include "platform/profile/profile.h"
#include "platform/ui/answer_modal_for_test.h"
#include "platform/ui/qt_test_app.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/ui/report_command.h"

namespace trellon {
namespace {

using plat::ui::testing::AnswerNextModal;
using testing::ScratchFolder;

// Gives each test its own folder, profile file and core. Message boxes are answered with OK at
// once and their texts collected in `boxes`, so a refused OK neither blocks the run nor goes
// unnoticed.
class OperatorInfoDlgTest : public ::testing::Test {
 protected:
  OperatorInfoDlgTest() {
    SetStationNames("PC01", "LINE");
    SetUpReportFiles(folder.path, folder.File("KV9-MP.ini"));
    // The path is taken once the names and the report files are set, so Write and Read work on the
    // file that this set-up leads to.
    result = ResultFilePath();
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
  }
  ~OperatorInfoDlgTest() override {
    // The handler captures `this`, so it has to go before the fixture does. The report path and
    // the names are kept outside the fixture and would otherwise carry over into later tests.
    plat::SetMessageBoxHandler({});
    SetStationReportPath("Report.txt");
    SetStationNames("", "");
  }
  void Write(const char* section, const char* key, const char* value) {
    plat::WritePrivateProfileString(section, key, value, result.c_str());
  }
  std::string Read(const char* section, const char* key) {
    char buffer[260] = {};
    // A missing key reads as "?", which keeps it apart from a key with an empty value.
    plat::GetPrivateProfileString(section, key, "?", buffer, sizeof buffer, result.c_str());
    return buffer;
  }
  static QString Text(COperatorInfoDlg* dlg, int id) { return dlg->Edit(id)->text(); }

  ScratchFolder folder;
  std::string result;
  std::vector<std::string> boxes;
  // A fresh core for each test: the operator is not known yet, without which RunReportSetup would
  // return false and open no dialog.
  CStationCore core{nullptr, nullptr};
};

// Four of the five items are filled and the sub slot is left out, so a single gap must be enough
// to refuse OK.
TEST_F(OperatorInfoDlgTest, OkIsRefusedWhileAnItemIsEmpty) {
  COperatorInfoDlg dlg;
  dlg.m_OpNumber = "OP1";
  dlg.m_MID = "M1";
  dlg.m_OID = "O1";
  dlg.m_SystemNumber = "SN1";
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Operating Information"));
  EXPECT_FALSE(dlg.CancelButton()->isVisible());
  EXPECT_EQ(Text(&dlg, COperatorInfoDlg::IDC_OP_NUMBER), QStringLiteral("OP1"));
  dlg.OkButton()->click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Please fill in each item");
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  // The report folder may stay empty.
  dlg.Edit(COperatorInfoDlg::IDC_SUB_SLOT)->setText(QStringLiteral("A7"));
  // The count staying at 1 shows that this OK raised no second complaint, and "A7" in the member
  // shows that the controls were read back.
  dlg.OkButton()->click();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_SubSlot, "A7");
  EXPECT_EQ(dlg.m_ReportFolder, "");
}

// One click leaves the box ticked (1 % 2 = 1) and two leave it clear (2 % 2 = 0). The second round
// would catch a flag that is only ever set.
TEST_F(OperatorInfoDlgTest, ResetCounterFlagAfterOkEqualsTheBox) {
  for (int clicks : {1, 2}) {
    COperatorInfoDlg dlg;
    dlg.m_OpNumber = dlg.m_SubSlot = dlg.m_MID = dlg.m_OID = dlg.m_SystemNumber = "x";
    dlg.show();
    for (int k = 0; k < clicks; ++k) dlg.ResetCounterBox()->click();
    dlg.OkButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_ResetCounter, dlg.ResetCounterBox()->isChecked() ? 1 : 0) << clicks;
    EXPECT_EQ(dlg.m_ResetCounter, clicks % 2) << clicks;
  }
}

TEST_F(OperatorInfoDlgTest, ChangeKeepsTheChosenFolderWithABackslash) {
  COperatorInfoDlg dlg;
  dlg.show();
  // The answer is laid down before the click, because the click runs the folder choice to its end
  // before it returns.
  plat::ui::testing::AnswerFileDialogWith(folder.path);
  dlg.ChangeButton()->click();
  const std::string expected = CStationCore::ReportFolderFromChoice(folder.path);
  // The member is set by Change itself; OK is not clicked in this test.
  EXPECT_EQ(dlg.m_ReportFolder, expected);
  EXPECT_EQ(expected.back(), '\\');
  EXPECT_EQ(Text(&dlg, COperatorInfoDlg::IDC_REPORT_FOLDER).toStdString(), expected);
}

TEST_F(OperatorInfoDlgTest, SetUpFillsTheDialogFromTheResultFileAndWritesWhatItHolds) {
  Write("Operator", "OP Number", "OP9");
  Write("Operator", "Slot", "B2");
  Write("Operator", "MID", "M9");
  Write("Operator", "OID", "O9");
  Write("Operator", "System Number", "SN9");
  Write("Card Status", "Good", "5");
  Write("Card Status", "Bad", "1");
  std::vector<QString> shown;
  // Armed before RunReportSetup, which does not return until its modal dialog has ended. The
  // answer returns false for a widget of another type, so only the operator dialog is filled in.
  AnswerNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<COperatorInfoDlg*>(w);
    if (!dlg) return false;
    for (int id : {COperatorInfoDlg::IDC_OP_NUMBER, COperatorInfoDlg::IDC_SUB_SLOT,
                   COperatorInfoDlg::IDC_MID, COperatorInfoDlg::IDC_OID,
                   COperatorInfoDlg::IDC_SYSTEM_NUMBER, COperatorInfoDlg::IDC_REPORT_FOLDER})
      shown.push_back(Text(dlg, id));
    dlg->Edit(COperatorInfoDlg::IDC_REPORT_FOLDER)->setText(QStringLiteral("C:\\rep"));
    dlg->Edit(COperatorInfoDlg::IDC_MID)->setText(QStringLiteral("M10"));
    dlg->ResetCounterBox()->click();
    dlg->OkButton()->click();
    return true;
  });
  EXPECT_TRUE(RunReportSetup(nullptr, core));
  // The folder comes last and is empty: the set-up step hands the dialog the five items but no
  // folder.
  EXPECT_EQ(shown, (std::vector<QString>{"OP9", "B2", "M9", "O9", "SN9", ""}));
  EXPECT_EQ(core.m_MID, "M10");
  EXPECT_EQ(core.m_SubSlot, "B2");
  EXPECT_EQ(Read("Operator", "MID"), "M10");
  // Folder and sub slot make the file name: "C:\rep" and "B2" give "C:\rep\B2.txt", although the
  // typed folder has no backslash at its end.
  EXPECT_EQ(Read("Operator", "Report File"), "C:\\rep\\B2.txt");
  EXPECT_EQ(ReadCardCounter(result, "Good"), 0);
  EXPECT_EQ(ReadCardCounter(result, "Bad"), 0);
  // Later Report commands of the run keep the operator's data.
  EXPECT_FALSE(RunReportSetup(nullptr, core));
}

// Escape does not read the controls, so "typed" is lost and the members still hold what the set-up
// step put there. That step then completes as after OK.
TEST_F(OperatorInfoDlgTest, EscapeKeepsTheResultFilesDataAndTheCounters) {
  Write("Operator", "OP Number", "OP9");
  Write("Operator", "Slot", "B2");
  Write("Card Status", "Good", "5");
  AnswerNextModal([](QWidget* w) {
    auto* dlg = qobject_cast<COperatorInfoDlg*>(w);
    if (!dlg) return false;
    dlg->Edit(COperatorInfoDlg::IDC_OP_NUMBER)->setText(QStringLiteral("typed"));
    dlg->reject();
    return true;
  });
  EXPECT_TRUE(RunReportSetup(nullptr, core));
  EXPECT_EQ(core.m_OpNumber, "OP9");
  // No folder was chosen, so the report file falls back to the current folder.
  EXPECT_EQ(Read("Operator", "Report File"), ".\\B2.txt");
  EXPECT_EQ(ReadCardCounter(result, "Good"), 5);
}

}  // namespace
}  // namespace trellon
