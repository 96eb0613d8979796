// Sensor responses: a geophone's response where its formula is plain (far above, at and below
// its natural frequency), the --sensor texts, and the ground motion a PSD is corrected to.
#include "quality/sensor_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quality/ppsd_input.h"

namespace kuvo::quality {
namespace {

TEST(SensorResponse, AGeophoneAtItsCharacteristicFrequencies) {
  struct Case {
    double F0, H;
  } const cases[] = {{4.5, 0.7}, {10, 0.3}, {1, 1.0}, {2, 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.F0);
    std::string error;
    const auto g = ParseSensor(
        "geophone:" + std::to_string(c.F0) + ":" + std::to_string(c.H) + ":28.8", error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(g->Units(), "M/S");
    // G / (2h) at the natural frequency, a quarter of a turn ahead of the ground velocity.
    EXPECT_NEAR(std::abs(g->At(c.F0)), 28.8 / (2 * c.H), 1e-9);
    EXPECT_NEAR(std::arg(g->At(c.F0)), std::numbers::pi / 2, 1e-9);
    // G far above it; G (f / f0)^2 far below.
    EXPECT_NEAR(std::abs(g->At(1000 * c.F0)) / 28.8, 1, 1e-4);
    EXPECT_NEAR(std::abs(g->At(c.F0 / 1000)) / (28.8 * 1e-6), 1, 1e-2);
    // Given where it is flat: within 1 % of G up to twice the critical damping, at four times
    // f0 or more.
    EXPECT_GE(g->PassbandHz(), 4 * c.F0);
    if (c.H <= 2) {
      EXPECT_NEAR(std::abs(g->At(g->PassbandHz())) / 28.8, 1, 0.01);
    }
  }
}

TEST(SensorResponse, TheSensorTexts) {
  std::string error;
  EXPECT_FALSE(ParseSensor("none", error)->Known());
  const auto flat = ParseSensor("flat:28.8", error);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->At(0.01), 28.8);
  EXPECT_EQ(flat->At(100), 28.8);
  for (const char* bad :
       {"", "geophone", "geophone:4.5:0.7:28.8:1", "flat:-1", "flat:1e999", "flat:nan",
        "geophone:4.5:0:28.8", "geophone:2000:0.7:1", "paz:", "none:1", "Flat:28.8"}) {
    error.clear();
    EXPECT_FALSE(ParseSensor(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(SensorResponse, PowerToAcceleration) {
  // A flat 28.8 V per m/s sensor on 1000 counts per volt: a count^2/Hz at 1/(2 pi) Hz is
  // (1 / 28,800)^2 (m/s^2)^2/Hz; 4 times that at twice the frequency; counts stay counts.
  const auto factor = GroundMotionFactor(SensorResponse::Flat(28.8), 1000);
  const double f = 1 / (2 * std::numbers::pi);
  EXPECT_NEAR(factor(f) * 28800.0 * 28800.0, 1, 1e-12);
  EXPECT_NEAR(factor(2 * f) / factor(f), 4, 1e-12);
  EXPECT_EQ(GroundMotionFactor(SensorResponse(), 1000)(5), 1);
  // An accelerometer is taken as it is; a displacement sensor twice differentiated.
  EXPECT_NEAR(GroundMotionFactor(SensorResponse::Flat(2, "M/S**2"), 1)(3), 0.25, 1e-12);
  EXPECT_NEAR(GroundMotionFactor(SensorResponse::Flat(1, "M"), 1)(f), 1, 1e-12);
}

}  // namespace
}  // namespace kuvo::quality
