// Coloured button panels.
#include "common/ui/colour_panel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kuvo::ui {

ColourPanel::ColourPanel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void ColourPanel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
      !event->isAutoRepeat() && event->modifiers() == Qt::NoModifier) {
    if (isEnabled()) {
      emit clicked();
    } else {
      emit clickedWhileDisabled();
    }
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void ColourPanel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // Black dots stand out on every colour the panels take (aqua, yellow, orange, the face).
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.drawRect(rect().adjusted(4, 4, -5, -5));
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
  if (event->button() == Qt::LeftButton && isEnabled() &&
      rect().contains(event->position().toPoint())) {
    emit clicked();
  }
  QLabel::mouseReleaseEvent(event);
}

}  // namespace kuvo::ui
