// Coloured button panels.
#include "monitor/ui/colour_panel.h"

#include <QMouseEvent>

namespace kuvo::monitor::ui {

ColourPanel::ColourPanel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
}

void ColourPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
  QLabel::mouseReleaseEvent(event);
}

}  // namespace kuvo::monitor::ui
