/*
 * Exercises the three transfer dialogs through the shared CTestParamDlg without running them
 * modally: each test calls OnInitDialog itself, then sets sliders and clicks buttons, whose
 * signals call the handlers directly. Results are read from the controls and from the profile,
 * which starts empty for every test.
 */
#include "zamble/ui/testdlg/test_param_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <fstream>
#include <memory>

#include "platform/ui/answer_modal_for_test.h"
#include "platform/ui/qt_test_app.h"
#include "zamble/ui/frame/profile_for_test.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/testdlg/transfer_test_param_dlgs.h"

namespace {

using zamble::testing::ScopedEmptyProfile;

// GoogleTest builds a new fixture for each test, so values written by one test are not seen by the
// next.
class TestParamDlgTest : public ::testing::Test {
 protected:
  ScopedEmptyProfile profile_;
};

TEST_F(TestParamDlgTest, EmptyProfileShowsTheDefaults) {
  CBulkTestParamDlg dlg;
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Bulk testing parameters"));
  EXPECT_EQ(dlg.PacketSlider()->value(), 32);
  EXPECT_EQ(dlg.PacketSizeLabel()->text(), QStringLiteral("32"));
  EXPECT_EQ(dlg.PacketSlider()->minimum(), 1);
  EXPECT_EQ(dlg.PacketSlider()->maximum(), 100);
  // A tenth of the packet size in whole numbers: 32 / 10 = 3.
  EXPECT_EQ(dlg.PacketSlider()->tickInterval(), 3);
  EXPECT_EQ(dlg.IterationSlider()->value(), 1);
  EXPECT_EQ(dlg.IterationLabel()->text(), QStringLiteral("1"));
  EXPECT_EQ(dlg.IterationSlider()->maximum(), 50);
  EXPECT_EQ(dlg.IterationSlider()->tickInterval(), 5);
  EXPECT_TRUE(dlg.DataFromFileCheck()->isChecked());
  EXPECT_TRUE(dlg.InFileEdit()->isEnabled());
  EXPECT_EQ(dlg.UnitLabel()->text(), QStringLiteral("256 bytes/Unit"));
}

TEST_F(TestParamDlgTest, UnitTextUsesTheOwnersSmallerPacketSize) {
  // The unit is the smaller of the IN and OUT sizes, min(64, 512) = 64.
  CIsoTestParamDlg dlg(nullptr, 64, 512);
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.UnitLabel()->text(), QStringLiteral("64 bytes/Unit"));
}

TEST_F(TestParamDlgTest, StoredValuesOutsideTheRangesComeToTheirEnds) {
  // 500 is brought down to 100 and an iteration count of 0 up to 1 while reading. Go then stores
  // the corrected numbers over the old ones.
  ZambleProfile().WriteProfileInt("Intr", "Packet Size:", 500);
  ZambleProfile().WriteProfileInt("Intr", "Iteration:", 0);
  ZambleProfile().WriteProfileInt("Intr", "Check:", 0);
  CInterruptTestParamDlg dlg;
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.PacketSlider()->value(), 100);
  EXPECT_EQ(dlg.PacketSizeLabel()->text(), QStringLiteral("100"));
  EXPECT_EQ(dlg.IterationLabel()->text(), QStringLiteral("1"));
  EXPECT_FALSE(dlg.DataFromFileCheck()->isChecked());
  EXPECT_FALSE(dlg.InFileEdit()->isEnabled());
  dlg.GoButton()->click();
  EXPECT_EQ(ZambleProfile().GetProfileInt("Intr", "Packet Size:", 0), 100);
  EXPECT_EQ(ZambleProfile().GetProfileInt("Intr", "Iteration:", 0), 1);
}

TEST_F(TestParamDlgTest, GoWritesEachDialogsOwnSection) {
  struct Case {
    std::unique_ptr<CTestParamDlg> dlg;
    const char* section;
    const char* caption;
  };
  Case cases[] = {
      {std::make_unique<CBulkTestParamDlg>(), "Bulk", "Bulk testing parameters"},
      {std::make_unique<CInterruptTestParamDlg>(), "Intr", "Interrupt testing parameters"},
      {std::make_unique<CIsoTestParamDlg>(), "ISO", "ISO testing parameters"},
  };
  // The packet size runs through 10, 20 and 30 and the iteration count through 5, 10 and 15, all
  // within the slider ranges. Different numbers for each dialog make a mix-up of sections show.
  int packet = 10;
  for (Case& c : cases) {
    CTestParamDlg& dlg = *c.dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(c.caption));
    dlg.OnInitDialog();
    dlg.PacketSlider()->setValue(packet);
    dlg.IterationSlider()->setValue(packet / 2);
    EXPECT_EQ(dlg.PacketSizeLabel()->text(), QString::number(packet));
    EXPECT_EQ(dlg.IterationLabel()->text(), QString::number(packet / 2));
    dlg.DataFromFileCheck()->click();
    EXPECT_FALSE(dlg.InFileEdit()->isEnabled());
    dlg.GoButton()->click();
    // The result is set by accept itself, so it can be read although exec never ran.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ZambleProfile().GetProfileInt(c.section, "Packet Size:", 0), packet);
    EXPECT_EQ(ZambleProfile().GetProfileInt(c.section, "Iteration:", 0), packet / 2);
    // The fallback here is 1, so a 0 can only come from a value that was really written.
    EXPECT_EQ(ZambleProfile().GetProfileInt(c.section, "Check:", 1), 0);
    packet += 10;
  }
}

TEST_F(TestParamDlgTest, CancelLeavesTheProfileAlone) {
  CBulkTestParamDlg dlg;
  dlg.OnInitDialog();
  dlg.PacketSlider()->setValue(77);
  dlg.DataFromFileCheck()->click();
  dlg.CancelButton()->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // Neither loading the defaults nor moving a slider nor clicking the box may write; only Go does.
  EXPECT_TRUE(profile_.SectionEmpty("Bulk"));
}

TEST_F(TestParamDlgTest, BrowseChoosesTheInputFile) {
  const std::string file = (profile_.Dir() / "pattern.txt").string();
  // The file has to exist, since OnBrowse opens the file dialog with kOfnFileMustExist.
  std::ofstream(file) << "data";
  CBulkTestParamDlg dlg;
  dlg.OnInitDialog();
  // The answer must be arranged first, because OnBrowse does not return until the file dialog is
  // done.
  plat::ui::testing::AnswerFileDialogWith(file);
  dlg.OnBrowse();
  EXPECT_EQ(dlg.InFileEdit()->text().toStdString(), file);
  dlg.GoButton()->click();
  EXPECT_EQ(ZambleProfile().GetProfileString("Bulk", "In File:", ""), file);
  EXPECT_EQ(ZambleProfile().GetProfileInt("Bulk", "Check:", 0), 1);
}

}  // namespace
