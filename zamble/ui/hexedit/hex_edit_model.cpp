/*
 * Keeps a caret, a selection and a first visible row in step with a byte vector that can grow and
 * shrink. Positions are byte indices, and top_ stays a multiple of the row length. Hit testing,
 * caret position and paging use the offsets and page size left by UpdateLayout, so it has to run
 * after a change of options, row length or data; outdated_ records that need. Insertions and
 * deletions drop the selection, since its indices would then mean other bytes. Keyboard and mouse
 * share dragAnchor_, the end of the selection that stays put while the caret moves.
 */
#include "zamble/ui/hexedit/hex_edit_model.h"

#include <algorithm>

#include "platform/base/format.h"

namespace {

// Gives 0 to 15, for example 12 for 'c', or -1, on which Char leaves byte and caret as they are.
int HexDigitValue(char c) {
  // Only lower-case letters are digits here; upper-case ones change nothing.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsHexMode(HexEditModel::Mode m) {
  return m == HexEditModel::kHexHigh || m == HexEditModel::kHexLow;
}

}  // namespace

// Starts with 128 zero bytes, 16 rows at the default of 8, so there is something to edit before
// SetData is called.
HexEditModel::HexEditModel() : data_(128, 0) {}

void HexEditModel::SetOptions(bool showAddress, bool showHex, bool showChars, bool wideAddress) {
  showAddress_ = showAddress;
  showHex_ = showHex;
  showChars_ = showChars;
  wideAddress_ = wideAddress;
  outdated_ = true;
}

void HexEditModel::SetData(std::span<const uint8_t> bytes) {
  data_.assign(bytes.begin(), bytes.end());
  ClearSelection();
  top_ = 0;
  current_ = 0;
  caretShown_ = true;
  outdated_ = true;
}

// The result is the full length, not the number copied: a size of 16 on 128 bytes copies 16 and
// returns 128. A null dest or a size of 0 or less only asks for the length.
int HexEditModel::GetData(uint8_t* dest, int size) const {
  int n = std::clamp(size, 0, Length());
  if (dest && n > 0) std::copy_n(data_.begin(), n, dest);
  return Length();
}

void HexEditModel::SetBytesPerRow(int n) {
  if (n < 1) return;
  bytesPerRow_ = n;
  // Moves the top back to a row start of the new width: a top of 24 with 16 bytes per row becomes
  // 16.
  top_ -= top_ % n;
  outdated_ = true;
}

void HexEditModel::SetCaret(int index, Mode mode) {
  if (data_.empty()) return;
  current_ = std::clamp(index, 0, Length() - 1);
  mode_ = mode;
  caretShown_ = true;
  ScrollCaretIntoView();
}

// Clamps both ends to the data, so 120 to 140 in 128 bytes becomes 120 to 128. An empty or
// reversed range clears the selection.
void HexEditModel::SetSelection(int start, int end) {
  start = std::clamp(start, 0, Length());
  end = std::clamp(end, 0, Length());
  if (end <= start) {
    ClearSelection();
    return;
  }
  selStart_ = start;
  selEnd_ = end;
}

void HexEditModel::ClearSelection() {
  selStart_ = -1;
  selEnd_ = -1;
}

void HexEditModel::UpdateLayout(int charWidth, int lineHeight, int clientHeight) {
  // At least one pixel each, because hit testing and paging divide by these values.
  charWidth_ = std::max(charWidth, 1);
  lineHeight_ = std::max(lineHeight, 1);
  // The digits plus one blank as a gap: 8 + 1 or 4 + 1 characters. With a width of 7, wide
  // addresses and 8 bytes per row, the hex column starts at 63 and the characters at 63 + 8 * 3 *
  // 7 = 231.
  int addressWidth = showAddress_ ? (wideAddress_ ? 9 : 5) * charWidth_ : 0;
  hexX_ = addressWidth;
  charX_ = addressWidth + (showHex_ ? bytesPerRow_ * 3 * charWidth_ : 0);
  linesPerPage_ = clientHeight / lineHeight_;
  // When the data does not fill the window, a page is derived from the data's rows instead: 128
  // bytes in rows of 8 give 16 lines even in a window of 30.
  if (Length() < linesPerPage_ * bytesPerRow_) {
    linesPerPage_ = (bytesPerRow_ / 2 + Length()) / bytesPerRow_;
    if (Length() % bytesPerRow_ != 0) ++linesPerPage_;
  }
  // A window lower than one row still pages by one row.
  linesPerPage_ = std::max(linesPerPage_, 1);
  outdated_ = false;
}

