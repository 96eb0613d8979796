// The plot's drawing surface: an image as large as the screen, of which the plot area shows
// the visible part.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "monitor/canvas.h"

namespace kuvo::monitor::ui {

class QImageCanvas : public Canvas {
 public:
  // Makes the image at least this large, so that enlarging the window never needs a larger one.
  void EnsureSize(QSize size);
  void Clear(Rgb colour) override;
  void Line(Point from, Point to, Rgb colour) override;
  void Polyline(std::span<const Point> points, Rgb colour) override;
  void Repaint() override {
    if (OnRepaint) OnRepaint();
  }
  const QImage& Image() const { return image_; }
  std::function<void()> OnRepaint;

 private:
  QImage image_;
  std::vector<QPoint> points_;
};

// Shows the top-left part of the canvas.
class PlotArea : public QWidget {
 public:
  PlotArea(QWidget* parent, const QImageCanvas& canvas);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImageCanvas& canvas_;
};

}  // namespace kuvo::monitor::ui
