/*
 * Drives the CHexEdit widget through real key and mouse events and checks the result through its
 * model, scroll bar, clipboard and context menu. The fixture shows and focuses the editor before
 * loading 40 bytes, five rows of 8. Keys go to the widget itself, mouse clicks to its viewport,
 * where the columns are drawn.
 */
#include "zamble/ui/hexedit/hex_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <vector>

#include "platform/ui/qt_test_app.h"

namespace {

class CHexEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit.resize(500, 200);
    edit.show();
    edit.setFocus();
    std::vector<uint8_t> bytes(40);
    // Byte i is 0x30 + i, so the first ten bytes are the characters 0 to 9 and differ from the
    // zeros a new editor holds.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x30 + i);
    edit.SetData(bytes);
  }
  // Asks for the length first to size the buffer, then copies the block, so each call shows the
  // current data.
  std::vector<uint8_t> Data() {
    std::vector<uint8_t> out(static_cast<size_t>(edit.GetDataLength()));
    edit.GetData(out.data(), static_cast<int>(out.size()));
    return out;
  }
  // Measured from the editor's own font, so expected positions hold whatever font the machine
  // supplies.
  int CharWidth() { return QFontMetrics(edit.font()).horizontalAdvance(QLatin1Char('0')); }

  CHexEdit edit;
};

TEST_F(CHexEditTest, StartsWith128ZeroBytes) {
  CHexEdit fresh;
  EXPECT_EQ(fresh.GetDataLength(), 128);
  int start = 0, end = 0;
  fresh.GetSel(start, end);
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
}

TEST_F(CHexEditTest, ColumnsAreLaidOutInCharacterWidthsOfTheFont) {
  const int cw = CharWidth();
  EXPECT_EQ(edit.Model().CharWidth(), cw);
  EXPECT_EQ(edit.Model().HexX(), 9 * cw);
  EXPECT_EQ(edit.Model().CharX(), 9 * cw + 24 * cw);
  // No layout call is needed after SetOptions here, unlike with the bare model: the new positions
  // can be read at once.
  edit.SetOptions(true, true, true, false);
  EXPECT_EQ(edit.Model().HexX(), 5 * cw);
  EXPECT_EQ(edit.Model().CharX(), 5 * cw + 24 * cw);
  edit.SetOptions(true, false, true, true);
  EXPECT_EQ(edit.Model().CharX(), 9 * cw);
  edit.viewport()->repaint();  // paints without the hex column
}

TEST_F(CHexEditTest, TabArrowsAndTypingEditByNibbleAndByte) {
  QTest::keyClick(&edit, Qt::Key_Tab);
  EXPECT_EQ(edit.Model().EditMode(), HexEditModel::kHexHigh);
  QTest::keyClicks(&edit, "A");  // upper case: no hex digit
  EXPECT_EQ(Data()[0], 0x30);
  QTest::keyClicks(&edit, "a");
  EXPECT_EQ(Data()[0], 0xA0);
  EXPECT_EQ(edit.Model().EditMode(), HexEditModel::kHexLow);
  QTest::keyClick(&edit, Qt::Key_Right);
  EXPECT_EQ(edit.Model().Current(), 1);
  QTest::keyClick(&edit, Qt::Key_Left);
  EXPECT_EQ(edit.Model().Current(), 0);
  EXPECT_EQ(edit.Model().EditMode(), HexEditModel::kHexLow);
  // Tab from the low nibble goes on to the character column, without stopping at the high nibble.
  QTest::keyClick(&edit, Qt::Key_Tab);
  EXPECT_EQ(edit.Model().EditMode(), HexEditModel::kChars);
  QTest::keyClick(&edit, Qt::Key_Down);
  QTest::keyClicks(&edit, "Hi");
  EXPECT_EQ(Data()[8], 'H');
  EXPECT_EQ(Data()[9], 'i');
  EXPECT_EQ(edit.Model().Current(), 10);
  // Removes the i at index 9; the old byte 10, 0x3A, moves down into its place.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.GetDataLength(), 39);
  EXPECT_EQ(Data()[9], 0x3A);
}

