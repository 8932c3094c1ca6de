/*
 * Drives the endpoint 0 command dialog without entering its modal loop. Every test calls
 * OnInitDialog, works the controls by clicks, key strokes or setters, and checks the widgets, the
 * profile's section "Cmd" or the request that results. The fixture starts from an empty profile,
 * so whatever a test stores there has to be written before OnInitDialog to appear in the fields.
 * Message boxes and file dialogs are answered by scripts, and an answer is set before the call
 * that asks for it.
 */
#include "zamble/ui/endpoint0/endpoint0_command_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/scripted_message_boxes.h"
#include "platform/ui/answer_modal_for_test.h"
#include "platform/ui/qt_test_app.h"
#include "zamble/ui/frame/profile_for_test.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/hexedit/hex_edit.h"

namespace {

namespace fs = std::filesystem;
using Dlg = CEndpoint0CommandDlg;
using plat::ui::testing::AnswerFileDialogWith;
using zamble::testing::ScopedEmptyProfile;

std::string Cmd(const char* entry) {
  return ZambleProfile().GetProfileString("Cmd", entry, "<none>");
}

// QComboBox sends activated only for a choice made by the user, not for setCurrentIndex, so the
// signal is emitted by hand. The index is set first, so that a handler reading the combo box finds
// the new item.
void Choose(Dlg& dlg, int comboId, int item) {
  QComboBox* combo = dlg.Combo(comboId);
  combo->setCurrentIndex(item);
  emit combo->activated(item);
}

// Read in binary mode, so that no line-end translation alters the bytes compared. A file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Endpoint0CommandDlgTest : public ::testing::Test {
 protected:
  // Declared before dlg_, so the empty profile is in place before the dialog is constructed and
  // outlives it.
  ScopedEmptyProfile profile_;
  Dlg dlg_;
};

TEST_F(Endpoint0CommandDlgTest, EmptyProfileShowsTheDefaults) {
  dlg_.OnInitDialog();
  EXPECT_EQ(dlg_.windowTitle(), QStringLiteral("Endpoint 0 Command"));
  for (int id : {Dlg::kIdcRequest, Dlg::kIdcValue, Dlg::kIdcIndex, Dlg::kIdcLength}) {
    EXPECT_EQ(dlg_.Edit(id)->text(), QStringLiteral("0")) << id;
  }
  EXPECT_EQ(dlg_.Combo(Dlg::kIdcDirection)->currentText(), QStringLiteral("HOST-to-device"));
  EXPECT_EQ(dlg_.Combo(Dlg::kIdcType)->currentText(), QStringLiteral("Standard"));
  EXPECT_EQ(dlg_.Combo(Dlg::kIdcRecipient)->currentText(), QStringLiteral("Device"));
  EXPECT_EQ(dlg_.RequestTypeLabel()->text(), QStringLiteral("00"));
  for (int id : {Dlg::kIdcAddress, Dlg::kIdcHexcode, Dlg::kIdcAscii, Dlg::kIdc48}) {
    EXPECT_TRUE(dlg_.Check(id)->isChecked()) << id;
  }
}

TEST_F(Endpoint0CommandDlgTest, StoredFieldsAreShownWithTheirRequestType) {
  ZambleProfile().WriteProfileString("Cmd", "Dir", "Device-to-host");
  // The entry names cross over: "RPT" holds the request's type, while "Type" holds its recipient.
  ZambleProfile().WriteProfileString("Cmd", "RPT", "Class");
  ZambleProfile().WriteProfileString("Cmd", "Type", "Endpoint");
  ZambleProfile().WriteProfileString("Cmd", "Value", "0100");
  dlg_.OnInitDialog();
  // Device-to-host gives 0x80, Class 1 << 5 = 0x20 and Endpoint 2, together 0xA2.
  EXPECT_EQ(dlg_.RequestTypeLabel()->text(), QStringLiteral("A2"));
  EXPECT_EQ(dlg_.Edit(Dlg::kIdcValue)->text(), QStringLiteral("0100"));
}

