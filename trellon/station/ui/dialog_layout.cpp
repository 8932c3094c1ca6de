/*
 * Scales the main dialog and its controls to the screen and to later size changes. ScaleToScreen
 * runs first and records the resulting control rectangles as the normal layout. OnSize then
 * computes a layout the first time a state is reached, records it, and replays the record
 * afterwards. The record, the placement mode and the bits telling which layouts exist are kept in
 * m_layout, while m_WindowRect holds the window rectangle that the next change is measured
 * against.
 */
#include "trellon/station/ui/dialog_layout.h"

namespace trellon {

DialogLayout g_DialogLayout;

namespace {

// Cuts toward zero, so 10.9 gives 10 and -1.5 gives -1.
int Trunc(float v) {
  return static_cast<int>(v);
}

WinRect Offset(const WinRect& r, int dx, int dy) {
  return {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
}

}  // namespace

// Ten single controls and the sixteen slot boxes. Ids outside this list, such as the status
// labels, are not moved by ScaleAllControls.
const std::array<int, 26>& DialogScaling::PlacedControls() {
  static const std::array<int, 26> kIds = {1010, 1004, 1005, 1006, 1007, 1001, 1003, 1008, 1028,
                                           1097, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019,
                                           1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027};
  return kIds;
}

void DialogScaling::ScaleToScreen() {
  m_layout.screenWidth = m_host.FullScreenWidth();
  m_layout.screenHeight = m_host.FullScreenHeight();
  // At the reference width, or when the host reports zero, nothing is moved, but the rectangles
  // below are still recorded.
  if (m_layout.screenWidth != 0 && m_layout.screenWidth != kLayoutRefWidth) {
    const float fx = static_cast<float>(m_layout.screenWidth) / kLayoutRefWidth;
    const float fy = static_cast<float>(m_layout.screenHeight) / kLayoutRefHeight;
    const WinRect r = m_host.WindowRect();
    const int c = m_host.CaptionHeight();
    WinRect scaled;
    scaled.left = Trunc(static_cast<float>(r.left) * fx);
    scaled.top = Trunc(static_cast<float>(r.top) * fy);
    scaled.right = Trunc(static_cast<float>(r.right) * fx);
    // The caption keeps its height while the rest is scaled. With top 0, height 600, caption 20
    // and a factor of 1.5, the bottom is 580 * 1.5 + 20 + 4 = 894.
    scaled.bottom =
        Trunc(static_cast<float>(r.Height() - c) * fy + static_cast<float>(scaled.top + c) + 4.0f);
    m_host.MoveWindow(scaled);
    m_ScaleArgs = {m_layout.screenWidth, m_layout.screenHeight, kLayoutRefWidth, kLayoutRefHeight};
    m_layout.placementMode = kPlaceCompute;
    ScaleAllControls(m_layout.screenWidth, kLayoutRefWidth, m_layout.screenHeight,
                     kLayoutRefHeight);
  }
  // A nonzero width here is what lets OnSize work from now on.
  m_WindowRect = m_host.WindowRect();
  RecordControlRects(m_layout.normalRects, m_layout.normalOrigin);
  m_layout.recorded |= 1;
}

void DialogScaling::ScaleAllControls(int newW, int refW, int newH, int refH) {
  for (int id : PlacedControls()) PlaceControl(id, newW, refW, newH, refH);
}

// In the two replay modes the rectangle comes from a recorded table and the size arguments are not
// used. Otherwise it is scaled from where the control is now.
void DialogScaling::PlaceControl(int id, int newW, int refW, int newH, int refH) {
  const int c = m_host.CaptionHeight();
  WinRect screen;
  WinRect origin;
  if (m_layout.placementMode == kPlaceNormal || m_layout.placementMode == kPlaceMaximized) {
    const bool normal = m_layout.placementMode == kPlaceNormal;
    const auto& table = normal ? m_layout.normalRects : m_layout.maximisedRects;
    origin = normal ? m_layout.normalOrigin : m_layout.maximisedOrigin;
    // A status label can take its slot's recorded rectangle, as 1075 becomes 1015. The first
    // listed id that equals either number wins.
    const int wanted = id >= kFirstStatusLabelId ? id - 60 : id;
    int index = -1;
    for (int i = 0; i < m_layout.controlCount; ++i) {
      if (m_layout.controlIds[i] == id || m_layout.controlIds[i] == wanted) {
        index = i;
        break;
      }
    }
    // A control without a record stays where it is.
    if (index < 0) return;
    screen = table[index];
  } else {
    if (!m_host.ControlScreenRect(id, &screen)) return;
    screen = ScaleControlRect(screen, newW, refW, newH, refH);
    origin = m_host.WindowRect();
  }
  // Recorded rectangles are converted with the window position they were
  // recorded at, so a replay puts each control where it was, wherever the
  // dialog has moved since.
  m_host.MoveControl(id, Offset(screen, origin.left + kLayoutFrame, origin.top + c + kLayoutFrame));
}

// Scales about the client area's corner, which stays fixed. With ox 100 and a factor of 1.5, a
// left edge at 300 moves to 200 * 1.5 + 100 = 400.
WinRect DialogScaling::ScaleControlRect(const WinRect& rect, int newW, int refW, int newH,
                                        int refH) {
  const WinRect d = m_host.WindowRect();
  const int c = m_host.CaptionHeight();
  const int ox = d.left + kLayoutFrame;
  const int oy = d.top + c + kLayoutFrame;
  const float sx = static_cast<float>(newW) / static_cast<float>(refW);
  const float sy = static_cast<float>(newH) / static_cast<float>(refH);
  // Truncated before it is added to the left edge, so controls of equal width stay equally wide at
  // nonnegative positions.
  const int w = Trunc(static_cast<float>(rect.Width()) * sx);
  const int h = Trunc(static_cast<float>(rect.Height()) * sy);
  const float top = static_cast<float>(rect.top - oy) * sy + static_cast<float>(oy);
  const float left = static_cast<float>(rect.left - ox) * sx + static_cast<float>(ox);
  return {Trunc(left), Trunc(top), Trunc(left + static_cast<float>(w)),
          Trunc(top + static_cast<float>(h))};
}

void DialogScaling::RecordControlRects(std::array<WinRect, 128>& table, WinRect& origin) {
  origin = m_host.WindowRect();
  for (int i = 0; i < m_layout.controlCount; ++i) {
    WinRect r;
    // Entry i belongs to controlIds[i]. An absent control gets an empty rectangle, which
    // overwrites an older one.
    table[i] = m_host.ControlScreenRect(m_layout.controlIds[i], &r) ? r : WinRect{};
  }
}

void DialogScaling::OnSize(int type, int cx, int cy) {
  if (m_layout.sizingSuspended || m_WindowRect.Width() == 0 || type == kSizeMinimized) return;
  // Reduces the previous window rectangle to its client size, to compare with cx and cy. A width
  // of 816 with borders of 8 gives 800.
  const int refW = m_WindowRect.Width() - 2 * m_host.BorderWidth();
  const int refH = m_WindowRect.Height() - 2 * m_host.BorderHeight() - m_host.CaptionHeight();
  if (type == kSizeMaximized || type == kSizeRestored) {
    // Only the width is compared here.
    if (type == kSizeRestored && cx == refW) return;
    const bool max = type == kSizeMaximized;
    const unsigned char bit = max ? 2 : 1;
    m_ScaleArgs = {cx, cy, refW, refH};
    // Replaying keeps truncation from adding up over repeated maximising and restoring.
    // ScaleToScreen has already set bit 1, so a restore after it takes this path.
    if (m_layout.recorded & bit) {
      m_layout.placementMode = max ? kPlaceMaximized : kPlaceNormal;
      ScaleAllControls(cx, refW, cy, refH);
      m_layout.placementMode = kPlaceCompute;
    } else {
      m_layout.placementMode = kPlaceCompute;
      ScaleAllControls(cx, refW, cy, refH);
      if (max) {
        RecordControlRects(m_layout.maximisedRects, m_layout.maximisedOrigin);
      } else {
        RecordControlRects(m_layout.normalRects, m_layout.normalOrigin);
      }
      m_layout.recorded |= bit;
    }
    // The new rectangle becomes the reference for the next change, so it is read after the
    // controls are placed.
    m_WindowRect = m_host.WindowRect();
    return;
  }
  // Other size types scale the controls without recording them and leave m_WindowRect as it was.
  m_ScaleArgs = {cx, cy, refW, refH};
  ScaleAllControls(cx, refW, cy, refH);
}

}  // namespace trellon
