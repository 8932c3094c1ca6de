// What the hex edit control shows and edits, without the window: the byte
// buffer, the caret as a byte index and a column mode, the selection, the
// layout of the address, hex and character columns in pixels of a
// fixed-pitch font, and every editing step of the keys, characters, mouse
// and clipboard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class HexEditModel {
 public:
  enum Mode { kAddress = 0, kChars = 1, kHexHigh = 2, kHexLow = 3 };
  enum class Key {
    kTab,
    kPageUp,
    kPageDown,
    kHome,
    kEnd,
    kLeft,
    kRight,
    kUp,
    kDown,
    kInsert,
    kDelete
  };
  enum class Scroll { kLineUp, kLineDown, kPageUp, kPageDown, kThumb };
  // What a typed character asks of the window beyond the model's change.
  enum class CharResult { kNone, kCopy, kCut, kPaste };

  struct HitByte {
    int index;
    Mode mode;
  };
  struct ScrollBar {
    int min = 0, max = 0, page = 0, pos = 0;
  };
  struct RowText {
    int firstIndex;
    std::string address, hex, chars;
  };

  HexEditModel();

  // --- owner operations
  void SetOptions(bool showAddress, bool showHex, bool showChars, bool wideAddress);
  // A copy of the bytes; selection cleared, top, caret byte and caret at the start.
  void SetData(std::span<const uint8_t> bytes);
  // Copies at most `size` bytes into `dest`; returns the length.
  int GetData(uint8_t* dest, int size) const;
  const std::vector<uint8_t>& Data() const { return data_; }
  int Length() const { return static_cast<int>(data_.size()); }
  void SetBytesPerRow(int n);
  int BytesPerRow() const { return bytesPerRow_; }

  // --- state
  int Top() const { return top_; }
  int Current() const { return current_; }
  Mode EditMode() const { return mode_; }
  void SetCaret(int index, Mode mode);
  bool HasSelection() const { return selStart_ >= 0 && selEnd_ > selStart_; }
  int SelStart() const { return selStart_; }
  int SelEnd() const { return selEnd_; }  // exclusive
  void SetSelection(int start, int end);
  void ClearSelection();
  bool CaretShown() const { return caretShown_; }
  void SetCaretShown(bool shown) { caretShown_ = shown; }
  bool LayoutOutdated() const { return outdated_; }

  // --- layout, in pixels of a font whose "0" is `charWidth` wide and
  // `lineHeight` high, for a client area `clientHeight` high.
  void UpdateLayout(int charWidth, int lineHeight, int clientHeight);
  int CharWidth() const { return charWidth_; }
  int LineHeight() const { return lineHeight_; }
  int LinesPerPage() const { return linesPerPage_; }
  int AddressX() const { return 0; }
  int AddressDigits() const { return wideAddress_ ? 8 : 4; }
  int HexX() const { return hexX_; }
  int CharX() const { return charX_; }
  bool ShowAddress() const { return showAddress_; }
  bool ShowHex() const { return showHex_; }
  bool ShowChars() const { return showChars_; }
  ScrollBar VerticalBar() const;
  ScrollBar HorizontalBar() const;
  // The caret's top-left corner and width in pixels.
  int CaretX() const;
  int CaretY() const;
  int CaretWidth() const;
  // The texts of the rows from the top that fit `clientHeight`.
  std::vector<RowText> VisibleRows(int clientHeight) const;
  // The byte and mode under a point, or nothing outside the rows in use.
  std::optional<HitByte> PointToByte(int x, int y) const;

  // --- editing
  // Caret movement by dx steps and dy rows in the current mode.
  void Move(int dx, int dy);
  void KeyDown(Key key, bool shift, bool ctrl);
  // A typed character (ignored without data and for Tab).
  CharResult Char(char ch, bool ctrl);
  void Insert(int at, int count);
  void DeleteRange(int start, int end);
  void VScroll(Scroll how, int thumbRow = 0);
  void SelectAll();

  // --- mouse
  void Click(int x, int y, bool shift);
  // A click that starts a drag: the selection starts at the byte under it.
  void DragStart(int x, int y);
  // The pointer moved with the button held; above or below the window
  // (y outside 0..clientHeight) the view scrolls by a row.
  void DragTo(int x, int y, int clientHeight);

  // --- clipboard blocks
  std::vector<uint8_t> SelectedBytes() const;
  // Mode 1: the bytes with unprintable ones as "."; else "%02X " per byte.
  std::string SelectedText() const;
  // Inserts `bytes`, replacing the selection when there is one.
  void Paste(std::span<const uint8_t> bytes);

  static bool Printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

 private:
  void ScrollCaretIntoView();
  void ExtendSelection(int anchor);
  int LastRowStart() const;

  std::vector<uint8_t> data_;
  int top_ = 0;
  int current_ = 0;
  Mode mode_ = kAddress;
  int selStart_ = -1;
  int selEnd_ = -1;
  int bytesPerRow_ = 8;
  int linesPerPage_ = 1;
  bool showAddress_ = true;
  bool showChars_ = true;
  bool showHex_ = true;
  bool wideAddress_ = true;
  bool keyboardMove_ = false;
  bool outdated_ = true;
  bool caretShown_ = true;
  int charWidth_ = 1;
  int lineHeight_ = 1;
  int hexX_ = 0;
  int charX_ = 0;
  int dragAnchor_ = -1;
};
