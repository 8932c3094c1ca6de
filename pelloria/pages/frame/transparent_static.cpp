/*
 * A label without a background that can be set bold or made a link, which a mouse press opens
 * through the desktop.
 */
#include "pelloria/pages/frame/transparent_static.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

CTransparentStatic::CTransparentStatic(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
}

void CTransparentStatic::SetBold(bool bold) {
  QFont f = font();
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  setFont(f);
}

void CTransparentStatic::SetLinkMode(bool on) {
  m_link = on;
  setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CTransparentStatic::mousePressEvent(QMouseEvent* event) {
  // The text is read at the press, so a later SetText also changes the target; fromUserInput
  // accepts addresses without a scheme.
  if (m_link) QDesktopServices::openUrl(QUrl::fromUserInput(text()));
  QLabel::mousePressEvent(event);
}
