// QuorMonitor: the live monitor of a KUVO recorder's serial stream.
#include <QApplication>

#include "monitor/ui/QuorMonitor1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  kuvo::monitor::ui::TQuorMonitorForm form(args);
  form.show();
  return app.exec();
}
