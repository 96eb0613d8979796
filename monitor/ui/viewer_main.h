// The program start of a live viewer: its window, given the command line's port argument.
#pragma once

#include <QApplication>

#include "common/ui/about_box.h"

namespace kuvo::monitor::ui {

template <typename Form>
int RunViewer(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  Form form(args);
  kuvo::ui::AddAbout(form);
  form.show();
  return app.exec();
}

}  // namespace kuvo::monitor::ui
