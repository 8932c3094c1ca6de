// The sector viewer: one 512-byte sector of the card as a hex and character
// dump, chosen by number, slider or spin. The main dialog keeps one but offers
// it nowhere.
#pragma once

#include <cstdint>

#include "pelloria/pages/frame/tool_page.h"

class CTransparentStatic;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

class CSectorViewerPage : public CToolPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 145;
  explicit CSectorViewerPage(QWidget* parent = nullptr);

  void OnInitDialog();
  void OnRead();
  void OnSliderMoved(int position);
  void OnSectorChanged(int sector);
  void ShowSector();

  QListWidget* dumpList() const { return m_list; }
  QSlider* slider() const { return m_slider; }
  QSpinBox* sectorEdit() const { return m_sector; }
  QPushButton* readButton() const { return m_read; }
  int currentSector() const { return m_nCurrent; }

 private:
  CTransparentStatic* m_label = nullptr;
  QSlider* m_slider = nullptr;
  CTransparentStatic* m_first = nullptr;
  CTransparentStatic* m_last = nullptr;
  QSpinBox* m_sector = nullptr;  // the number edit with its spin
  QListWidget* m_list = nullptr;
  QPushButton* m_read = nullptr;
  int m_nCurrent = -1;
  uint8_t m_buffer[512] = {};
};