// The same two bytes, 0x30 and 0x31, go out in two forms: raw as "01" in the binary format and as
// the text "30 31 ". Paste prefers the binary format, so the block grows by 2 bytes and not by the
// 6 of the text.
TEST_F(CHexEditTest, CopyAndPasteGoThroughTheClipboard) {
  QTest::keyClick(&edit, Qt::Key_Tab);
  QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
  int start = 0, end = 0;
  edit.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 2);
  QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->data(QLatin1String(CHexEdit::kBinaryFormat)), QByteArray("01"));
  EXPECT_EQ(clip->text(), QStringLiteral("30 31 "));
  QTest::keyClick(&edit, Qt::Key_End);  // clears the selection
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.GetDataLength(), 42);
  // End put the caret on byte 7; the bytes go in there.
  EXPECT_EQ(Data()[7], 0x30);
  EXPECT_EQ(Data()[8], 0x31);
  EXPECT_EQ(Data()[9], 0x37);
  // Text without the binary format pastes the text's own bytes.
  QApplication::clipboard()->setText(QStringLiteral("FF"));
  QTest::keyClick(&edit, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Data()[0], 'F');
  EXPECT_EQ(Data()[1], 'F');
}

TEST_F(CHexEditTest, ContextMenuEnablesWhatTheSelectionAndClipboardAllow) {
  QApplication::clipboard()->clear();
  // Builds a new menu on each call, so the state reflects the selection and clipboard of that
  // moment, and deletes it, since the caller owns it. Actions are matched by the command id in
  // their data.
  auto enabled = [&](int id) {
    QMenu* menu = edit.BuildContextMenu();
    bool on = false;
    for (QAction* a : menu->actions()) {
      if (a->data().toInt() == id) on = a->isEnabled();
    }
    delete menu;
    return on;
  };
  EXPECT_FALSE(enabled(CHexEdit::kIdEditUndo));
  EXPECT_FALSE(enabled(CHexEdit::kIdEditCopy));
  EXPECT_FALSE(enabled(CHexEdit::kIdEditPaste));
  edit.OnEditSelectAll();
  EXPECT_TRUE(enabled(CHexEdit::kIdEditCopy));
  EXPECT_TRUE(enabled(CHexEdit::kIdEditClear));
  // Cutting everything leaves the one zero byte the model keeps, and fills the clipboard, which is
  // what enables Paste.
  edit.OnEditCut();
  EXPECT_EQ(edit.GetDataLength(), 1);
  EXPECT_TRUE(enabled(CHexEdit::kIdEditPaste));
}

TEST_F(CHexEditTest, ScrollBarFollowsTheCaretAndMovesTheView) {
  std::vector<uint8_t> bytes(800, 0x11);
  edit.SetData(bytes);
  QScrollBar* bar = edit.verticalScrollBar();
  // 800 bytes make 100 rows, numbered 0 to 99. The bar counts rows while Top counts bytes, hence
  // the division by 8 below.
  EXPECT_EQ(bar->maximum(), 99);
  EXPECT_EQ(bar->pageStep(), edit.Model().LinesPerPage());
  QTest::keyClick(&edit, Qt::Key_Tab);
  QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(edit.Model().Current(), 799);
  EXPECT_EQ(bar->value(), edit.Model().Top() / 8);
  EXPECT_GT(bar->value(), 0);
  bar->setValue(0);  // the thumb to the top: the caret moves as far
  EXPECT_EQ(edit.Model().Top(), 0);
  EXPECT_LT(edit.Model().Current(), 799);
}

TEST_F(CHexEditTest, ClickPlacesTheCaretOnTheByteUnderThePointer) {
  const int cw = CharWidth();
  const int lh = edit.Model().LineHeight();
  // The point is on row 1, column 3, so byte 8 + 3 = 11. The later shift-click on byte 0 selects
  // backwards and keeps byte 11 in, so the end is 12.
  QTest::mouseClick(edit.viewport(), Qt::LeftButton, {},
                    QPoint(edit.Model().CharX() + 3 * cw + 1, lh + 2));
  EXPECT_EQ(edit.Model().Current(), 11);
  EXPECT_EQ(edit.Model().EditMode(), HexEditModel::kChars);
  QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    QPoint(edit.Model().HexX() + 1, 1));
  int start = 0, end = 0;
  edit.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 12);
}

}  // namespace