// Counted in rows: 128 bytes in rows of 8 give a maximum of 15, and a top of 24 gives position 3.
HexEditModel::ScrollBar HexEditModel::VerticalBar() const {
  ScrollBar b;
  b.max = Length() / bytesPerRow_ - 1;
  b.page = linesPerPage_;
  b.pos = top_ / bytesPerRow_;
  return b;
}

HexEditModel::ScrollBar HexEditModel::HorizontalBar() const {
  int chars = (showAddress_ ? AddressDigits() : 0) + (showHex_ ? bytesPerRow_ * 3 : 0) +
              (showChars_ ? bytesPerRow_ : 0);
  ScrollBar b;
  b.max = chars * charWidth_;
  b.page = 1;
  return b;
}

int HexEditModel::CaretX() const {
  int column = current_ % bytesPerRow_;
  switch (mode_) {
    case kChars:
      return charX_ + column * charWidth_;
    case kHexHigh:
      return hexX_ + column * 3 * charWidth_;
    case kHexLow:
      // The low digit stands one character to the right of the high one. Three characters make up
      // a byte: two digits and a blank.
      return hexX_ + column * 3 * charWidth_ + charWidth_;
    case kAddress:
      break;
  }
  return 0;
}

int HexEditModel::CaretY() const {
  // Relative to the top row, so a caret above the view gets a negative value.
  return (current_ / bytesPerRow_ - top_ / bytesPerRow_) * lineHeight_;
}

int HexEditModel::CaretWidth() const {
  return mode_ == kAddress ? AddressDigits() * charWidth_ : charWidth_;
}