TEST_F(Endpoint0CommandDlgTest, ChoosingItemsSetsTheRequestTypeBits) {
  dlg_.OnInitDialog();
  Choose(dlg_, Dlg::kIdcDirection, 1);
  Choose(dlg_, Dlg::kIdcType, 2);
  Choose(dlg_, Dlg::kIdcRecipient, 1);
  // 0x80 for the direction, 2 << 5 = 0x40 for Vendor and 1 for Interface make 0xC1.
  EXPECT_EQ(dlg_.RequestTypeLabel()->text(), QStringLiteral("C1"));
  Choose(dlg_, Dlg::kIdcType, 0);
  // Going back to Standard has to clear bits 5-6 and leave the others, so 0xC1 becomes 0x81.
  EXPECT_EQ(dlg_.RequestTypeLabel()->text(), QStringLiteral("81"));
}

TEST_F(Endpoint0CommandDlgTest, EditsKeepOnlyHexDigitsUpToTheirLength) {
  dlg_.OnInitDialog();
  QLineEdit* request = dlg_.Edit(Dlg::kIdcRequest);
  // The default "0" would take up one of the two places.
  request->clear();
  QTest::keyClicks(request, "1g");
  EXPECT_EQ(request->text(), QStringLiteral("1"));
  // The "2" fills the second place and the "3" is refused.
  QTest::keyClicks(request, "23");
  EXPECT_EQ(request->text(), QStringLiteral("12"));
  QLineEdit* value = dlg_.Edit(Dlg::kIdcValue);
  // Text set from code passes the same filter as typed text; the letters keep their case.
  value->setText(QStringLiteral("x0a-F9"));
  EXPECT_EQ(value->text(), QStringLiteral("0aF9"));
}

TEST_F(Endpoint0CommandDlgTest, GoWithAnOverlongStoredFieldIsRefused) {
  // Six digits where the field takes four, stored before the dialog reads the profile.
  ZambleProfile().WriteProfileString("Cmd", "Index", "123456");
  plat::ScriptedMessageBoxes boxes;
  dlg_.OnInitDialog();
  EXPECT_EQ(dlg_.Edit(Dlg::kIdcIndex)->text(), QStringLiteral("123456"));  // not cut
  dlg_.OkButton()->click();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Enter no more than 4 characters.");
  // A dialog that has not closed yet has result 0, the same as Rejected, so this only rules out
  // acceptance; the message box above is what shows the refusal.
  EXPECT_NE(dlg_.result(), QDialog::Accepted);
  // Shortening it lets the dialog close.
  dlg_.Edit(Dlg::kIdcIndex)->setText(QStringLiteral("1234"));
  dlg_.OkButton()->click();
  EXPECT_EQ(dlg_.result(), QDialog::Accepted);
  EXPECT_EQ(Cmd("Index"), "1234");
}

TEST_F(Endpoint0CommandDlgTest, GoWritesTheFieldsAndReturnsTheRequest) {
  dlg_.OnInitDialog();
  dlg_.Edit(Dlg::kIdcRequest)->setText(QStringLiteral("6"));
  dlg_.Edit(Dlg::kIdcValue)->setText(QStringLiteral("0302"));
  dlg_.Edit(Dlg::kIdcIndex)->setText(QStringLiteral("0409"));
  dlg_.Edit(Dlg::kIdcLength)->setText(QStringLiteral("3"));
  Choose(dlg_, Dlg::kIdcDirection, 1);
  dlg_.HexEdit()->SetData(std::vector<uint8_t>{0xAA, 0xBB});
  dlg_.OkButton()->click();
  EXPECT_EQ(dlg_.result(), QDialog::Accepted);
  EXPECT_EQ(Cmd("Req"), "6");
  EXPECT_EQ(Cmd("Value"), "0302");
  EXPECT_EQ(Cmd("Dir"), "Device-to-host");
  EXPECT_EQ(Cmd("RPT"), "Standard");
  EXPECT_EQ(Cmd("wlen"), "3");
  // The data stage is not kept in the profile: the entry exists but is empty, although the editor
  // holds two bytes.
  EXPECT_EQ(Cmd("Data"), "");
  // The words go out low byte first, so 0302 becomes 02 03 and 0409 becomes 09 04. The length 3
  // exceeds the two bytes in the editor, so one zero fills the data stage.
  EXPECT_EQ(dlg_.Request().Bytes(),
            (std::vector<uint8_t>{0x80, 6, 0x02, 0x03, 0x09, 0x04, 3, 0, 0xAA, 0xBB, 0}));
}

