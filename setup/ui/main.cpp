// Quor_SetUp: edits a recorder set-up and writes the recorder's config.txt.
#include <QApplication>
#include <filesystem>

#include "common/install_layout.h"
#include "common/ui/about_box.h"
#include "setup/texts.h"
#include "setup/ui/QuorSetUp3.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kuvo::setup::ui::TQuorSetUpForm3 form(std::filesystem::current_path(),
                                        kuvo::ShippedFileDir(kuvo::setup::texts::kTemplateFile));
  kuvo::ui::AddAbout(form);
  form.show();
  return app.exec();
}
