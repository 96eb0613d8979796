// The program start of a live viewer: its window, given the command line's port argument.
#pragma once

#include <QApplication>

namespace kuvo::monitor::ui {

template <typename Form>
int RunViewer(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  Form form(args);
  form.show();
  return app.exec();
}

}  // namespace kuvo::monitor::ui
