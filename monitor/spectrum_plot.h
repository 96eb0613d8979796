// The picture of the live spectrum as drawing commands, so that the window only paints: a log
// period axis, a dB axis, Peterson's models (in acceleration only), one coloured curve per
// channel and a key. Also the window's line of text about what is shown.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "acquisition/run_model.h"
#include "monitor/canvas.h"
#include "monitor/spectrum_model.h"

namespace kuvo::monitor {

namespace colours {
// The channels' curves, told apart by colour; the noise models in grey, the high one dark and
// solid, the low one light and dashed.
constexpr Rgb kSpectrumChannel[stream::kMaxChannels] = {{0, 70, 220}, {210, 30, 30}, {0, 150, 50}};
constexpr Rgb kHighNoiseModel{80, 80, 80};
constexpr Rgb kLowNoiseModel{150, 150, 150};
constexpr Rgb kSpectrumGrid{225, 225, 225};
}  // namespace colours

struct PictureLine {
  std::vector<Point> Points;  // connected
  Rgb Colour;
  int Width = 1;
  bool Dashed = false;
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

// The picture at a size, for text of lineHeight pixels whose widths textWidth measures (none:
// about half a line's height a character).
using TextWidth = std::function<int(const std::string&)>;
SpectrumPicture DrawSpectrum(const SpectrumCurves& curves, int width, int height, int lineHeight,
                             const TextWidth& textWidth = {});

// Whether the data still comes: empty while the run streams (or before any data came); else
// why it stopped (STOP, the port lost, a new run that waits for the recorder). status is the
// main window's status text.
std::string SpectrumDataNote(acquisition::RunState run, const std::string& status, bool anySamples);

// What the window says under the picture: whether the data stopped, the span, the windows, the
// unit and the sensor; note: what became of the sensor given, if anything went wrong.
std::string SpectrumStatus(const SpectrumCurves& curves, const std::string& sensor,
                           const std::string& note, const std::string& dataNote = {});

}  // namespace kuvo::monitor
