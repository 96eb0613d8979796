// Rendering form state onto Qt widgets.
#include "monitor/ui/form_binding.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kuvo::monitor::ui {
namespace {

// Carries changes of the form state over to the widgets registered by name. Render asks the form
// for controls changed since rendered_; Apply writes each one to its widget according to the
// widget's type, with SetBackground for the colour, while the status control goes to the status
// bar through ShowStatus. The event filter lends the status bar to a control's hint: hovered_
// marks that loan, and Render leaves the bar alone until it ends.
void SetBackground(QWidget* widget, const std::optional<Rgb>& colour) {
  QPalette palette = widget->palette();
  const QColor face = widget->style()->standardPalette().color(QPalette::Button);
  const QColor c = colour ? QColor(colour->R, colour->G, colour->B) : face;
  if (palette.color(QPalette::Window) == c && widget->autoFillBackground() == colour.has_value()) return;
  palette.setColor(QPalette::Window, c);
  palette.setColor(QPalette::Button, c);
  // A disabled caption on a colour stays readable: a dark shade of the colour, where the light
  // grey meant for the button face would all but vanish on lime or yellow.
  const QPalette plain = QApplication::palette(widget);
  // darker(500) divides the brightness by five, so a background of (0, 255, 0) gives a disabled
  // caption of about (0, 51, 0). Without a colour the application's own disabled shade is put
  // back, or the dark one would stay.
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    palette.setColor(QPalette::Disabled, role, colour ? c.darker(500) : plain.color(QPalette::Disabled, role));
  }
  widget->setPalette(palette);
  widget->setAutoFillBackground(colour.has_value() || qobject_cast<QLabel*>(widget) != nullptr);
}

}  // namespace

FormBinding::FormBinding(const FormState& form, QStatusBar* statusBar, std::string statusName)
    : form_(form), statusBar_(statusBar), statusName_(std::move(statusName)) {}

QWidget* FormBinding::Widget(std::string_view name) const {
  auto it = widgets_.find(name);
  return it == widgets_.end() ? nullptr : it->second;
}

void FormBinding::Render() {
  form_.ForEachChangedSince(rendered_, [this](const std::string& name, const Control& control) {
    // The status has no widget to apply; it is handled after the loop, where hovering can hold it
    // back.
    if (name == statusName_) return;
    if (QWidget* widget = Widget(name)) Apply(widget, control);
  });
  // A status that changes under a hint is not lost, although rendered_ moves past it: ShowStatus
  // reads the form afresh when the mouse leaves.
  if (form_.Has(statusName_) && form_.Get(statusName_).Revision > rendered_ && !hovered_) ShowStatus();
  // Moved on last, because the status test above still compares with the old revision.
  rendered_ = form_.Revision();
}

void FormBinding::Apply(QWidget* widget, const Control& control) {
  const QString caption = Text(control.Caption);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // Without the block, setChecked would emit toggled and a change made by the model would look
    // like one made by the user.
    QSignalBlocker block(button);
    button->setText(caption);
    button->setChecked(control.Checked);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(caption);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QSignalBlocker block(combo);
    QStringList items;
    for (const std::string& item : control.Items) items << Text(item);
    QStringList current;
    for (int i = 0; i < combo->count(); ++i) current << combo->itemText(i);
    // Refilling clears the selection, so the list is rebuilt only when its items differ.
    if (items != current) {
      combo->clear();
      combo->addItems(items);
    }
    // Follows the refill, since a combo box that is not editable can only select a text it already
    // lists.
    combo->setCurrentText(caption);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(caption);
  }
  widget->setEnabled(control.Enabled);
  widget->setVisible(control.Visible);
  // Also called without a colour while the widget still fills its background, which takes an
  // earlier colour off again.
  if (control.Colour || widget->autoFillBackground()) SetBackground(widget, control.Colour);
}

void FormBinding::ShowStatus() {
  const Control& status = form_.Get(statusName_);
  statusBar_->showMessage(Text(status.Caption));
  const QColor c = status.Colour ? QColor(status.Colour->R, status.Colour->G, status.Colour->B)
                                 : statusBar_->style()->standardPalette().color(QPalette::Button);
  statusBar_->setStyleSheet(QString("QStatusBar { background: %1; color: black; }").arg(c.name()));
}

bool FormBinding::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Enter && event->type() != QEvent::Leave) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  const std::string name = watched->objectName().toStdString();
  if (!widget || !form_.Has(name) || form_.Get(name).Hint.empty()) return false;
  if (event->type() == QEvent::Enter) {
    hovered_ = widget;
    statusBar_->showMessage(Text(form_.Get(name).Hint));
  } else if (hovered_ == widget) {
    hovered_ = nullptr;
    ShowStatus();  // the run's status comes back when the mouse leaves the control
  }
  return false;
}

}  // namespace kuvo::monitor::ui
