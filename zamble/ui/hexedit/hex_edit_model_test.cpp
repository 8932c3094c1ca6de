/*
 * Checks the hex editor's model on its own, with no window: the tests feed it bytes, keys,
 * characters and mouse points and read back data, caret, selection and scroll state. A fixture
 * holds one fresh model per test; Load fills it and then lays it out with fixed metrics, so
 * expected positions are plain multiples of kCw and kLh. A row holds 8 bytes, and Top counts in
 * bytes, not rows. Selections are half-open, from SelStart up to but not including SelEnd.
 */
#include "zamble/ui/hexedit/hex_edit_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Key = HexEditModel::Key;
using Mode = HexEditModel::Mode;

// Characters 10 pixels wide, rows 20 high; a client area of 4 rows.
constexpr int kCw = 10;
constexpr int kLh = 20;
constexpr int kClient = 4 * kLh;

class HexEditModelTest : public ::testing::Test {
 protected:
  // Byte i holds the value i, so an expected value also names the position the byte came from. The
  // edit mode is not set here, so a test that loads and sets no caret starts in the address
  // column.
  void Load(int n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    m.SetData(bytes);
    m.UpdateLayout(kCw, kLh, kClient);
  }
  // Sends the text one character at a time with the control flag off, so each is taken as typed
  // input and not as a command.
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) m.Char(*p, false);
  }
  HexEditModel m;
};

// With no selection SelStart is -1, not 0, since 0 is a valid first byte.
TEST_F(HexEditModelTest, StartsWith128ZeroBytesAndNoSelection) {
  EXPECT_EQ(m.Length(), 128);
  EXPECT_EQ(m.Data(), std::vector<uint8_t>(128, 0));
  EXPECT_EQ(m.EditMode(), HexEditModel::kAddress);
  EXPECT_FALSE(m.HasSelection());
  EXPECT_EQ(m.SelStart(), -1);
  EXPECT_EQ(m.BytesPerRow(), 8);
}

// The address takes 8 characters and a gap, so hex starts at 90 pixels; each byte there takes 3
// characters, so the character column starts at 90 + 8 * 30 = 330. The options are, in order,
// address, hex, characters and wide address. The model is laid out again after each change, before
// positions are read.
TEST_F(HexEditModelTest, ColumnsFollowTheOptions) {
  Load(64);
  EXPECT_EQ(m.HexX(), 9 * kCw);
  EXPECT_EQ(m.CharX(), 9 * kCw + 8 * 3 * kCw);
  std::vector<HexEditModel::RowText> rows = m.VisibleRows(kClient);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].address, "00000008");
  EXPECT_EQ(rows[1].hex, "08 09 0A 0B 0C 0D 0E 0F ");
  // Without the wide address the columns move left by four characters.
  m.SetOptions(true, true, true, false);
  m.UpdateLayout(kCw, kLh, kClient);
  EXPECT_EQ(m.HexX(), 5 * kCw);
  EXPECT_EQ(m.CharX(), 5 * kCw + 24 * kCw);
  EXPECT_EQ(m.VisibleRows(kClient)[1].address, "0008");
  // Hidden columns take no room.
  m.SetOptions(false, false, true, true);
  m.UpdateLayout(kCw, kLh, kClient);
  EXPECT_EQ(m.HexX(), 0);
  EXPECT_EQ(m.CharX(), 0);
  EXPECT_EQ(m.HorizontalBar().max, 8 * kCw);
}

// The hex text is padded to its full 24 characters on a short row, while the character text simply
// ends: two bytes give ".q". The 0x20 shows as a blank, but 0x00, 0x7F, 0x0A and 0xFF show as
// dots.
TEST_F(HexEditModelTest, LastRowShowsMissingBytesAsSpacesAndUnprintablesAsDots) {
  std::vector<uint8_t> bytes = {'H', 'i', 0x00, 0x7F, 'z', 0x41, 0x20, 0x0A, 0xFF, 'q'};
  m.SetData(bytes);
  m.UpdateLayout(kCw, kLh, kClient);
  std::vector<HexEditModel::RowText> rows = m.VisibleRows(kClient);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].chars, "Hi..zA .");
  EXPECT_EQ(rows[1].hex, "FF 71                   ");
  EXPECT_EQ(rows[1].chars, ".q");
}

