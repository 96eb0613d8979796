// QuorCopy_F: copies a recorder's card to one or two targets and formats it, keeping its config.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "common/ui/about_box.h"
#include "copier/archive_summarizer.h"
#include "copier/copier_model.h"
#include "copier/ui/QuorCopy_S1.h"
#include "copier/ui/qt_copier_host.h"
#include "platform/drives/device_notifier.h"
#include "platform/drives/linux_drive_source.h"
#include "platform/files/posix_file_ops.h"
#include "platform/format/helper_path.h"
#include "platform/format/process_runner.h"
#include "platform/sound/qt_sound_player.h"
#include "quality/sensor_setting.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  using namespace kuvo;
  // --sensor (kept for the next start) puts the report's noise in acceleration; the window shows
  // nothing of it. Qt has taken its own options out of argv.
  std::vector<std::string> args(argv + 1, argv + argc);
  const quality::SensorChoice sensor =
      quality::TakeSensorArgument(args, quality::UserSettingsFile("QuorCopy_F"));
  if (!sensor.Note.empty()) std::cerr << "QuorCopy_F: " << sensor.Note << "\n";
  platform::LinuxDriveSource drives;
  platform::PosixFileOps files;
  platform::PosixProcessRunner processes;
  platform::QtSoundPlayer sound;
  copier::QtCopierHost host;
  copier::ArchiveSummarizer recordings(sensor.Sensor);
  copier::QuorCopyModel model(
      {drives, files, processes, sound, host, platform::FormatHelperPath(), &recordings});
  platform::DeviceNotifier notifier(drives);
  copier::TQuorCopyForm_S form(model, &notifier);
  ui::AddAbout(form);
  host.SetWindow(&form, [&form]() { form.Render(); });
  model.FormCreate();
  form.show();
  int status = app.exec();
  return host.Ended() ? host.ExitStatus() : status;
}
