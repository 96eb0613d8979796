// Drawing the plot into an image.
#include "monitor/ui/qimage_canvas.h"

#include <QPaintEvent>
#include <QPainter>

namespace kuvo::monitor::ui {
namespace {

// Keeps the plot in an off-screen image, so that a repaint of the widget copies pixels and draws
// no curves. Line and Polyline each open a painter on image_, which PlotArea reads by reference.
// EnsureSize has to come first, as a painter cannot begin on a null image.
QColor ToQColor(Rgb c) { return QColor(c.R, c.G, c.B); }

}  // namespace

void QImageCanvas::EnsureSize(QSize size) {
  if (image_.width() >= size.width() && image_.height() >= size.height()) return;
  // Takes the larger of each dimension, so nothing drawn is cut off: 800 x 600 asked to hold 700 x
  // 900 becomes 800 x 900.
  QImage bigger(size.expandedTo(image_.size()), QImage::Format_RGB32);
  bigger.fill(Qt::white);
  if (!image_.isNull()) QPainter(&bigger).drawImage(0, 0, image_);
  image_ = std::move(bigger);
}

void QImageCanvas::Clear(Rgb colour) { image_.fill(ToQColor(colour)); }

void QImageCanvas::Line(Point from, Point to, Rgb colour) {
  QPainter painter(&image_);
  painter.setPen(ToQColor(colour));
  painter.drawLine(from.X, from.Y, to.X, to.Y);
}

void QImageCanvas::Polyline(std::span<const Point> points, Rgb colour) {
  if (points.size() < 2) return;
  points_.clear();
  for (const Point& p : points) points_.emplace_back(p.X, p.Y);
  QPainter painter(&image_);
  painter.setPen(ToQColor(colour));
  painter.drawPolyline(points_.data(), static_cast<int>(points_.size()));
}

PlotArea::PlotArea(QWidget* parent, const QImageCanvas& canvas) : QWidget(parent), canvas_(canvas) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::Highlight));
  setPalette(p);
  setAutoFillBackground(true);
}

void PlotArea::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Highlight));
  // Source and target are the same rectangle, so nothing is scaled; where the image ends, the
  // highlight colour stays.
  painter.drawImage(event->rect(), canvas_.Image(), event->rect());
}

}  // namespace kuvo::monitor::ui