// For 20 bytes the division drops the remainder: 24 / 8 + 1 = 4. The scroll bar counts in rows
// from 0, so 64 bytes give 8 rows and a maximum of 7.
TEST_F(HexEditModelTest, ShortBlockPagesByItsOwnRows) {
  Load(20);  // two full rows and a partial one
  EXPECT_EQ(m.LinesPerPage(), (4 + 20) / 8 + 1);
  Load(64);
  EXPECT_EQ(m.LinesPerPage(), 4);
  HexEditModel::ScrollBar v = m.VerticalBar();
  EXPECT_EQ(v.max, 7);
  EXPECT_EQ(v.page, 4);
}

// Right goes from high to low nibble, then to the next byte's high nibble, which lies 3 characters
// on because of the blank between bytes. The steps run in sequence on one model, so each row
// depends on the state the one before it left.
TEST_F(HexEditModelTest, HexCaretMovesByNibble) {
  Load(16);
  m.SetCaret(0, HexEditModel::kHexHigh);
  struct Step {
    Key key;
    int index;
    Mode mode;
    int caretX;
  };
  const Step steps[] = {
      {Key::kRight, 0, HexEditModel::kHexLow, 9 * kCw + kCw},
      {Key::kRight, 1, HexEditModel::kHexHigh, 9 * kCw + 3 * kCw},
      {Key::kLeft, 0, HexEditModel::kHexLow, 9 * kCw + kCw},
      {Key::kLeft, 0, HexEditModel::kHexHigh, 9 * kCw},
      {Key::kLeft, 0, HexEditModel::kHexHigh, 9 * kCw},  // nothing before the first byte
      {Key::kDown, 8, HexEditModel::kHexHigh, 9 * kCw},
      {Key::kDown, 8, HexEditModel::kHexHigh, 9 * kCw},  // past the end: undone
      {Key::kUp, 0, HexEditModel::kHexHigh, 9 * kCw},
  };
  for (const Step& s : steps) {
    m.KeyDown(s.key, false, false);
    EXPECT_EQ(m.Current(), s.index);
    EXPECT_EQ(m.EditMode(), s.mode);
    EXPECT_EQ(m.CaretX(), s.caretX);
  }
}

// Home and End stay within the row unless Control is held: from byte 2, End gives 7, Down gives
// 15, Home gives 8, and only Control+Home reaches 0.
TEST_F(HexEditModelTest, CharacterCaretMovesByByteAndTabSwitchesColumns) {
  Load(16);
  m.KeyDown(Key::kTab, false, false);
  EXPECT_EQ(m.EditMode(), HexEditModel::kHexHigh);
  m.KeyDown(Key::kTab, false, false);
  EXPECT_EQ(m.EditMode(), HexEditModel::kChars);
  m.KeyDown(Key::kRight, false, false);
  m.KeyDown(Key::kRight, false, false);
  EXPECT_EQ(m.Current(), 2);
  EXPECT_EQ(m.CaretX(), m.CharX() + 2 * kCw);
  m.KeyDown(Key::kEnd, false, false);
  EXPECT_EQ(m.Current(), 7);
  m.KeyDown(Key::kDown, false, false);
  EXPECT_EQ(m.Current(), 15);
  EXPECT_EQ(m.CaretY(), kLh);
  m.KeyDown(Key::kHome, false, false);
  EXPECT_EQ(m.Current(), 8);
  m.KeyDown(Key::kHome, false, true);
  EXPECT_EQ(m.Current(), 0);
  m.KeyDown(Key::kEnd, false, true);
  EXPECT_EQ(m.Current(), 15);
}

// In the address column the caret covers the whole 8-character address, and keys and characters
// leave both position and data alone.
TEST_F(HexEditModelTest, AddressColumnDoesNotMoveOrType) {
  Load(16);
  m.KeyDown(Key::kRight, false, false);
  Type("a1");
  EXPECT_EQ(m.Current(), 0);
  EXPECT_EQ(m.Data()[0], 0);
  EXPECT_EQ(m.CaretWidth(), 8 * kCw);
}

