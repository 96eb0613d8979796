// A coloured panel that acts as a button (the viewers' START, zoom and amplitude, the copier's
// operations): clicked with the mouse, or reached with Tab and pressed with Space or Enter, its
// focus drawn as a dotted frame inside it.
#pragma once

#include <QLabel>

namespace kuvo::ui {

class ColourPanel : public QLabel {
  Q_OBJECT

 public:
  explicit ColourPanel(QWidget* parent);

 signals:
  void clicked();
  // A click while the panel is greyed out: most panels ignore it, START remembers it as STOP.
  void clickedWhileDisabled();

 protected:
  bool event(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kuvo::ui
