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

bool ColourPanel::event(QEvent* event) {
  // A disabled widget gets no mouse handlers of its own, so the click is caught here.
  if (!isEnabled() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && rect().contains(mouse->position().toPoint())) {
      emit clickedWhileDisabled();
    }
  }
  return QLabel::event(event);
}

void ColourPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
  QLabel::mouseReleaseEvent(event);
}

}  // namespace kuvo::monitor::ui
