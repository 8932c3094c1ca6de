// Command ids of the main frame's menu, toolbar and accelerators: the
// framework's standard commands and the bench's own.
#pragma once

namespace zamble_cmd {

// The framework's standard commands.
inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileSave = 57603;
inline constexpr int kFilePrintSetup = 57606;
inline constexpr int kFilePrint = 57607;
inline constexpr int kFilePrintPreview = 57609;
inline constexpr int kFileMruFile1 = 57616;  // to 57619, one per recent file
inline constexpr int kEditCopy = 57634;
inline constexpr int kEditCut = 57635;
inline constexpr int kEditPaste = 57637;
inline constexpr int kEditUndo = 57643;
inline constexpr int kAppAbout = 57664;
inline constexpr int kAppExit = 57665;
inline constexpr int kNextPane = 57680;
inline constexpr int kPrevPane = 57681;
inline constexpr int kViewToolbar = 59392;
inline constexpr int kViewStatusBar = 59393;

// The bench's own commands.
inline constexpr int kAutoRefresh = 32773;
inline constexpr int kConfigDescriptors = 32774;
inline constexpr int kRefresh = 32775;
inline constexpr int kRawString = 32776;
inline constexpr int kLogFolder = 32779;

}  // namespace zamble_cmd
