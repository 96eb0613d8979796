// A live viewer's boot window: the recorder's boot messages and received header fields, in a
// memo that keeps the most recent lines of all runs. It has no border icons; the main window shows
// it on request.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include "common/ui/screen_place.h"
#include "monitor/viewer_model.h"

namespace kuvo::monitor::ui {

class BootWindow : public QWidget {
 public:
  BootWindow();
  // Shows what the model's boot form holds now.
  void Render(const BootForm& boot);
  void Place(int left, int top, int width, int height, int memoHeight);

  QPlainTextEdit* BootMemo;

 private:
  size_t linesShown_ = 0;
  int showRequests_ = 0;
  kuvo::ui::KeepOnScreen* onScreen_;
  bool atEnd_ = true;  // the newest lines are in view
};

}  // namespace kuvo::monitor::ui
