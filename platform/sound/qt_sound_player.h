// SoundPlayer on Qt Multimedia. The file is looked up beside the program, then in the working
// directory; a missing file or a machine without audio plays nothing and reports nothing.
#pragma once

#include <QObject>
#include <QSoundEffect>
#include <map>
#include <memory>

#include "platform/sound/sound_player.h"

namespace kuvo::platform {

class QtSoundPlayer : public SoundPlayer {
 public:
  void Play(const std::string& name) override;

 private:
  std::map<std::string, std::unique_ptr<QSoundEffect>> effects_;
};

}  // namespace kuvo::platform