std::vector<HexEditModel::RowText> HexEditModel::VisibleRows(int clientHeight) const {
  std::vector<RowText> rows;
  // A row is included as soon as its upper edge lies inside the client area, so the lowest one may
  // be cut off.
  for (int i = top_, y = 0; i < Length() && y < clientHeight; i += bytesPerRow_, y += lineHeight_) {
    RowText r;
    r.firstIndex = i;
    r.address = plat::Format(wideAddress_ ? "%08X" : "%04X", static_cast<unsigned>(i));
    for (int j = 0; j < bytesPerRow_; ++j) {
      if (i + j < Length()) {
        uint8_t b = data_[static_cast<size_t>(i + j)];
        plat::AppendFormat(r.hex, "%02X ", b);
        r.chars += Printable(b) ? static_cast<char>(b) : '.';
      } else {
        // Blanks keep the hex text at three characters per column, which the control relies on
        // when it cuts the text into cells.
        r.hex += "   ";
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::optional<HexEditModel::HitByte> HexEditModel::PointToByte(int x, int y) const {
  if (y < 0 || x < 0) return std::nullopt;
  int rowStart = top_ + (y / lineHeight_) * bytesPerRow_;
  if (rowStart >= Length()) return std::nullopt;
  auto at = [&](int column, Mode mode) {
    // Points in the unused cells of a short last row count as the last byte.
    return HitByte{std::min(rowStart + column, Length() - 1), mode};
  };
  int c = (x + charWidth_) / charWidth_;  // 1-based character column
  if (showAddress_ && c <= AddressDigits()) return HitByte{rowStart, kAddress};
  if (showHex_ && x >= hexX_ && x < hexX_ + bytesPerRow_ * 3 * charWidth_) {
    int k = (x - hexX_) / charWidth_;
    // Character k of the column belongs to byte k / 3. The blank after a byte counts as its low
    // digit: k = 8 is byte 2, kHexLow.
    return at(k / 3, k % 3 == 0 ? kHexHigh : kHexLow);
  }
  if (showChars_ && x >= charX_ && x < charX_ + bytesPerRow_ * charWidth_) {
    return at((x - charX_) / charWidth_, kChars);
  }
  return std::nullopt;
}

// In the hex column a step is one digit, in the character column one byte. The new position is
// worked out in local copies, so a refused move leaves caret and mode untouched. Address mode has
// no movement.
void HexEditModel::Move(int dx, int dy) {
  if (mode_ == kAddress || data_.empty()) return;
  int index = current_;
  Mode mode = mode_;
  if (mode == kChars) {
    index += dx;
  } else {
    for (int s = 0; s < dx; ++s) {
      if (mode == kHexHigh) {
        mode = kHexLow;
      } else {
        mode = kHexHigh;
        ++index;
      }
    }
    for (int s = 0; s > dx; --s) {
      if (mode == kHexLow) {
        mode = kHexHigh;
      } else {
        mode = kHexLow;
        --index;
      }
    }
  }
  index += dy * bytesPerRow_;
  if (index < 0) {
    // A step left of the first byte is undone; a row up stops at the start.
    if (dy == 0) return;
    // For example, a row up from byte 3 with 8 bytes per row gives -5 and ends at byte 0.
    index = 0;
  }
  // A move past the end is refused, not clamped: with 20 bytes in rows of 8, a row down from byte
  // 14 would be 22, so the caret stays at 14.
  if (index >= Length()) return;
  current_ = index;
  mode_ = mode;
  ScrollCaretIntoView();
}

// Shifts the top by whole rows until the caret lies on the page. With a page of 32 bytes, top 0
// and the caret at 40, the top becomes 16 and the caret's row is the last one. linesPerPage_ is at
// least 1, so the two loops cannot work against each other.
void HexEditModel::ScrollCaretIntoView() {
  int page = linesPerPage_ * bytesPerRow_;
  while (current_ < top_) top_ -= bytesPerRow_;
  while (current_ >= top_ + page) top_ += bytesPerRow_;
  top_ = std::max(top_, 0);
}

int HexEditModel::LastRowStart() const {
  // Length minus one keeps full rows right: 16 bytes in rows of 8 give 8, while 20 bytes give 16.
  return data_.empty() ? 0 : ((Length() - 1) / bytesPerRow_) * bytesPerRow_;
}

// With the anchor at 5 and the caret at 8, hex mode selects bytes 5 to 8 and character mode 5 to
// 7. Storing the anchor lets the next Shift step grow or shrink from the same end.
void HexEditModel::ExtendSelection(int anchor) {
  int lo = std::min(anchor, current_);
  int hi = std::max(anchor, current_);
  // In the hex column the byte under the caret belongs to the selection.
  if (IsHexMode(mode_)) ++hi;
  dragAnchor_ = anchor;
  SetSelection(lo, hi);
}

void HexEditModel::KeyDown(Key key, bool shift, bool ctrl) {
  if (data_.empty()) return;
  switch (key) {
    case Key::kTab:
      // From the address column Tab leads to the hex column as well.
      mode_ = IsHexMode(mode_) ? kChars : kHexHigh;
      return;
    case Key::kInsert:
      // Adds as many zero bytes as are selected, or one, at the caret; the selected bytes
      // themselves stay.
      Insert(current_, HasSelection() ? selEnd_ - selStart_ : 1);
      return;
    case Key::kDelete:
      if (HasSelection()) {
        DeleteRange(selStart_, selEnd_);
      } else {
        DeleteRange(current_, current_ + 1);
      }
      return;
    default:
      break;
  }
  // Must be read before the selection is cleared and the caret moves: the fixed end of an existing
  // selection, or else the caret's old place.
  int anchor = HasSelection() && dragAnchor_ >= 0 ? dragAnchor_ : current_;
  if (!shift) ClearSelection();
  // Keeps VScroll from shifting the caret too; otherwise a page key would move it twice.
  keyboardMove_ = true;
  int page = linesPerPage_ * bytesPerRow_;
  switch (key) {
    case Key::kPageUp:
      VScroll(Scroll::kPageUp);
      // Near the start the caret stops in the first row but keeps its column: byte 10 with 8 bytes
      // per row goes to byte 2.
      current_ = std::max(current_ - page, current_ % bytesPerRow_);
      break;
    case Key::kPageDown:
      VScroll(Scroll::kPageDown);
      current_ = std::min(current_ + page, Length() - 1);
      break;
    case Key::kHome:
      if (ctrl) {
        current_ = 0;
        top_ = 0;
      } else {
        current_ -= current_ % bytesPerRow_;
      }
      break;
    case Key::kEnd:
      if (ctrl) {
        current_ = Length() - 1;
      } else {
        // The last byte of the caret's row, 15 for byte 10 with 8 bytes per row, or the last byte
        // of a short row.
        current_ = std::min(current_ - current_ % bytesPerRow_ + bytesPerRow_ - 1, Length() - 1);
      }
      break;
    case Key::kLeft:
      Move(-1, 0);
      break;
    case Key::kRight:
      Move(1, 0);
      break;
    case Key::kUp:
      Move(0, -1);
      break;
    case Key::kDown:
      Move(0, 1);
      break;
    default:
      break;
  }
  ScrollCaretIntoView();
  keyboardMove_ = false;
  caretShown_ = true;
  if (shift) ExtendSelection(anchor);
}

HexEditModel::CharResult HexEditModel::Char(char ch, bool ctrl) {
  if (data_.empty() || ch == '\t') return CharResult::kNone;
  switch (ch) {
    case 0x03:  // Ctrl+C
      return HasSelection() ? CharResult::kCopy : CharResult::kNone;
    case 0x18:  // Ctrl+X
      return HasSelection() ? CharResult::kCut : CharResult::kNone;
    case 0x16:  // Ctrl+V
      return CharResult::kPaste;
    case 0x1A:  // Ctrl+Z: there is no undo
      return CharResult::kNone;
    case '\b':
      if (current_ > 0) DeleteRange(current_ - 1, current_);
      return CharResult::kNone;
    default:
      break;
  }
  // Other control characters (Enter, Escape) are no data.
  if (ctrl || static_cast<unsigned char>(ch) < 0x20) return CharResult::kNone;
  // From here on the character overwrites the byte under the caret and never lengthens the data.
  ClearSelection();
  uint8_t& b = data_[static_cast<size_t>(current_)];
  if (mode_ == kChars) {
    b = static_cast<uint8_t>(ch);
    outdated_ = true;
    Move(1, 0);
  } else if (IsHexMode(mode_)) {
    int d = HexDigitValue(ch);
    if (d < 0) return CharResult::kNone;
    // Replaces one half and keeps the other: typing 'a' on 3F gives AF on the high digit and 3A on
    // the low one. The step that follows goes from high to low and then to the next byte, so two
    // typed digits fill one byte.
    b = mode_ == kHexHigh ? static_cast<uint8_t>((d << 4) | (b & 0x0F))
                          : static_cast<uint8_t>((b & 0xF0) | d);
    outdated_ = true;
    Move(1, 0);
  }
  return CharResult::kNone;
}

// An index equal to the length appends. The caret keeps its index, so after an insertion at the
// caret it stands on the first new zero.
void HexEditModel::Insert(int at, int count) {
  if (count <= 0) return;
  at = std::clamp(at, 0, Length());
  data_.insert(data_.begin() + at, static_cast<size_t>(count), uint8_t{0});
  ClearSelection();
  outdated_ = true;
}

void HexEditModel::DeleteRange(int start, int end) {
  start = std::max(start, 0);
  end = std::min(end, Length());
  if (start >= end) return;
  data_.erase(data_.begin() + start, data_.begin() + end);
  ClearSelection();
  if (data_.empty()) {
    // One zero byte remains after everything is deleted, so the caret still has a byte to stand on
    // and typing goes on working.
    data_.assign(1, 0);
    top_ = 0;
    current_ = 0;
  } else if (current_ >= Length()) {
    current_ = Length() - 1;
    ScrollCaretIntoView();
  } else {
    top_ = 0;
    current_ = 0;
  }
  outdated_ = true;
}

void HexEditModel::VScroll(Scroll how, int thumbRow) {
  if (data_.empty()) return;
  int oldTop = top_;
  int page = linesPerPage_ * bytesPerRow_;
  switch (how) {
    case Scroll::kLineUp:
      if (top_ >= bytesPerRow_) top_ -= bytesPerRow_;
      break;
    case Scroll::kLineDown:
      if (top_ + bytesPerRow_ < Length()) top_ += bytesPerRow_;
      break;
    case Scroll::kPageUp:
      top_ = std::max(top_ - page, 0);
      break;
    case Scroll::kPageDown:
      top_ = std::min(top_ + page, LastRowStart());
      break;
    case Scroll::kThumb:
      top_ = std::clamp(thumbRow * bytesPerRow_, 0, LastRowStart());
      break;
  }
  // The caret travels with the view and so keeps its place on the screen: when the top goes from 0
  // to 16, byte 5 becomes 21. It is clamped at the ends of the data.
  if (!keyboardMove_) current_ = std::clamp(current_ + (top_ - oldTop), 0, Length() - 1);
}

void HexEditModel::SelectAll() {
  SetSelection(0, Length());
  caretShown_ = false;
}

void HexEditModel::Click(int x, int y, bool shift) {
  std::optional<HitByte> hit = PointToByte(x, y);
  if (!hit) return;
  // Taken before SetCaret overwrites it, as it is the fixed end of a Shift+click. Both ends are
  // included: from byte 10 to byte 6 the range is 6 to 11, end exclusive.
  int previous = current_;
  SetCaret(hit->index, hit->mode);
  if (shift) {
    dragAnchor_ = previous;
    SetSelection(std::min(previous, hit->index), std::max(previous, hit->index) + 1);
  } else {
    ClearSelection();
  }
}

void HexEditModel::DragStart(int x, int y) {
  std::optional<HitByte> hit = PointToByte(x, y);
  if (!hit) return;
  SetCaret(hit->index, hit->mode);
  ClearSelection();
  dragAnchor_ = hit->index;
}

void HexEditModel::DragTo(int x, int y, int clientHeight) {
  if (dragAnchor_ < 0) return;
  if (y < 0) {
    VScroll(Scroll::kLineUp);
    // PointToByte finds nothing above the window, so after scrolling the point is put on the edge
    // and hits the row now shown there.
    y = 0;
  } else if (y >= clientHeight) {
    VScroll(Scroll::kLineDown);
    y = std::max(clientHeight - 1, 0);
  }
  std::optional<HitByte> hit = PointToByte(x, y);
  // Over a gap between columns or below the data the selection stays as it was.
  if (!hit) return;
  current_ = hit->index;
  mode_ = hit->mode;
  ScrollCaretIntoView();
  SetSelection(std::min(dragAnchor_, hit->index), std::max(dragAnchor_, hit->index) + 1);
}

std::vector<uint8_t> HexEditModel::SelectedBytes() const {
  if (!HasSelection()) return {};
  return {data_.begin() + selStart_, data_.begin() + selEnd_};
}

// Follows the caret's column: 41 00 gives "A." in character mode and "41 00 " otherwise, address
// mode included.
std::string HexEditModel::SelectedText() const {
  std::string text;
  for (uint8_t b : SelectedBytes()) {
    if (mode_ == kChars) {
      text += Printable(b) ? static_cast<char>(b) : '.';
    } else {
      plat::AppendFormat(text, "%02X ", b);
    }
  }
  return text;
}

// The span must not point into data_ itself, as deleting and inserting move the bytes it would
// refer to.
void HexEditModel::Paste(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  // DeleteRange may send the caret to the start, so its index is saved here and put back after the
  // insertion.
  int keep = current_;
  int at;
  if (HasSelection()) {
    at = selStart_;
    bool everything = selStart_ == 0 && selEnd_ == Length();
    DeleteRange(selStart_, selEnd_);
    // Replacing every byte leaves the pasted ones, not the filler byte too.
    if (everything) data_.clear();
  } else {
    // On the low digit the bytes go behind the caret's byte, otherwise in front of it.
    at = current_ + (mode_ == kHexLow ? 1 : 0);
  }
  at = std::clamp(at, 0, Length());
  data_.insert(data_.begin() + at, bytes.begin(), bytes.end());
  ClearSelection();
  // The caret returns to its old index and does not move behind the pasted bytes. A short
  // replacement can leave less data than that: index 100 in 50 bytes becomes 49.
  current_ = std::clamp(keep, 0, Length() - 1);
  ScrollCaretIntoView();
  caretShown_ = true;
  outdated_ = true;
}
