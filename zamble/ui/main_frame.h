// The bench's main frame: toolbar, status bar and the splitter with the bus
// tree on the left and the descriptor list beside it. The program ends when
// it closes.
#pragma once

#include <QMainWindow>

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // The frame's title: the document's name, then the window title of the
  // document template.
  static constexpr const char* kCaption = "Zamble - Orlendt USB Test Utility";
  // The application title, the caption of the program's message boxes.
  static constexpr const char* kAppTitle = "Orlendt Zamble Test";

  explicit CMainFrame(QWidget* parent = nullptr);
};
