// A coloured panel that acts as a button, as the live viewers' START, zoom and amplitude panels do.
#pragma once

#include <QLabel>

namespace kuvo::monitor::ui {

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
};

}  // namespace kuvo::monitor::ui
