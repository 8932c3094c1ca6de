// The Eraser page: zeros over the front of the card (quick) or all of it
// (full), with position, time, speed and error figures while it runs.
#pragma once

#include "pelloria/pages/eraser/erase_figures.h"
#include "pelloria/pages/frame/task_thread.h"
#include "pelloria/pages/frame/tool_page.h"

class CTransparentStatic;
class QProgressBar;
class QPushButton;
class QRadioButton;

class CEraserPage : public CToolPage, public pelloria::TaskReporter {
  Q_OBJECT

 public:
  static constexpr int IDD = 144;
  explicit CEraserPage(QWidget* parent = nullptr);
  ~CEraserPage() override;

  void OnInitDialog();
  void UpdateCardControls() override;
  void OnErase();
  void OnQuickErase();
  void OnFullErase();
  void SendTaskMessage(int tool, int64_t value) override;

  QPushButton* eraseButton() const { return m_erase; }
  QRadioButton* quickButton() const { return m_quick; }
  QRadioButton* fullButton() const { return m_full; }
  QString percentText() const;
  QString errorsText() const;

 private:
  void OnToolMessage(int64_t value);
  void ResetFigures();
  void FinishErase();
  void ShowTexts();

  QRadioButton* m_quick = nullptr;
  QRadioButton* m_full = nullptr;
  QPushButton* m_erase = nullptr;
  QProgressBar* m_bar = nullptr;
  // position MB, position sector, percent, elapsed, remaining, speed, errors
  CTransparentStatic* m_values[7] = {};
  pelloria::EraseTexts m_texts;
  pelloria::EraseFigures m_figures;
  pelloria::TaskThread m_worker;
};
