// Quor_SetUp: edits a recorder set-up and writes the recorder's config.txt.
#include <QApplication>
#include <filesystem>

#include "setup/ui/QuorSetUp3.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::filesystem::path programDir = QCoreApplication::applicationDirPath().toStdString();
  kuvo::setup::ui::TQuorSetUpForm3 form(std::filesystem::current_path(), programDir);
  form.show();
  return app.exec();
}
