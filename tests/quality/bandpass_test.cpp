// The display band-pass: -3 dB at its corners and 0 dB at its centre, by its coefficients and by
// running it; strong attenuation an octave or two outside; a recording's offset sets off no
// ringing; bands that do not fit are refused.
#include "quality/bandpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kuvo::quality {
namespace {

double Db(std::complex<double> h) {
  return 20 * std::log10(std::abs(h));
}

// The amplitude of the output to a unit sine at `hz` (from its RMS over 200 cycles), once the
// start has died away.
double RunAmplitude(Bandpass f, double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate;
  const int settle = static_cast<int>(rate * 40 / std::min(hz, 1.0)) + 2000;
  const int measure = static_cast<int>(rate * 200 / hz);
  double squares = 0;
  f.Start(0);
  for (int i = 0; i < settle + measure; ++i) {
    const double y = f.Step(std::sin(w * i));
    if (i >= settle) squares += y * y;
  }
  return std::sqrt(2 * squares / measure);
}

TEST(Bandpass, CornersCentreAndStopBands) {
  struct Case {
    double Low, High, Rate;
  } const cases[] = {{1, 10, 100}, {1, 10, 800}, {0.1, 2, 50}, {5, 20, 50}, {2, 3, 200}};
  for (const Case& c : cases) {
    std::string why;
    const std::optional<Bandpass> f = Bandpass::Design({c.Low, c.High}, c.Rate, why);
    ASSERT_TRUE(f) << why;
    const std::string name =
        std::to_string(c.Low) + "-" + std::to_string(c.High) + " Hz at " + std::to_string(c.Rate);
    EXPECT_NEAR(Db(f->At(c.Low)), -3.01, 0.02) << name;
    EXPECT_NEAR(Db(f->At(c.High)), -3.01, 0.02) << name;
    // The digital centre: where the pre-warped analog centre lands.
    const double w1 = std::tan(std::numbers::pi * c.Low / c.Rate);
    const double w2 = std::tan(std::numbers::pi * c.High / c.Rate);
    const double centre = std::atan(std::sqrt(w1 * w2)) / std::numbers::pi * c.Rate;
    EXPECT_NEAR(Db(f->At(centre)), 0, 0.01) << name;
    // Flat (within half a dB) over the middle of a wide band.
    if (c.High / c.Low >= 10) {
      for (double hz = 2 * c.Low; hz <= c.High / 2; hz *= 1.25) {
        EXPECT_NEAR(Db(f->At(hz)), 0, 0.5) << name << " at " << hz;
      }
    }
    // 24 dB an octave: two octaves out, well below -40 dB.
    EXPECT_LT(Db(f->At(c.Low / 4)), -40) << name;
    if (c.High * 4 < c.Rate / 2) {
      EXPECT_LT(Db(f->At(c.High * 4)), -40) << name;
    }
    EXPECT_LT(Db(f->At(0.001 * c.Low)), -100) << name;

    // Running it gives what its response says.
    EXPECT_NEAR(RunAmplitude(*f, centre, c.Rate), 1, 0.01) << name;
    EXPECT_NEAR(RunAmplitude(*f, c.Low, c.Rate), std::sqrt(0.5), 0.01) << name;
    EXPECT_NEAR(RunAmplitude(*f, c.High, c.Rate), std::sqrt(0.5), 0.01) << name;
  }
}

TEST(Bandpass, AnOffsetAtTheStartSetsOffNoRinging) {
  std::string why;
  Bandpass f = Bandpass::Design({1, 10}, 100, why).value();
  EXPECT_EQ(f.Start(250000), 0);
  double largest = 0;
  for (int i = 0; i < 1000; ++i) largest = std::max(largest, std::abs(f.Step(250000)));
  EXPECT_LT(largest, 1e-6);
  // A step of the offset later does ring (what a gap without a new start would look like).
  largest = 0;
  for (int i = 0; i < 1000; ++i) largest = std::max(largest, std::abs(f.Step(260000)));
  EXPECT_GT(largest, 1000);
}

TEST(Bandpass, BandsThatDoNotFitAreRefused) {
  struct Case {
    const char* Text;
    const char* Says;
  } const bad[] = {
      {"10-1", "below the upper one"}, {"0-5", "above 0 Hz"},        {"5-5", "below the upper one"},
      {"-1-5", "above 0 Hz"},          {"1-", "two frequencies"},    {"a-b", "two frequencies"},
      {"5", "two frequencies"},        {"1-10x", "two frequencies"}, {"", "two frequencies"},
  };
  for (const Case& c : bad) {
    std::string why;
    EXPECT_FALSE(ParseBand(c.Text, why)) << c.Text;
    EXPECT_NE(why.find(c.Says), std::string::npos) << c.Text << ": " << why;
  }
  std::string why;
  const std::optional<Band> band = ParseBand("0.5-12.5", why);
  ASSERT_TRUE(band);
  EXPECT_EQ(band->Low, 0.5);
  EXPECT_EQ(band->High, 12.5);
  EXPECT_EQ(BandText(*band), "0.5-12.5 Hz");

  // At or above the Nyquist frequency.
  for (double high : {50.0, 60.0}) {
    EXPECT_FALSE(Bandpass::Design({1, high}, 100, why)) << high;
    EXPECT_NE(why.find("Nyquist frequency of 100 sps (50 Hz)"), std::string::npos) << why;
  }
  EXPECT_TRUE(Bandpass::Design({1, 49.5}, 100, why));
}

}  // namespace
}  // namespace kuvo::quality
