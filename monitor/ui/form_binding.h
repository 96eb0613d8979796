// Binds a model's form state to the window's widgets by control name: renders what changed,
// and shows a control's hint in the status bar while the mouse is over it.
#pragma once

#include <QObject>
#include <QStatusBar>
#include <QWidget>
#include <map>
#include <string>

#include "monitor/form_state.h"

namespace kuvo::monitor::ui {

class FormBinding : public QObject {
 public:
  FormBinding(const FormState& form, QStatusBar* statusBar, std::string statusName);

  // Registers a widget for the control of that name (the widget's object name becomes it).
  template <typename W>
  W* Bind(std::string_view name, W* widget) {
    widget->setObjectName(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    widgets_[std::string(name)] = widget;
    widget->installEventFilter(this);
    return widget;
  }
  QWidget* Widget(std::string_view name) const;

  // Applies every change of the form since the last call.
  void Render();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply(QWidget* widget, const Control& control);
  void ShowStatus();

  const FormState& form_;
  QStatusBar* statusBar_;
  std::string statusName_;
  std::map<std::string, QWidget*, std::less<>> widgets_;
  uint64_t rendered_ = 0;
  QWidget* hovered_ = nullptr;
};

// The text of a control as Qt wants it (the form's texts are UTF-8).
inline QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace kuvo::monitor::ui