TEST_F(Endpoint0CommandDlgTest, CancelKeepsTheEditedValuesInTheProfile) {
  dlg_.OnInitDialog();
  dlg_.Edit(Dlg::kIdcRequest)->setText(QStringLiteral("5"));
  Choose(dlg_, Dlg::kIdcRecipient, 3);
  dlg_.CancelButton()->click();
  EXPECT_EQ(dlg_.result(), QDialog::Rejected);
  EXPECT_EQ(Cmd("Req"), "5");
  // Item 3 of the recipient combo box, stored under "Type".
  EXPECT_EQ(Cmd("Type"), "Other");
}

TEST_F(Endpoint0CommandDlgTest, OptionBoxesReachTheHexEditor) {
  dlg_.OnInitDialog();
  // With an empty profile all the option boxes start checked, so each click here clears one.
  dlg_.Check(Dlg::kIdc48)->click();
  EXPECT_EQ(dlg_.HexEdit()->Model().AddressDigits(), 4);
  dlg_.Check(Dlg::kIdcAscii)->click();
  EXPECT_FALSE(dlg_.HexEdit()->Model().ShowChars());
  EXPECT_TRUE(dlg_.HexEdit()->Model().ShowHex());
}

TEST_F(Endpoint0CommandDlgTest, SaveAndLoadDataThroughFiles) {
  plat::ScriptedMessageBoxes boxes;
  dlg_.OnInitDialog();
  const fs::path file = profile_.Dir() / "data.txt";
  dlg_.HexEdit()->SetData(std::vector<uint8_t>{1, 2, 3});
  AnswerFileDialogWith(file.string());
  dlg_.OnSaveData();  // a new file: written without asking
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(FileBytes(file), (std::vector<uint8_t>{1, 2, 3}));

  dlg_.HexEdit()->SetData(std::vector<uint8_t>{9});
  boxes.Answer(plat::kIdNo);
  AnswerFileDialogWith(file.string());
  dlg_.OnSaveData();
  // Still one box in total, since the first save found no file to overwrite.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Overwrite file ?");
  EXPECT_EQ(FileBytes(file), (std::vector<uint8_t>{1, 2, 3}));
  boxes.Answer(plat::kIdYes);
  AnswerFileDialogWith(file.string());
  dlg_.OnSaveData();
  // A single byte remains, so the save replaces the old three bytes instead of writing over their
  // start.
  EXPECT_EQ(FileBytes(file), std::vector<uint8_t>{9});

  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(file, std::ios::binary) << "Hello";
  AnswerFileDialogWith(file.string());
  dlg_.OnLoadData();
  EXPECT_EQ(dlg_.HexEdit()->GetDataLength(), 5);
  EXPECT_EQ(dlg_.HexEdit()->Model().Data()[4], 'o');
}

TEST_F(Endpoint0CommandDlgTest, LoadDataRefusesAFileTooLargeForTheEditor) {
  plat::ScriptedMessageBoxes boxes;
  dlg_.OnInitDialog();
  dlg_.HexEdit()->SetData(std::vector<uint8_t>{1, 2});
  const fs::path file = profile_.Dir() / "huge.txt";
  // resize_file needs an existing file, so one byte is written first.
  std::ofstream(file, std::ios::binary).put('x');
  // One byte over the limit is the smallest size that must be refused.
  fs::resize_file(file, Dlg::kMaxLoadBytes + 1);  // sparse: no real space used
  AnswerFileDialogWith(file.string());
  dlg_.OnLoadData();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The file is too large for the data area");
  // The refusal leaves the earlier data in the editor.
  EXPECT_EQ(dlg_.HexEdit()->GetDataLength(), 2);
}

}  // namespace
