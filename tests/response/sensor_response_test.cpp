// Sensor responses: a geophone's response where its formula is plain (far above, at and below
// its natural frequency), and the --sensor texts with what no sensor can be.
#include "response/sensor_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kuvo::response {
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
        "geophone:4.5:0:28.8", "geophone:2000:0.7:1", "paz:", "none:1", "Flat:28.8",
        // Sensitivities no sensor has: their squares would overflow or vanish in a spectrum.
        "flat:1e308", "flat:1e-320", "flat:1e-7", "flat:2e9", "geophone:4.5:0.7:1e12",
        "geophone:0.0001:0.7:28.8", "geophone:4.5:0.0001:28.8"}) {
    error.clear();
    EXPECT_FALSE(ParseSensor(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  error.clear();
  EXPECT_FALSE(ParseSensor("flat:1e308", error));
  EXPECT_NE(error.find("none a sensor can have"), std::string::npos) << error;
  // A poles-and-zeros file is held to the same range.
  EXPECT_FALSE(
      ParsePolesZeros("units M/S\npole -1 0\nnormalization 1 1\nsensitivity 1e300\n", error));
  EXPECT_NE(error.find("line 4: a sensitivity of 1e+300 V per M/S"), std::string::npos) << error;
}

}  // namespace
}  // namespace kuvo::response
