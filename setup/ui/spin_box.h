// A spin box that shows the text its model holds ("+52", "-33") rather than a formatted value,
// and hands out its line edit so the window can see typed text, even an empty one.
#pragma once

#include <QLineEdit>
#include <QSpinBox>

namespace kuvo::setup::ui {

class SpinBox : public QSpinBox {
  Q_OBJECT
 public:
  using QSpinBox::QSpinBox;

  QLineEdit* Editor() const { return lineEdit(); }

  // Shows text (whose number is value) without emitting anything.
  void Show(const QString& text, int value) {
    shown_ = text;
    setValue(value);
    if (lineEdit()->text() != text) lineEdit()->setText(text);
  }

 protected:
  QString textFromValue(int value) const override {
    bool ok = false;
    return shown_.toInt(&ok) == value && ok ? shown_ : QString::number(value);
  }

 private:
  QString shown_;
};

}  // namespace kuvo::setup::ui