// Four rows show bytes 0 to 31, so moving from 24 to 32 raises the top by one row and the caret
// stays on the bottom line. Page down then adds 32 to the top, 8 to 40, and page up takes 32 off
// both: the top goes back to 8 and the caret from 63 to 31.
TEST_F(HexEditModelTest, MovingBelowTheLastShownRowScrollsOneRow) {
  Load(64);
  m.SetCaret(24, HexEditModel::kChars);
  EXPECT_EQ(m.Top(), 0);
  m.KeyDown(Key::kDown, false, false);
  EXPECT_EQ(m.Current(), 32);
  EXPECT_EQ(m.Top(), 8);
  EXPECT_EQ(m.CaretY(), 3 * kLh);
  m.KeyDown(Key::kPageDown, false, false);
  EXPECT_EQ(m.Current(), 63);  // a page on would pass the end: the last byte
  EXPECT_EQ(m.Top(), 40);
  m.KeyDown(Key::kPageUp, false, false);
  EXPECT_EQ(m.Top(), 8);
  EXPECT_EQ(m.Current(), 31);
}

TEST_F(HexEditModelTest, TypingInTheHexColumnTakesLowerCaseDigitsOnly) {
  Load(4);
  m.SetCaret(0, HexEditModel::kHexHigh);
  Type("A");
  EXPECT_EQ(m.Data()[0], 0x00);
  EXPECT_EQ(m.EditMode(), HexEditModel::kHexHigh);
  Type("a");
  EXPECT_EQ(m.Data()[0], 0xA0);
  EXPECT_EQ(m.EditMode(), HexEditModel::kHexLow);
  // The 5 fills the low nibble of byte 0 and moves on to byte 1, which takes f as its high and 9
  // as its low nibble.
  Type("5f9");
  EXPECT_EQ(m.Data()[0], 0xA5);
  EXPECT_EQ(m.Data()[1], 0xF9);
  EXPECT_EQ(m.Current(), 2);
  EXPECT_EQ(m.EditMode(), HexEditModel::kHexHigh);
}

TEST_F(HexEditModelTest, TypingInTheCharacterColumnStoresTheCharacter) {
  Load(3);
  m.SetCaret(1, HexEditModel::kChars);
  // O goes into byte 1 and K into byte 2; the ! then overwrites the K, as typing replaces bytes
  // and never lengthens the block.
  Type("OK!");
  // The caret stays on the last byte, which takes each further character.
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>{0, 'O', '!'}));
  EXPECT_EQ(m.Current(), 2);
}

// In the hex column two steps from byte 2 reach the high nibble of byte 3, and that byte counts as
// selected, so the end is 4. In the character column the caret stands before byte 3, so the end is
// 3.
TEST_F(HexEditModelTest, ShiftArrowsSelectIncludingTheByteUnderTheHexCaret) {
  Load(16);
  m.SetCaret(2, HexEditModel::kHexHigh);
  m.KeyDown(Key::kRight, true, false);
  m.KeyDown(Key::kRight, true, false);
  EXPECT_EQ(m.SelStart(), 2);
  EXPECT_EQ(m.SelEnd(), 4);
  m.KeyDown(Key::kLeft, false, false);
  EXPECT_FALSE(m.HasSelection());
  m.SetCaret(2, HexEditModel::kChars);
  m.KeyDown(Key::kRight, true, false);
  EXPECT_EQ(m.SelStart(), 2);
  EXPECT_EQ(m.SelEnd(), 3);
}

// Insert puts in zero bytes: one at the caret, or as many as are selected, placed before the
// selection, which stays in the data. Selecting 2 to 4 therefore adds two zeros at index 2. Delete
// removes the selection, or the byte at the caret if there is none.
TEST_F(HexEditModelTest, InsertAndDelete) {
  Load(4);
  m.SetCaret(1, HexEditModel::kHexHigh);
  m.KeyDown(Key::kInsert, false, false);
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>{0, 0, 1, 2, 3}));
  m.SetSelection(2, 4);
  m.KeyDown(Key::kInsert, false, false);
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 3}));
  EXPECT_FALSE(m.HasSelection());
  m.SetSelection(4, 6);
  m.KeyDown(Key::kDelete, false, false);
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>{0, 0, 0, 0, 3}));
  m.SetCaret(4, HexEditModel::kHexHigh);
  m.KeyDown(Key::kDelete, false, false);
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>(4, 0)));
  EXPECT_EQ(m.Current(), 3);  // beyond the new end: to the last byte
}

// Selecting everything hides the caret. Deleting it all leaves one zero byte, so the caret still
// has a byte to stand on.
TEST_F(HexEditModelTest, DeletingEveryByteLeavesOneZeroByte) {
  Load(10);
  m.SelectAll();
  EXPECT_FALSE(m.CaretShown());
  m.KeyDown(Key::kDelete, false, false);
  EXPECT_EQ(m.Data(), std::vector<uint8_t>{0});
  EXPECT_EQ(m.Current(), 0);
  EXPECT_EQ(m.Top(), 0);
}

