/*
 * Draws a scrolling chart into an off-screen image that paintEvent only copies to the screen.
 * Create sizes and builds that image and starts the timer; each tick runs Step, which shifts the
 * image left and adds the lines the model computes for the right edge. SetValue only queues a
 * number in the model, so it shows at the next step. A null picture means there is nothing to step
 * or paint.
 */
#include "zamble/ui/testdlg/histogram_ctrl.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/base/trace.h"

namespace {

constexpr unsigned kStepTimer = 0;

void DrawLines(QPainter& painter, const std::vector<zamble::HistogramLine>& lines) {
  for (const zamble::HistogramLine& l : lines) painter.drawLine(l.x1, l.y1, l.x2, l.y2);
}

}  // namespace

CHistogramCtrl::CHistogramCtrl() : timers_(this, [this](unsigned) { Step(); }) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(2);
  setFocusPolicy(Qt::TabFocus);
  hide();
}

CHistogramCtrl::~CHistogramCtrl() = default;

zamble::HistogramRect CHistogramCtrl::ClientRect() const {
  return {0, 0, clientSize_.width(), clientSize_.height()};
}

bool CHistogramCtrl::Create(const QRect& rect, QWidget* parent, int id) {
  // Must come first, since InitMemoryDC refuses to run while a picture exists.
  Destroy();
  setParent(parent);
  setGeometry(rect);
  id_ = id;
  // The 2-pixel frame is left out, so a 204 x 104 rect gives a 200 x 100 picture.
  clientSize_ = contentsRect().size();
  // Values of an earlier window go with its picture.
  while (model_.PendingValues() != 0) model_.TakeAverage();
  if (!InitMemoryDC()) return false;
  created_ = true;
  show();
  SetSpeed(kCreateSpeedMs);
  return true;
}

void CHistogramCtrl::Destroy() {
  SetSpeed(0);
  picture_ = QImage();
  created_ = false;
  // The control outlives its window: it leaves the window's children.
  hide();
  setParent(nullptr);
}

bool CHistogramCtrl::InitMemoryDC() {
  if (!picture_.isNull()) return false;
  if (clientSize_.isEmpty()) return false;
  QImage image(clientSize_, QImage::Format_RGB32);
  if (image.isNull()) return false;
  image.fill(back_);
  {
    QPainter painter(&image);
    painter.setPen(QPen(grid_, 1, Qt::SolidLine));
    // StartPicture also resets the grid phase and moves the curve below the picture, so lines and
    // model state start together.
    DrawLines(painter, model_.StartPicture(ClientRect()));
  }
  picture_ = std::move(image);
  update();
  return true;
}

void CHistogramCtrl::SetRange(uint32_t lower, uint32_t upper) {
  model_.SetRange(lower, upper);
}

void CHistogramCtrl::SetValue(int value) {
  model_.SetValue(static_cast<uint32_t>(value));
}

uint32_t CHistogramCtrl::SetSpeed(uint32_t ms) {
  uint32_t previous = speed_;
  timers_.KillTimer(kStepTimer);
  if (ms != 0) timers_.SetTimer(kStepTimer, ms);
  speed_ = ms;
  return previous;
}

void CHistogramCtrl::SetPen(int width, const QColor& colour) {
  plotPen_ = QPen(colour, width, Qt::SolidLine);
}

// Redraws from an empty grid, so the plotted curve is lost, but values still waiting in the model
// count in the next step.
bool CHistogramCtrl::RebuildWithColour(QColor& member, const QColor& colour) {
  uint32_t speed = SetSpeed(0);
  QImage old = picture_;
  zamble::HistogramModel kept = model_;
  member = colour;
  picture_ = QImage();
  bool ok = InitMemoryDC();
  if (!ok) {
    // The old picture and its phase come back.
    picture_ = old;
    model_ = kept;
  }
  SetSpeed(speed);
  return ok;
}

bool CHistogramCtrl::SetBackColor(const QColor& colour) {
  return RebuildWithColour(back_, colour);
}

bool CHistogramCtrl::SetGridColor(const QColor& colour) {
  return RebuildWithColour(grid_, colour);
}

void CHistogramCtrl::Step() {
  if (picture_.isNull()) return;
  const zamble::HistogramRect r = ClientRect();
  const int step = zamble::HistogramModel::kScrollStep;
  QImage scrolled(picture_.size(), picture_.format());
  scrolled.fill(back_);
  {
    // The strip at the right edge is cleared, then the whole picture moves
    // left; the columns it leaves at the edge stay clear.
    QPainter painter(&scrolled);
    // At width 200, columns 3 to 196 land on 0 to 193, leaving 194 to 199 in the background colour
    // for the new horizontal grid pieces, which start at 194.
    painter.drawImage(QPoint(0, 0), picture_, QRect(step, 0, r.right - 2 * step, r.bottom));
  }
  picture_ = std::move(scrolled);

  // This empties the queued values and advances the grid phase, so it runs once per scroll.
  zamble::HistogramModel::Step s = model_.NextStep(r);
  QPainter painter(&picture_);
  painter.setPen(QPen(grid_, 1, Qt::SolidLine));
  painter.drawLine(s.gridVertical.x1, s.gridVertical.y1, s.gridVertical.x2, s.gridVertical.y2);
  DrawLines(painter, s.gridHorizontal);
#ifndef NDEBUG
  plat::Trace("uAverage: %u\r\n", s.average);
#endif
  // The curve goes last to lie over the grid.
  painter.setPen(plotPen_);
  painter.drawLine(s.plot.x1, s.plot.y1, s.plot.x2, s.plot.y2);
  update();
}

void CHistogramCtrl::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(contentsRect().topLeft(), picture_);
}
