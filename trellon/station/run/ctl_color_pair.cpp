/*
 * Sets the normal and hover colours together with their brushes, which take the back colours; the
 * disabled pair stays unchanged.
 */
#include "trellon/station/run/ctl_color_pair.h"

namespace trellon {

void CtlColorPair::SetColors(ColorRef normalText, ColorRef normalBack, ColorRef hoverText,
                             ColorRef hoverBack) {
  m_normalText = normalText;
  m_normalBack = normalBack;
  m_hoverText = hoverText;
  m_hoverBack = hoverBack;
  m_normalBrush = normalBack;
  m_hoverBrush = hoverBack;
}

}  // namespace trellon
