// Sound effects are loaded once per name and restarted on every play.
#include "platform/sound/qt_sound_player.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QUrl>

#include "common/install_layout.h"

namespace kuvo::platform {

void QtSoundPlayer::Play(const std::string& name) {
  // Returning before the map is touched leaves a name unloaded while there is no output, so a
  // later call can still load it.
  if (QMediaDevices::audioOutputs().isEmpty()) return;
  // A name whose file is not found keeps a null entry, so the next call searches the three
  // directories again.
  auto& effect = effects_[name];
  if (!effect) {
    QString fileName = QString::fromStdString(name);
    QString path = QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
    if (!QFileInfo::exists(path)) path = QDir::current().filePath(fileName);
    if (!QFileInfo::exists(path)) {
      path = QDir(QString::fromStdString(InstalledDataDir().string())).filePath(fileName);
    }
    if (!QFileInfo::exists(path)) return;
    effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl::fromLocalFile(path));
  }
  // Stopping first makes a repeated sound begin again from its start.
  effect->stop();
  effect->play();
}

}  // namespace kuvo::platform
