/*
 * Paints the column of tools and turns a click into a page switch. Each item is rendered ahead of
 * time in both its looks, when it is added and again on every resize, so painting just picks one
 * pixmap per band. A click passes through ClickAt, which moves the selection and then calls the
 * owner's callback.
 */
#include "pelloria/pages/frame/tool_selector.h"

#include <QMouseEvent>
#include <QPainter>

#include "pelloria/pages/frame/page_common.h"

namespace {

struct Look {
  QColor c0, c1, c2, highlight, shadow, text;
};
// Index 0 is the selected look and 1 the normal one, the same order as Item::looks.
const Look kLooks[2] = {
    {QColor(175, 207, 255), QColor(63, 127, 205), QColor(47, 95, 253), QColor(143, 175, 255),
     QColor(0, 64, 160), QColor(255, 255, 255)},
    {QColor(0, 47, 205), QColor(15, 79, 157), QColor(63, 127, 207), QColor(0, 0, 96),
     QColor(96, 96, 128), QColor(208, 208, 208)},
};

}  // namespace

CToolSelector::CToolSelector(QWidget* parent) : QWidget(parent) {
  m_labelFont = font();
  m_labelFont.setPixelSize(12);
}

void CToolSelector::AddItem(int index, const QString& text, int normalIcon, int selectedIcon) {
  if (m_count >= kMaxItems) return;
  Item& item = m_items[m_count];
  item.index = index;
  item.text = text;
  item.normalIcon = normalIcon;
  item.selectedIcon = selectedIcon;
  // Rendered into the slot at m_count before the count grows, so the item is complete once
  // painting includes it.
  RenderItem(m_count);
  ++m_count;
  update();
}

void CToolSelector::RenderItem(int i) {
  Item& item = m_items[i];
  // A widget not yet laid out may be 0 or 1 pixel wide; 2 still gives a real pixmap to paint on.
  int w = std::max(width(), 2);
  for (int look = 0; look < 2; ++look) {
    const Look& l = kLooks[look];
    QPixmap pm(w, kItemHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    int right = w - 1;
    QRect left(QPoint(1, 1), QPoint(w / 2 - 1, kItemHeight - 1));
    pelloria::FillGradient(p, left, l.c0, l.c1, 2);
    QRect rest(QPoint(w / 2, 1), QPoint(right - 1, kItemHeight - 1));
    pelloria::FillGradient(p, rest, l.c1, l.c2, 2);
    p.setPen(l.highlight);
    p.drawLine(1, kItemHeight - 1, 1, 0);
    p.drawLine(1, 0, right, 0);
    p.setPen(l.shadow);
    p.drawLine(right, 0, right, kItemHeight - 1);
    p.drawLine(right, kItemHeight - 1, 1, kItemHeight - 1);
    // A normalIcon of 0 leaves the icon out of both looks.
    if (item.normalIcon != 0) {
      int icon = look == 0 ? item.selectedIcon : item.normalIcon;
      pelloria::PelloriaIcon(icon).paint(&p, QRect((w - 32) / 2, 5, 32, 32), Qt::AlignCenter,
                                         look == 0 ? QIcon::Selected : QIcon::Normal);
    }
    p.setPen(l.text);
    p.setFont(m_labelFont);
    QFontMetrics fm(m_labelFont);
    int x = (w - fm.horizontalAdvance(item.text)) / 2;
    p.drawText(x, kItemHeight - 2 - fm.descent(), item.text);
    item.looks[look] = pm;
  }
}

void CToolSelector::resizeEvent(QResizeEvent*) {
  for (int i = 0; i < m_count; ++i) RenderItem(i);
}

void CToolSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  pelloria::FillGradient(p, rect(), QColor(240, 240, 240), QColor(192, 192, 192), 2);
  for (int i = 0; i < m_count; ++i) {
    p.drawPixmap(0, kItemHeight * i, m_items[i].looks[i == m_selected ? 0 : 1]);
  }
}

void CToolSelector::ClickAt(int y) {
  // No page changes while a task runs: its page stays in front.
  if (m_context && m_context->task && m_context->task->busy) return;
  // Rows 0 to 54 give item 0; row 55 already gives item 1, since 56 / 56 is 1.
  int i = (y + 1) / kItemHeight;
  if (i == m_selected || i >= m_count || i < 0) return;
  m_selected = i;
  update();
  // Passes the page index given to AddItem, not the row. The selection has moved by then, so the
  // owner reads the new one from selectedIndex().
  if (m_showPage) m_showPage(m_items[i].index);
}

void CToolSelector::mousePressEvent(QMouseEvent* event) {
  ClickAt(static_cast<int>(event->position().y()));
  QWidget::mousePressEvent(event);
}
