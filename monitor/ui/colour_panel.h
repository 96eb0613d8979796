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

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace kuvo::monitor::ui
