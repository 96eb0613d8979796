// The screen, the frame and the room of a window's texts.
#include "common/ui/screen_place.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>

namespace kuvo::ui {

namespace {
// Of the room left of a group box's title, what the frame's corner takes.
constexpr int kGroupTitleIndent = 4;
}  // namespace

ScreenRect AvailableArea(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return {};
  const QRect r = screen->availableGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

FrameMargins Frame(const QWidget* window) {
  if (!window->isVisible()) return {};
  const QRect outer = window->frameGeometry();
  const QRect inner = window->geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

QSize NeededSize(QWidget* control, const std::map<QWidget*, QString>& widest) {
  if (auto* label = qobject_cast<QLabel*>(control)) {
    const auto sample = widest.find(control);
    if (sample == widest.end()) return label->text().isEmpty() ? QSize() : label->sizeHint();
    const QString shown = label->text();
    label->setText(sample->second);
    const QSize need = label->sizeHint();
    label->setText(shown);
    return need;
  }
  // Its caption's width beside the indicator, and the caption's height: the indicator's own
  // height is the style's and stays as designed.
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    return {button->sizeHint().width(), button->fontMetrics().height()};
  }
  if (auto* group = qobject_cast<QGroupBox*>(control)) {
    // The title where the style puts it, and the frame's corner as far from its end as from
    // its start.
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.rect = QRect(0, 0, 10000, group->height());
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    return {title.right() + 1 + std::max(0, title.left() - kGroupTitleIndent),
            group->fontMetrics().height()};
  }
  return {};
}

KeepOnScreen::KeepOnScreen(QWidget* window) : QObject(window), window_(window) {
  window->installEventFilter(this);
}

void KeepOnScreen::Place(ScreenRect wanted) {
  const FrameMargins frame = Frame(window_);
  framed_ = frame.Top || frame.Left || frame.Right || frame.Bottom;
  const ScreenRect fit = FitOnScreen(wanted, AvailableArea(window_), frame, window_->minimumWidth(),
                                     window_->minimumHeight());
  window_->setGeometry(fit.Left, fit.Top, fit.Width, fit.Height);
}

void KeepOnScreen::Fit() {
  const QRect g = window_->geometry();
  Place({g.x(), g.y(), g.width(), g.height()});
}

bool KeepOnScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && !framed_ &&
      (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
    const FrameMargins frame = Frame(window_);
    if (frame.Top || frame.Left || frame.Right || frame.Bottom) Fit();
  }
  return QObject::eventFilter(watched, event);
}

double LayoutScale(const std::vector<DesignedPlace>& places,
                   const std::map<QWidget*, QString>& widest) {
  double scale = 1;
  for (const DesignedPlace& p : places) {
    const QSize need = NeededSize(p.Control, widest);
    if (p.Width > 0) scale = std::max(scale, double(need.width()) / p.Width);
    if (p.Height > 0) scale = std::max(scale, double(need.height()) / p.Height);
  }
  return scale;
}

}  // namespace kuvo::ui
