// A scrolling line chart of throughput: on every step of its own timer it
// scrolls its picture 3 pixels to the left and plots the average of the
// values it was given since the previous step, over a green-on-black grid.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPen>
#include <cstdint>

#include "platform/ui/window_timers.h"
#include "zamble/test/test_sinks.h"
#include "zamble/ui/testdlg/histogram_model.h"

class CHistogramCtrl : public QFrame, public zamble::TestHistogramSink {
  Q_OBJECT

 public:
  static constexpr uint32_t kCreateSpeedMs = 1000;

  CHistogramCtrl();
  ~CHistogramCtrl() override;

  // Places the chart at `rect` of `parent` (a child with a sunken edge),
  // builds a fresh picture and value list and starts stepping every second.
  // An earlier picture and its values are dropped. False when the picture
  // cannot be built.
  bool Create(const QRect& rect, QWidget* parent, int id);
  // Stops the chart and frees its picture, as when its window goes.
  void Destroy();
  bool IsCreated() const { return created_; }

  // Bounds non-zero and lower below upper; anything else is ignored.
  void SetRange(uint32_t lower, uint32_t upper);
  // Keeps value - offset for the next step; callers keep it within the range.
  void SetValue(int value) override;
  // Kills the step timer and, for a non-zero period, starts it again with
  // it; returns the previous period.
  uint32_t SetSpeed(uint32_t ms);
  void SetPen(int width, const QColor& colour);
  bool SetBackColor(const QColor& colour);
  bool SetGridColor(const QColor& colour);
  uint32_t TakeAverage() { return model_.TakeAverage(); }

  // One step of the chart (what the timer runs).
  void Step();

  int Id() const { return id_; }
  uint32_t Speed() const { return speed_; }
  const QImage& Picture() const { return picture_; }
  const zamble::HistogramModel& Model() const { return model_; }
  // The picture's rectangle in its own coordinates.
  zamble::HistogramRect ClientRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool InitMemoryDC();
  bool RebuildWithColour(QColor& member, const QColor& colour);

  uint32_t speed_ = 0;
  zamble::HistogramModel model_;
  QImage picture_;
  QPen plotPen_{QColor(0, 255, 0), 1, Qt::SolidLine};
  QColor back_{0, 0, 0};
  QColor grid_{0, 130, 66};
  QSize clientSize_;
  int id_ = 0;
  bool created_ = false;
  plat::ui::WindowTimers timers_;
};
