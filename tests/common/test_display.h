// The display the window tests run on: the one the environment names (QT_QPA_PLATFORM=xcb with
// DISPLAY for an X server, with or without a window manager), else the offscreen platform, so
// that the tests need no display at all.
#pragma once

#include <QtGlobal>

namespace kuvo::testing {

inline void ChooseTestDisplay() {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace kuvo::testing
