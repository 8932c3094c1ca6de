/*
 * Gives the tool pages their common size, font and painted backdrop. paintEvent renders gradient,
 * banner, icon and caption once into m_background and then just copies that pixmap, until
 * SetBanner or a change of size makes it render again.
 */
#include "pelloria/pages/frame/tool_page.h"

#include <QPainter>

#include "pelloria/pages/frame/page_common.h"

CToolPage::CToolPage(QWidget* parent)
    : QDialog(parent, Qt::Widget),
      m_units(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8)) {
  // A QDialog is a window of its own unless told otherwise: a page lives
  // inside the main dialog.
  setWindowFlags(Qt::Widget);
  // The font m_units was built from, so text and dialog units keep the same scale.
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  m_captionFont = font();
  m_captionFont.setPixelSize(20);
  m_captionFont.setWeight(QFont::Bold);
  resize(m_units.Size(kWidthDlu, kHeightDlu));
}

void CToolPage::SetBanner(int iconId, int captionId) {
  m_iconId = iconId;
  m_captionId = captionId;
  // The empty pixmap no longer matches the page's size, which makes the next paint render the new
  // banner.
  m_background = QPixmap();
  update();
}

void CToolPage::paintEvent(QPaintEvent*) {
  QRect r = rect();
  if (m_background.size() != r.size()) {
    m_background = QPixmap(r.size());
    QPainter p(&m_background);
    pelloria::FillGradient(p, r, QColor(255, 255, 253), QColor(239, 239, 237), 1);
    QRect banner(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 1, r.top() + 25));
    pelloria::FillGradient(p, banner, QColor(80, 144, 192), QColor(255, 255, 255), 2);
    if (m_iconId > 0) pelloria::PelloriaIcon(m_iconId).paint(&p, QRect(2, 2, 24, 24));
    if (m_captionId != -1) {
      p.setPen(Qt::white);
      p.setFont(m_captionFont);
      QString caption = pelloria::LoadStringText(static_cast<unsigned>(m_captionId));
      int h = QFontMetrics(m_captionFont).height();
      // drawText wants the baseline: the text height is centred in 26 pixels, then the ascent is
      // added.
      p.drawText(36, (26 - h) / 2 + QFontMetrics(m_captionFont).ascent(), caption);
    }
  }
  QPainter(this).drawPixmap(0, 0, m_background);
}
