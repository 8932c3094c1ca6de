// The base of every tool page: a child dialog right of the tool selector
// with a light gradient background and a banner of icon and caption. Enter
// and Escape never close a page.
#pragma once

#include <QDialog>
#include <QPixmap>

#include "pelloria/pages/frame/tool_context.h"
#include "platform/ui/dialog_units.h"

class CToolPage : public QDialog {
  Q_OBJECT

 public:
  // Page size in dialog units.
  static constexpr int kWidthDlu = 346;
  static constexpr int kHeightDlu = 269;

  explicit CToolPage(QWidget* parent = nullptr);

  // Set by the owner before the page is used.
  void SetBanner(int iconId, int captionId);
  void SetContext(pelloria::ToolContext* context) { m_context = context; }
  pelloria::ToolContext* context() const { return m_context; }
  const plat::ui::DialogUnits& units() const { return m_units; }

  // Re-evaluates which buttons may be used for the current card.
  virtual void UpdateCardControls() {}

  void accept() override {}
  void reject() override {}

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Places a control at dialog-unit coordinates of the page.
  template <typename W>
  W* Place(W* widget, int x, int y, int cx, int cy) {
    plat::ui::PlaceDialogItem(widget, m_units, x, y, cx, cy);
    return widget;
  }

  pelloria::ToolContext* m_context = nullptr;

 private:
  int m_iconId = -1;
  int m_captionId = -1;
  QPixmap m_background;
  QFont m_captionFont;
  plat::ui::DialogUnits m_units;
};
