// The list of tools left of the pages: one 56-pixel band per tool with its
// icon and name, the selected one in its own colours. A click on another
// tool asks the owner to show its page, unless a task runs.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

#include "pelloria/pages/frame/tool_context.h"

class CToolSelector : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxItems = 10;
  static constexpr int kItemHeight = 56;

  explicit CToolSelector(QWidget* parent = nullptr);

  // The page switch: called with the page index (the 0x40F message).
  void SetOwner(std::function<void(int)> showPage) { m_showPage = std::move(showPage); }
  void SetContext(pelloria::ToolContext* context) { m_context = context; }
  // Ignored once ten items exist.
  void AddItem(int index, const QString& text, int normalIcon, int selectedIcon);

  int itemCount() const { return m_count; }
  int selectedIndex() const { return m_selected; }
  // A click at client point y, as the mouse gives it.
  void ClickAt(int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Item {
    int index = 0;
    QString text;
    int selectedIcon = 0;
    int normalIcon = 0;
    QPixmap looks[2];  // selected, normal
  };
  void RenderItem(int i);

  std::function<void(int)> m_showPage;
  pelloria::ToolContext* m_context = nullptr;
  QFont m_labelFont;
  int m_count = 0;
  int m_selected = 0;
  Item m_items[kMaxItems];
};
