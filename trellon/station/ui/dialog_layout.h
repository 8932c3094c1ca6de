// Scaling and placement of the main dialog: the template is laid out for a
// full-screen client area of 1024 x 726 pixels; at start-up the dialog and
// 26 of its controls are stretched to the real screen, and on maximise and
// restore the controls are placed again, computed once per state and then
// replayed from recorded rectangles. The arithmetic works on a host that
// stands for the window, so it runs and is tested without Qt.
#pragma once

#include <array>

#include "trellon/station/run/win_rect.h"

namespace trellon {

constexpr int kLayoutRefWidth = 1024;
constexpr int kLayoutRefHeight = 726;
constexpr int kLayoutFrame = 7;  // window edge to client edge, beside the caption

enum SizeType : int {
  kSizeRestored = 0,
  kSizeMinimized = 1,
  kSizeMaximized = 2,
  kSizeMaxShow = 3,
  kSizeMaxHide = 4
};

enum PlacementMode : unsigned char { kPlaceCompute = 0, kPlaceNormal = 1, kPlaceMaximized = 2 };

struct DialogLayout {
  int screenWidth = 0;
  int screenHeight = 0;
  unsigned char sizingSuspended = 1;
  unsigned char placementMode = kPlaceCompute;
  unsigned char recorded = 0;  // bit 0 normal, bit 1 maximised placements
  int controlCount = 27;
  std::array<WinRect, 128> maximisedRects{};
  std::array<WinRect, 128> normalRects{};
  // The dialog's window rectangle when each table was recorded.
  WinRect maximisedOrigin{};
  WinRect normalOrigin{};
  std::array<int, 27> controlIds = {1010, 1006, 1012, 1013, 1014, 1015, 1016, 1017, 1018,
                                    1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027,
                                    1004, 1005, 1007, 1008, 1001, 1003, 1028, 1097, 1002};
};

// The station's one layout record.
extern DialogLayout g_DialogLayout;

// The parameter-file combo box: its rectangle is the dropped-down one.
constexpr int kLayoutComboId = 1008;
constexpr int kFirstStatusLabelId = 1072;

class LayoutHost {
 public:
  virtual ~LayoutHost() = default;
  virtual int FullScreenWidth() = 0;   // SM_CXFULLSCREEN
  virtual int FullScreenHeight() = 0;  // SM_CYFULLSCREEN
  virtual int CaptionHeight() = 0;     // SM_CYCAPTION
  virtual int BorderWidth() = 0;       // SM_CXBORDER
  virtual int BorderHeight() = 0;      // SM_CYBORDER
  virtual WinRect WindowRect() = 0;
  virtual void MoveWindow(const WinRect& screen) = 0;
  // A control's screen rectangle (the combo box's dropped-down one); false
  // when the dialog has no such control.
  virtual bool ControlScreenRect(int id, WinRect* out) = 0;
  // Moves a control to a rectangle in client coordinates and repaints it.
  virtual void MoveControl(int id, const WinRect& client) = 0;
};

struct ScaleArgs {
  int newWidth = 0;
  int newHeight = 0;
  int refWidth = 0;
  int refHeight = 0;
};

class DialogScaling {
 public:
  DialogScaling(DialogLayout& layout, LayoutHost& host) : m_layout(layout), m_host(host) {}

  // At the start of the dialog's start-up.
  void ZeroWindowRect() { m_WindowRect = {}; }
  void ScaleToScreen();
  void ScaleAllControls(int newW, int refW, int newH, int refH);
  void PlaceControl(int id, int newW, int refW, int newH, int refH);
  WinRect ScaleControlRect(const WinRect& rect, int newW, int refW, int newH, int refH);
  void RecordControlRects(std::array<WinRect, 128>& table, WinRect& origin);
  void OnSize(int type, int cx, int cy);

  const WinRect& WindowRectAfterPlacement() const { return m_WindowRect; }
  const ScaleArgs& LastScaleArgs() const { return m_ScaleArgs; }

  // The 26 controls that are placed, in placement order.
  static const std::array<int, 26>& PlacedControls();

 private:
  WinRect m_WindowRect{};
  ScaleArgs m_ScaleArgs{};
  DialogLayout& m_layout;
  LayoutHost& m_host;
};

}  // namespace trellon
