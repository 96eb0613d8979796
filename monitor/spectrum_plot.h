// The picture of the live spectrum as drawing commands, so that the window only paints: a log
// period axis, a dB axis, Peterson's models (in acceleration only), one coloured curve per
// channel and a key. Also the window's line of text about what is shown.
#pragma once

#include <string>
#include <vector>

#include "monitor/canvas.h"
#include "monitor/spectrum_model.h"

namespace kuvo::monitor {

namespace colours {
// The channels' curves, told apart by colour; the noise models in grey.
constexpr Rgb kSpectrumChannel[stream::kMaxChannels] = {{0, 70, 220}, {210, 30, 30}, {0, 150, 50}};
constexpr Rgb kNoiseModel{140, 140, 140};
constexpr Rgb kSpectrumGrid{225, 225, 225};
}  // namespace colours

struct PictureLine {
  std::vector<Point> Points;  // connected
  Rgb Colour;
  int Width = 1;
};

struct PictureText {
  enum class Align { kLeft, kCentre, kRight };
  int X = 0, Y = 0;  // Y is the text's vertical middle
  std::string Text;
  Align Horizontal = Align::kLeft;
  Rgb Colour = colours::kBlack;
};

struct SpectrumPicture {
  int Width = 0, Height = 0;
  std::vector<PictureLine> Lines;  // in drawing order
  std::vector<PictureText> Texts;
};

// The picture at a size, for text of lineHeight pixels.
SpectrumPicture DrawSpectrum(const SpectrumCurves& curves, int width, int height, int lineHeight);

// What the window says under the picture: the span, the windows, the unit and the sensor.
std::string SpectrumStatus(const SpectrumCurves& curves, const std::string& sensor,
                           const std::string& note);

}  // namespace kuvo::monitor
