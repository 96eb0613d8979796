// Playing a short sound file without waiting for it; a new sound cuts the one still playing.
#pragma once

#include <string>

namespace kuvo::platform {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // name is a bare file name such as "quor.wav"; where no audio is available nothing happens.
  virtual void Play(const std::string& name) = 0;
};

class SilentSoundPlayer : public SoundPlayer {
 public:
  void Play(const std::string&) override {}
};

}  // namespace kuvo::platform
