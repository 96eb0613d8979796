// What a window needs to know of the screen it opens on and of its font: the screen's free
// area, the window manager's frame around it, and the room a control's text needs.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <map>

#include "common/window_fit.h"

namespace kuvo::ui {

// The free area (without panels and docks) of the screen the window is on, in the window
// system's units; empty when no screen is known.
ScreenRect AvailableArea(const QWidget* window);
// The frame the window manager draws around the window: none before it is shown, or without a
// window manager.
FrameMargins Frame(const QWidget* window);
// The room a control needs to show its text whole: a label with its widest text (widest, where
// it names one for it), a check box or radio button with its caption, a group box with its
// title; nothing for other controls.
QSize NeededSize(QWidget* control, const std::map<QWidget*, QString>& widest = {});

// 1 where every control of places fits as designed; else the factor by which the places must
// grow so that none is cut. Each place: the control and its designed width and height.
struct DesignedPlace {
  QWidget* Control;
  int Width, Height;
};
double LayoutScale(const std::vector<DesignedPlace>& places,
                   const std::map<QWidget*, QString>& widest = {});

// Places a window within the free area of its screen, its frame included, and keeps it there
// once: a window manager draws its frame only after the window is shown, so the place is
// checked again when the frame is first known.
class KeepOnScreen : public QObject {
 public:
  // Attached to window (which owns it).
  explicit KeepOnScreen(QWidget* window);
  // Sets the window's content place, moved and sized to lie on the screen.
  void Place(ScreenRect wanted);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fit();
  QWidget* window_;
  bool framed_ = false;  // the frame was known when the place was last checked
};

}  // namespace kuvo::ui
