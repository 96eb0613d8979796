// The program start of a live viewer: its window, given the command line's port argument.
#pragma once

#include <QApplication>

#include "common/ui/about_box.h"
#include "monitor/ui/quit_signals.h"

namespace kuvo::monitor::ui {

template <typename Form>
int RunViewer(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  Form form(args);
  kuvo::ui::AddAbout(form);
  // Asked to end (a logout, a service manager, Ctrl+C): the run ends as STOP ends it, then the
  // program, as when the window is closed.
  QuitSignals quit([&form](int) { form.close(); });
  form.show();
  return app.exec();
}

}  // namespace kuvo::monitor::ui
