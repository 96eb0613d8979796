// The spectrum's axes, curves and key in pixels.
#include "monitor/spectrum_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quality/noise_models.h"

namespace kuvo::monitor {

namespace {

using Align = PictureText::Align;
// Turns computed spectrum curves into lines and texts at pixel positions, and words the status
// line that goes with them. DrawSpectrum first fixes the period and dB ranges, builds a Frame from
// them, and places grid, models and curves through that Frame's X and Y. Lines are painted in the
// order they are added, so the grid comes first and the curves lie over the models.
// SpectrumDataNote explains why data stopped, and its result is passed to SpectrumStatus, which
// changes its wording when that note is not empty. Nothing here keeps state between calls.
constexpr Rgb kAxisGrid{200, 200, 200};
// Without samples yet: an axis to 20 s, the longest period a spectrum shows.
constexpr double kLongestShown = 20.48;

// %g keeps six significant digits and drops trailing zeros, so a period of 0.1 * 3, not exact in
// binary, still reads "0.3".
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Rounds before choosing the form, so 59.6 s becomes "1 min 0 s" and never "60 s".
std::string Duration(double seconds) {
  const long s = std::lround(seconds);
  return s < 60 ? std::to_string(s) + " s"
                : std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

// Maps periods and dB values to pixels. It needs X1 > X0 and Y1 > Y0, since both differences are
// divisors, and positive periods for the logarithm. Nothing is clipped to the edges.
struct Frame {
  int Left, Top, Right, Bottom;  // the plot's edges in pixels
  double X0, X1, Y0, Y1;         // log10 of the periods at the edges; dB at the bottom and top
  int X(double period) const {
    return Left +
           static_cast<int>(std::lround((std::log10(period) - X0) / (X1 - X0) * (Right - Left)));
  }
  // Pixel rows grow downwards, so the value is subtracted from Bottom. With Top 32, Bottom 352 and
  // a range of -200 to -50, -125 dB lies at 352 - 160 = 192.
  int Y(double db) const {
    return Bottom - static_cast<int>(std::lround((db - Y0) / (Y1 - Y0) * (Bottom - Top)));
  }
};

// The dB range: the models' (as the field's plots have it) or, in counts, the data's with a
// margin, in whole steps of 10 dB, widened to every value shown.
std::pair<double, double> DbRange(const SpectrumCurves& curves) {
  // An empty range to start with: lo stays above hi unless a finite value is found, which the
  // check for counts below relies on.
  double lo = INFINITY, hi = -INFINITY;
  for (const std::vector<double>& channel : curves.Db) {
    for (double v : channel) {
      if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
  }
  // Without finite values the infinities lose to the fixed limits, leaving -200 to -50. A value of
  // -43 raises the top to -40.
  if (curves.Acceleration) {
    return {std::min(-200.0, std::floor(lo / 10) * 10), std::max(-50.0, std::ceil(hi / 10) * 10)};
  }
  if (!(lo <= hi)) return {-50, 150};
  // Values from 23 to 37 first give 10 to 50. That is less than 60 dB, so the bottom is lowered
  // and the range becomes -10 to 50.
  lo = std::floor(lo / 10) * 10 - 10;
  hi = std::ceil(hi / 10) * 10 + 10;
  if (hi - lo < 60) lo = hi - 60;
  return {lo, hi};
}

}  // namespace

// Margins are multiples of the line height, so the labels and the key keep their room when the
// font grows. The std::max bounds leave the frame at least one line height wide and high in a very
// small window.
SpectrumPicture DrawSpectrum(const SpectrumCurves& curves, int width, int height, int lineHeight,
                             const TextWidth& textWidth) {
  SpectrumPicture p{width, height, {}, {}};
  const int lh = std::max(lineHeight, 8);
  // Without a measuring function the width is half a line height for each byte.
  const auto measure = [&](const std::string& text) {
    return textWidth ? textWidth(text) : static_cast<int>(text.size()) * lh / 2;
  };
  double shortest = 0.01, longest = kLongestShown;
  if (!curves.Periods.empty()) {
    shortest = curves.Periods.front();
    longest = curves.Periods.back();
  } else if (curves.Rate > 0) {
    // The period of half the sampling rate, the shortest that samples can show: 0.02 s at 100 sps.
    shortest = 2.0 / curves.Rate;
  }
  longest = std::max(longest, shortest * 10);  // never an axis of no width
  const auto [dbLow, dbHigh] = DbRange(curves);
  const Frame f{5 * lh,
                2 * lh,
                std::max(width - 6 * lh, 6 * lh),
                std::max(height - 3 * lh, 3 * lh),
                std::log10(shortest),
                std::log10(longest),
                dbLow,
                dbHigh};

  // Grid: every 10 dB, labelled as often as there is room; periods 1 to 9 per decade, the
  // decades labelled (and 2 and 5 too when the axis spans few decades).
  const double pixelsPer10 = (f.Bottom - f.Top) / ((dbHigh - dbLow) / 10);
  // With 320 pixels for 150 dB and lines of 16 pixels, 10 dB take 21.3 pixels. That is under 24
  // but over 12, so every 20 dB gets a label.
  const int labelEvery = pixelsPer10 >= 1.5 * lh ? 10 : pixelsPer10 >= 0.75 * lh ? 20 : 50;
  for (double d = dbLow; d <= dbHigh + 1e-9; d += 10) {
    const int y = f.Y(d);
    p.Lines.push_back({{{f.Left, y}, {f.Right, y}}, colours::kSpectrumGrid});
    // Labels fall on multiples of labelEvery, not on steps counted from dbLow: a range starting at
    // 10 with steps of 20 is labelled at 20, 40 and so on.
    if (std::fmod(std::abs(d), labelEvery) < 1e-9) {
      p.Texts.push_back({f.Left - lh / 2, y, Number(d), Align::kRight});
    }
  }
  const bool fewDecades = f.X1 - f.X0 < 2.5;
  // Starts at the decade at or below the left edge, so an axis from 0.02 s begins with 0.01, and
  // the check inside drops what lies outside.
  for (double decade = std::pow(10, std::floor(f.X0)); decade <= longest; decade *= 10) {
    for (int m = 1; m <= 9; ++m) {
      const double period = decade * m;
      // The 0.1 % of tolerance keeps a grid line that belongs on an edge when rounding puts it
      // just outside.
      if (period < shortest * 0.999 || period > longest * 1.001) continue;
      const int x = f.X(period);
      p.Lines.push_back({{{x, f.Top}, {x, f.Bottom}}, m == 1 ? kAxisGrid : colours::kSpectrumGrid});
      if (m == 1 || (fewDecades && (m == 2 || m == 5))) {
        p.Texts.push_back({x, f.Bottom + lh, Number(period), Align::kCentre});
      }
    }
  }

  // The models, then the channels over them.
  if (curves.Acceleration) {
    struct Model {
      std::optional<double> (*Db)(double);
      Rgb Colour;
      bool Dashed;
    };
    for (const Model& m : {Model{quality::Nhnm, colours::kHighNoiseModel, false},
                           Model{quality::Nlnm, colours::kLowNoiseModel, true}}) {
      auto model = m.Db;
      PictureLine line{{}, m.Colour, 2, m.Dashed};
      for (int i = 0; i <= 200; ++i) {
        // Even steps in the logarithm of the period, so the 201 points are evenly spread across
        // the axis.
        const double period = std::pow(10, f.X0 + (f.X1 - f.X0) * i / 200);
        // A model has no value outside the periods it is defined for; those points are left out.
        if (const std::optional<double> db = model(period))
          line.Points.push_back({f.X(period), f.Y(*db)});
      }
      if (line.Points.size() > 1) p.Lines.push_back(std::move(line));
    }
  }
  // Stops at the last colour, so more channels than colours cannot read past the array. The key
  // below uses the same bound and stays in step with the curves.
  for (size_t c = 0; c < curves.Db.size() && c < std::size(colours::kSpectrumChannel); ++c) {
    PictureLine line{{}, colours::kSpectrumChannel[c], 2};
    // Ends the current piece of the curve. A single point between two gaps makes no line and is
    // dropped.
    auto flush = [&] {
      if (line.Points.size() > 1) p.Lines.push_back(line);
      line.Points.clear();
    };
    for (size_t i = 0; i < curves.Periods.size(); ++i) {
      const double db = curves.Db[c][i];
      if (std::isfinite(db)) {
        line.Points.push_back({f.X(curves.Periods[i]), f.Y(db)});
      } else {
        flush();  // a curve is broken where a period has no value
      }
    }
    flush();
  }

  // Frame, axis names, and the key at the right.
  p.Lines.push_back({{{f.Left, f.Top},
                      {f.Right, f.Top},
                      {f.Right, f.Bottom},
                      {f.Left, f.Bottom},
                      {f.Left, f.Top}},
                     colours::kBlack});
  p.Texts.push_back(
      {f.Left, lh,
       curves.Acceleration ? "dB rel. 1 (m/s\xC2\xB2)\xC2\xB2/Hz" : "dB rel. 1 count\xC2\xB2/Hz"});
  p.Texts.push_back(
      {(f.Left + f.Right) / 2, f.Bottom + 2 * lh + lh / 2, "Period (s)", Align::kCentre});
  int keyY = f.Top + lh / 2;
  // Adds one key entry and moves keyY down by one and a half lines, so the order of the calls is
  // the order in the key.
  auto key = [&](std::string name, Rgb colour, bool dashed = false) {
    const int x = f.Right + lh / 2;
    p.Lines.push_back({{{x, keyY}, {x + 3 * lh / 2, keyY}}, colour, 2, dashed});
    p.Texts.push_back({x + 2 * lh, keyY, std::move(name)});
    keyY += lh + lh / 2;
  };
  for (size_t c = 0; c < curves.Db.size() && c < std::size(colours::kSpectrumChannel); ++c) {
    key("Ch " + std::to_string(c + 1), colours::kSpectrumChannel[c]);
  }
  if (curves.Acceleration) {
    key("NHNM", colours::kHighNoiseModel);
    key("NLNM", colours::kLowNoiseModel, true);
  }
  if (curves.Periods.empty()) {
    // In the frame, clear of the axes' labels: on two lines where one is too wide for it.
    std::vector<std::string> lines =
        curves.Rate > 0
            ? std::vector<std::string>{"Collecting samples: " + Duration(curves.Seconds),
                                       "of the " +
                                           Number(std::round(curves.WindowSeconds * 100) / 100) +
                                           " s a first window needs"}
            : std::vector<std::string>{"No samples yet:", "the spectrum begins with the data"};
    if (measure(lines[0] + " " + lines[1]) <= f.Right - f.Left - lh) {
      lines = {lines[0] + " " + lines[1]};
    }
    // Centres the block: two lines begin half a line height above the middle, a single one sits on
    // it.
    int y = (f.Top + f.Bottom) / 2 - static_cast<int>(lines.size() - 1) * lh / 2;
    for (std::string& line : lines) {
      p.Texts.push_back({(f.Left + f.Right) / 2, y, std::move(line), Align::kCentre});
      y += lh;
    }
  }
  return p;
}

std::string SpectrumDataNote(acquisition::RunState run, const std::string& status,
                             bool anySamples) {
  using acquisition::RunState;
  if (run == RunState::kStreaming || !anySamples) return {};
  std::string why(status);
  // Trims blanks at both ends. For a status of blanks only, this erases everything, and npos + 1
  // in the next step wraps to 0, which is valid on an empty string.
  why.erase(0, why.find_first_not_of(' '));
  why.erase(why.find_last_not_of(' ') + 1);
  switch (run) {
    case RunState::kReconnecting:
      return "Data stopped: " + why + ".";
    case RunState::kWaiting:
    case RunState::kStarting:
    case RunState::kOpenFailed:
      return "Data stopped: a new run waits for the recorder.";
    default:
      return "Data stopped: the run ended (STOP).";
  }
}

std::string SpectrumStatus(const SpectrumCurves& curves, const std::string& sensor,
                           const std::string& note, const std::string& dataNote) {
  std::string text;
  if (!dataNote.empty()) text = dataNote + " ";
  if (!curves.Periods.empty()) {
    const std::string windows =
        std::to_string(curves.Windows) + (curves.Windows == 1 ? " window of " : " windows of ");
    // Reads, for example, "Last 5 min 0 s at 100 sps: 55 windows of 20.48 s." After a data note it
    // becomes "The last 5 min 0 s before it at 100 sps: ...".
    text += (dataNote.empty() ? "Last " : "The last ") + Duration(curves.Seconds) +
            (dataNote.empty() ? "" : " before it") + " at " + std::to_string(curves.Rate) +
            " sps: " + windows + Number(std::round(curves.WindowSeconds * 100) / 100) + " s. ";
  }
  // What became of the sensor, said once and plainly.
  constexpr std::string_view kRefused = "--sensor: ";
  std::string said = note;
  if (!said.empty() && said.back() != '.') said += '.';
  if (curves.Acceleration) {
    text += "Acceleration through " + sensor + ".";
    // The unit follows from the curves, not from the note, so a note can accompany a spectrum in
    // acceleration.
    if (!said.empty()) text += " " + said;
  } else if (said.rfind(kRefused, 0) == 0) {
    // The prefix is cut off because the sentence names the option itself.
    text += "Counts: the sensor given with --sensor is not used: " + said.substr(kRefused.size());
  } else if (!said.empty()) {
    text += "Counts: " + said;
  } else {
    text += "Counts: no sensor set (--sensor).";
  }
  if (curves.HighPass) text += " High Pass on: the filtered samples.";
  return text;
}

}  // namespace kuvo::monitor
