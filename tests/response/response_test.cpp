// Responses stage by stage where their value is plain: a flat sensor without a pole, poles and
// zeros in Hz and in rad/s alike, a gain moved to the sensitivity's frequency, a boxcar FIR
// filter, a linear polynomial, the ground units, a response list through its points; and what
// cannot be evaluated, refused with its reason.
#include "response/response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "response/spline.h"

namespace kuvo::response {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

Stage Gain(int number, double value, double hz, const char* in, const char* out) {
  Stage s;
  s.Number = number;
  s.InputUnits = in;
  s.OutputUnits = out;
  s.Gain = StageGain{value, hz};
  return s;
}

Response Made(std::vector<Stage> stages, std::optional<Sensitivity> overall = {}) {
  std::string why;
  std::optional<Response> r = Response::Make(std::move(stages), overall, why);
  EXPECT_TRUE(r) << why;
  return r.value_or(*Response::Make({Gain(1, 1, 0, "M/S", "COUNTS")}, {}, why));
}

TEST(Response, AFlatSensorWithoutAPoleInEveryGroundUnit) {
  // 28.8 V per m/s into 16 x 2^24 / 4.096 counts per volt.
  const double counts = 28.8 * 16 * 16'777'216 / 4.096;
  const Response r =
      Made({Gain(1, 28.8, 1, "M/S", "V"), Gain(2, 16 * 16'777'216 / 4.096, 1, "V", "COUNTS")});
  EXPECT_EQ(r.Motion(), GroundUnit::kVelocity);
  EXPECT_NEAR(r.Sensitivity() / counts, 1, 1e-12);
  for (double hz : {0.01, 1.0, 45.0}) {
    const double w = kTwoPi * hz;
    EXPECT_NEAR(std::abs(r.At(hz, GroundUnit::kVelocity)) / counts, 1, 1e-12);
    // Per m/s^2 it falls with frequency, per m it rises.
    EXPECT_NEAR(std::abs(r.At(hz, GroundUnit::kAcceleration)) / (counts / w), 1, 1e-12);
    EXPECT_NEAR(std::abs(r.At(hz, GroundUnit::kDisplacement)) / (counts * w), 1, 1e-12);
  }
  // The overall sensitivity alone is such a sensor too, and a unit in nanometres per second
  // scales to metres.
  const Response nm = Made({Gain(1, 2, 1, "NM/S", "COUNTS")});
  EXPECT_NEAR(std::abs(nm.At(3, GroundUnit::kVelocity)), 2e9, 1e-3);
}

TEST(Response, PolesAndZerosInHertzAndRadiansAndAGainAtAnotherFrequency) {
  // A 1 Hz geophone, damping 0.7: the same sensor written both ways.
  const double h = 0.7, w0 = kTwoPi;
  const Complex p(-h * w0, w0 * std::sqrt(1 - h * h));
  PolesZerosFilter rad;
  rad.Zeros = {0, 0};
  rad.Poles = {p, std::conj(p)};
  rad.A0Hz = 10;
  const Complex s10(0, kTwoPi * 10);
  rad.A0 = 1 / std::abs(s10 * s10 / ((s10 - p) * (s10 - std::conj(p))));
  PolesZerosFilter hertz = rad;
  hertz.Type = PolesZerosFilter::Plane::kLaplaceHertz;
  for (Complex& q : hertz.Poles) q /= kTwoPi;
  auto stage = [](PolesZerosFilter pz, double gainHz) {
    Stage s = Gain(1, 28.8, gainHz, "M/S", "V");
    s.Filter = pz;
    return s;
  };
  // Normalised where the gain is given (10 Hz), and taken there for the sensitivity.
  const Response a = Made({stage(rad, 10)});
  const Response b = Made({stage(hertz, 10)});
  for (double hz : {0.1, 1.0, 10.0, 50.0}) {
    const Complex s(0, kTwoPi * hz);
    const Complex shape = s * s / ((s - p) * (s - std::conj(p)));
    const Complex at10 = Complex(0, kTwoPi * 10) * Complex(0, kTwoPi * 10) /
                         ((Complex(0, kTwoPi * 10) - p) * (Complex(0, kTwoPi * 10) - std::conj(p)));
    const Complex expected = 28.8 * shape / std::abs(at10);
    EXPECT_NEAR(std::abs(a.At(hz, GroundUnit::kVelocity) - expected), 0, 1e-9 * 28.8) << hz;
    EXPECT_NEAR(std::abs(b.At(hz, GroundUnit::kVelocity) - expected), 0, 1e-9 * 28.8) << hz;
  }
  // A sensitivity given at 1 Hz moves the stage's gain there: the response stays, the sum of
  // the gains tells it at 1 Hz.
  Sensitivity at1{28.8 * std::abs(a.At(1, GroundUnit::kVelocity)) / 28.8, 1, "M/S", "V"};
  const Response c = Made({stage(rad, 10)}, at1);
  EXPECT_NEAR(std::abs(c.At(3, GroundUnit::kVelocity)) / std::abs(a.At(3, GroundUnit::kVelocity)),
              1, 1e-12);
  EXPECT_NEAR(c.Sensitivity() / std::abs(a.At(1, GroundUnit::kVelocity)), 1, 1e-12);
  EXPECT_TRUE(c.Notes().empty());
}

TEST(Response, DigitalStagesAPolynomialAndAList) {
  // A boxcar of four taps at 100 sps: |H| = |sin(2 w T) / (4 sin(w T / 2))|, its sum 1.
  Stage fir = Gain(2, 1, 0, "COUNTS", "COUNTS");
  fir.Filter = FirFilter{FirFilter::Symmetry::kNone, {0.25, 0.25, 0.25, 0.25}};
  fir.Decimated = Decimation{100, 1, 0, 0.015, 0.015};
  const Response r = Made({Gain(1, 1000, 0, "M/S", "COUNTS"), fir});
  for (double hz : {1.0, 10.0, 30.0}) {
    const double x = kTwoPi * hz / 100;
    EXPECT_NEAR(std::abs(r.At(hz, GroundUnit::kVelocity)),
                1000 * std::abs(std::sin(2 * x) / (4 * std::sin(x / 2))), 1e-9)
        << hz;
  }
  // Without its sample rate a digital filter cannot be evaluated.
  fir.Decimated.reset();
  std::string why;
  EXPECT_FALSE(Response::Make({Gain(1, 1000, 0, "M/S", "COUNTS"), fir}, {}, why));
  EXPECT_NE(why.find("stage 2: a digital filter needs its sample rate"), std::string::npos) << why;

  // A linear polynomial from volts (x) to m/s^2: its slope's inverse is the gain, its offset
  // told and left out.
  Stage poly;
  poly.Number = 1;
  poly.InputUnits = "M/S**2";
  poly.OutputUnits = "COUNTS";
  poly.Filter = PolynomialFilter{{0.5, 0.002}, 0, 50};
  const Response p = Made({poly});
  EXPECT_NEAR(std::abs(p.At(5, GroundUnit::kAcceleration)), 500, 1e-9);
  ASSERT_EQ(p.Notes().size(), 1u);
  EXPECT_NE(p.Notes()[0].find("offset 0.5"), std::string::npos);

  // A response list: its points exactly, a cubic through four points.
  Stage list = Gain(1, 2, 1, "M/S", "COUNTS");
  list.Filter = ListFilter{{1, 2, 3, 4}, {1, 8, 27, 64}, {0, 10, 20, 30}};
  const Response l = Made({list});
  EXPECT_NEAR(std::abs(l.At(2, GroundUnit::kVelocity)), 16, 1e-9);
  EXPECT_NEAR(std::abs(l.At(2.5, GroundUnit::kVelocity)), 2 * 2.5 * 2.5 * 2.5, 1e-9);
  EXPECT_NEAR(std::arg(l.At(3, GroundUnit::kVelocity)), 20 * std::numbers::pi / 180, 1e-12);
}

TEST(Response, TheNotAKnotSplineThroughItsPoints) {
  // Any cubic is its own not-a-knot spline, within the points and beyond them.
  auto cubic = [](double x) { return 2 - x + 0.5 * x * x - 0.1 * x * x * x; };
  const std::vector<double> x = {0, 0.5, 1.7, 2, 3.5, 4, 6};
  std::vector<double> y;
  for (double v : x) y.push_back(cubic(v));
  const Spline s(x, y);
  for (double v : {-1.0, 0.0, 0.25, 1.9, 3.0, 5.9, 7.0}) EXPECT_NEAR(s.At(v), cubic(v), 1e-9) << v;
  // Fewer than four points: straight lines.
  const Spline line({1, 3}, {10, 30});
  EXPECT_NEAR(line.At(2), 20, 1e-12);
}

TEST(Response, WhatCannotBeEvaluatedIsRefusedWithItsReason) {
  Stage digitalPz = Gain(1, 1, 0, "M/S", "COUNTS");
  digitalPz.Filter = PolesZerosFilter{PolesZerosFilter::Plane::kDigital, 1, 0, {0.5}, {0.1}};
  Stage cubic = Gain(1, 1, 0, "M/S", "COUNTS");
  cubic.Filter = PolynomialFilter{{0, 1, 0.1}, 0, 1};
  Stage sumZero = Gain(2, 1, 0, "COUNTS", "COUNTS");
  sumZero.Filter = CoefficientsFilter{{1, -1}, {}};
  sumZero.Decimated = Decimation{100, 1, 0, 0, 0};
  Stage list = Gain(1, 1, 0, "M/S", "COUNTS");
  list.Filter = ListFilter{{1, 1, 2}, {1, 1, 1}, {0, 0, 0}};
  Stage noGain;
  noGain.Number = 1;
  struct Case {
    std::vector<Stage> Stages;
    const char* Says;
  } const cases[] = {
      {{}, "it has no stages"},
      {{Gain(1, 0, 1, "M/S", "COUNTS")}, "stage 1 has a gain of 0"},
      {{Gain(1, 1, 1, "M/S", "V"), Gain(1, 2, 1, "V", "COUNTS")}, "stage 1 is given twice"},
      {{digitalPz}, "stage 1: a digital filter needs its sample rate"},
      {{cubic}, "stage 1: a polynomial of 3 coefficients is no linear response"},
      {{Gain(1, 1, 0, "M/S", "V"), sumZero}, "stage 2: its FIR coefficients sum to 0"},
      {{list}, "stage 1: the frequencies of its response list do not increase"},
      {{noGain}, "its one stage has no gain and there is no overall sensitivity"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(Response::Make(c.Stages, {}, why)) << c.Says;
    EXPECT_NE(why.find(c.Says), std::string::npos) << why;
  }
  // Computed and reported sensitivities 5 % apart or more are told.
  const Response told =
      Made({Gain(1, 10, 1, "M/S", "COUNTS")}, Sensitivity{11, 1, "M/S", "COUNTS"});
  ASSERT_EQ(told.Notes().size(), 1u);
  EXPECT_NE(told.Notes()[0].find("the document reports 11"), std::string::npos);
  // A unit that is no ground motion has a response, but none per metre.
  EXPECT_FALSE(Made({Gain(1, 1, 0, "PA", "COUNTS")}).Motion());
  EXPECT_FALSE(MotionOf("M/M"));
  EXPECT_EQ(MotionOf("nm/s**2")->Kind, GroundUnit::kAcceleration);
}

}  // namespace
}  // namespace kuvo::response