// At byte 0 there is nothing before the caret, so the second backspace changes nothing.
TEST_F(HexEditModelTest, BackspaceDeletesTheByteBeforeTheCaret) {
  Load(4);
  m.SetCaret(2, HexEditModel::kChars);
  m.Char('\b', false);
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>{0, 2, 3}));
  m.SetCaret(0, HexEditModel::kChars);
  m.Char('\b', false);
  EXPECT_EQ(m.Length(), 3);
}

// Char only reports which clipboard action is wanted; the caller has to carry it out. Copy and cut
// need a selection, paste does not.
TEST_F(HexEditModelTest, ClipboardKeysNeedASelectionToCopyOrCut) {
  Load(4);
  m.SetCaret(0, HexEditModel::kHexHigh);
  EXPECT_EQ(m.Char(0x03, true), HexEditModel::CharResult::kNone);
  EXPECT_EQ(m.Char(0x18, true), HexEditModel::CharResult::kNone);
  EXPECT_EQ(m.Char(0x16, true), HexEditModel::CharResult::kPaste);
  EXPECT_EQ(m.Char(0x1A, true), HexEditModel::CharResult::kNone);
  m.SetSelection(1, 3);
  EXPECT_EQ(m.Char(0x03, true), HexEditModel::CharResult::kCopy);
  EXPECT_EQ(m.Char(0x18, true), HexEditModel::CharResult::kCut);
}

// SetCaret keeps the selection and changes only the column, which decides the text form: hex pairs
// each followed by a blank, or characters with dots. SelectedBytes gives the raw bytes in either
// column.
TEST_F(HexEditModelTest, SelectedTextDependsOnTheColumn) {
  std::vector<uint8_t> bytes = {'a', 0x01, 'Z'};
  m.SetData(bytes);
  m.SetSelection(0, 3);
  m.SetCaret(0, HexEditModel::kHexHigh);
  EXPECT_EQ(m.SelectedText(), "61 01 5A ");
  m.SetCaret(0, HexEditModel::kChars);
  EXPECT_EQ(m.SelectedText(), "a.Z");
  EXPECT_EQ(m.SelectedBytes(), bytes);
}

// The pasted '4' and '1' go in as two bytes and are not read as the hex number 41. The caret stays
// at the insertion point. With the caret on the low nibble of byte 0 the bytes go in at index 1,
// and a selection of 1 to 5 is replaced, here four bytes by one.
TEST_F(HexEditModelTest, PasteInsertsAtTheCaretOrReplacesTheSelection) {
  Load(4);
  const std::vector<uint8_t> ab = {'4', '1'};
  m.SetCaret(1, HexEditModel::kHexHigh);
  m.Paste(ab);
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>{0, '4', '1', 1, 2, 3}));
  EXPECT_EQ(m.Current(), 1);
  m.SetCaret(0, HexEditModel::kHexLow);  // on a low nibble: after the byte
  m.Paste(ab);
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>{0, '4', '1', '4', '1', 1, 2, 3}));
  m.SetSelection(1, 5);
  m.Paste(std::vector<uint8_t>{9});
  EXPECT_EQ(m.Data(), (std::vector<uint8_t>{0, 9, 1, 2, 3}));
  EXPECT_FALSE(m.HasSelection());
  m.SelectAll();
  m.Paste(ab);
  EXPECT_EQ(m.Data(), ab);
}

// With 20 bytes the last row holds 16 to 19. At 7 characters into the hex column, 7 / 3 gives byte
// 2 and remainder 1 the low nibble; on row 1 that is byte 10. Column 5 of row 2 would be byte 21
// and is cut to 19, but a point below the last row is a miss.
TEST_F(HexEditModelTest, PointToByteFindsColumnModeAndByte) {
  Load(20);
  struct Case {
    int x, y;
    bool hit;
    int index;
    Mode mode;
  };
  const int hex = 9 * kCw;
  const int chars = hex + 24 * kCw;
  const Case cases[] = {
      {3 * kCw, kLh + 5, true, 8, HexEditModel::kAddress},
      {hex + 1, 5, true, 0, HexEditModel::kHexHigh},
      {hex + kCw + 1, 5, true, 0, HexEditModel::kHexLow},
      {hex + 7 * kCw + 1, kLh, true, 10, HexEditModel::kHexLow},
      {chars + 5 * kCw + 2, 2 * kLh + 1, true, 19, HexEditModel::kChars},  // clipped to the end
      {chars + 2 * kCw, 3 * kLh, false, 0, HexEditModel::kAddress},        // below the data
      {chars + 9 * kCw, 5, false, 0, HexEditModel::kAddress},              // right of the columns
  };
  for (const Case& c : cases) {
    std::optional<HexEditModel::HitByte> h = m.PointToByte(c.x, c.y);
    ASSERT_EQ(h.has_value(), c.hit) << c.x << "," << c.y;
    // A miss carries no position, so the index and mode in those table rows are only fillers.
    if (!h) continue;
    EXPECT_EQ(h->index, c.index) << c.x << "," << c.y;
    EXPECT_EQ(h->mode, c.mode) << c.x << "," << c.y;
  }
}

// The shift-click lands on byte 8 + 5 = 13 and selects up to 14, so the clicked byte is included.
// A drag backwards from 14 to 1 gives 1 to 15: both end bytes are in, and start and end come out
// in ascending order.
TEST_F(HexEditModelTest, MouseClicksAndDragsSelect) {
  Load(32);
  const int chars = 9 * kCw + 24 * kCw;
  m.Click(chars + 2 * kCw, 1, false);
  EXPECT_EQ(m.Current(), 2);
  EXPECT_EQ(m.EditMode(), HexEditModel::kChars);
  m.Click(chars + 5 * kCw, kLh + 1, true);
  EXPECT_EQ(m.SelStart(), 2);
  EXPECT_EQ(m.SelEnd(), 14);
  m.Click(chars, 1, false);
  EXPECT_FALSE(m.HasSelection());
  m.DragStart(chars + 6 * kCw, kLh + 1);
  m.DragTo(chars + 1 * kCw, 1, kClient);
  EXPECT_EQ(m.SelStart(), 1);
  EXPECT_EQ(m.SelEnd(), 15);
}

// The thumb position is a row number. 100 is past the end and is cut to the last row, 7, giving
// top 56; a page up takes off 32 and a line up 8, leaving 16, which the bar shows as row 2.
TEST_F(HexEditModelTest, ScrollingMovesTheCaretByAsMuchAsTheTop) {
  Load(64);
  m.SetCaret(3, HexEditModel::kChars);
  m.VScroll(HexEditModel::Scroll::kLineDown);
  EXPECT_EQ(m.Top(), 8);
  EXPECT_EQ(m.Current(), 11);
  m.VScroll(HexEditModel::Scroll::kThumb, 100);
  EXPECT_EQ(m.Top(), 56);
  m.VScroll(HexEditModel::Scroll::kPageUp);
  EXPECT_EQ(m.Top(), 24);
  m.VScroll(HexEditModel::Scroll::kLineUp);
  EXPECT_EQ(m.VerticalBar().pos, 2);
}

// Empty data is a valid state, distinct from the one zero byte left by deletion. Movement, delete
// and typing do nothing there, but a paste still fills the block.
TEST_F(HexEditModelTest, EmptyBlockIgnoresEditsWithoutFailing) {
  m.SetData({});
  m.UpdateLayout(kCw, kLh, kClient);
  m.SetCaret(0, HexEditModel::kHexHigh);
  for (Key k : {Key::kRight, Key::kDown, Key::kEnd, Key::kPageDown, Key::kDelete}) {
    m.KeyDown(k, true, true);
  }
  EXPECT_EQ(m.Char('a', false), HexEditModel::CharResult::kNone);
  EXPECT_FALSE(m.PointToByte(m.HexX() + 1, 1).has_value());
  m.VScroll(HexEditModel::Scroll::kPageDown);
  EXPECT_EQ(m.Length(), 0);
  EXPECT_TRUE(m.VisibleRows(kClient).empty());
  m.Paste(std::vector<uint8_t>{5});
  EXPECT_EQ(m.Data(), std::vector<uint8_t>{5});
}

// The result is the full length, 6, and not the 3 bytes copied, so a caller can tell that its
// buffer was too small.
TEST_F(HexEditModelTest, GetDataCopiesAtMostTheGivenSize) {
  Load(6);
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(m.GetData(out, 3), 6);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[3], 0xEE);
}

}  // namespace
