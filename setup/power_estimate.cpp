// Battery and card estimate: a rule of thumb from measured power draws per battery kind.
#include "setup/power_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kuvo::setup {
namespace {

// Watts drawn from the battery, per kind: the recorder with 1, 2 or 3 channels, then the GPS.
constexpr double kPowerTable[5][4] = {
    {0.078, 0.096, 0.111, 0.108},  // internal 2 x 1.5 V alkaline
    {0.102, 0.126, 0.150, 0.150},  // external 6 V alkaline
    {0.099, 0.117, 0.153, 0.135},  // external 9 V alkaline
    {0.096, 0.120, 0.156, 0.144},  // external 12 V alkaline
    {0.096, 0.120, 0.156, 0.144},  // external 12 V gel
};
constexpr double kOneChannelRecorderW = 0.069;
constexpr double kHighResPerChannelW = 0.0085;
constexpr int kLockOffMinutes = 2;
constexpr double kGpsBytesPerSecond = 80;
constexpr double kColdestGel = -20;
constexpr double kSelfDischargeFromDays = 20;
constexpr int kFirstSelfDischargeDay = 19;

// Percentage of the alkaline capacity left at temperature t (below 20 degrees).
double AlkalineDerating(double t) {
  if (t >= 10) return t + 80;
  if (t >= -10) return 3 * t + 60;
  if (t >= -20) return 1.2 * (t - 35) + 84;
  return (t - 50) / 2 + 51;
}

}  // namespace

PowerEstimate EstimatePower(const SetUpState& s, bool gpsOffAfterLocks) {
  PowerEstimate e;
  // A channel count read from a file may be outside 1..3; the table has only those columns.
  const int kind = std::clamp(s.BatteryKind, 1, 5) - 1;
  const int column = std::clamp(s.Channels, 1, 3) - 1;
  const double t = s.Temperature;

  double capacity = s.WhPerAh * s.BatteryAh;
  double recorder = s.OneChannelRecorder ? kOneChannelRecorderW : kPowerTable[kind][column];
  if (s.HighRes) recorder += kHighResPerChannelW * s.Channels;
  const double gps = kPowerTable[kind][3];

  e.GelTooCold = s.Gel && t < kColdestGel;
  if (s.Alkaline && t < 20) capacity = capacity * AlkalineDerating(t) / 100;
  if (s.Gel) capacity = capacity * (109 - 0.0099 * (t - 48) * (t - 48)) / 100;
  e.Capacity = capacity;

  const double duty = GpsDuty(s, gpsOffAfterLocks);
  double power = recorder + duty * gps;
  if (s.AddLoadOn) power += s.AddLoadW;

  double life = capacity / power / 24;
  if (s.Gel && life > kSelfDischargeFromDays) {
    e.SelfDischargeConsidered = true;
    const double tc = t < 0 ? 0 : t;
    const double rate = 9.5714e-7 * (tc + 14.9158) * (tc + 14.9158) + 3.84255e-5;
    const double daily = capacity * rate + 24 * power;
    // The first whole day on which the capacity is used up; the day loss is at least
    // capacity * rate > 0, so the search ends.
    int day = kFirstSelfDischargeDay;
    while (capacity - day * daily >= 0) ++day;
    life = day;
  }
  e.BatteryLife = life;

  e.CardDays = s.CardSizeGB * 1e9 / CardBytesPerSecond(s, duty) / 86400;
  return e;
}

double GpsDuty(const SetUpState& s, bool gpsOffAfterLocks) {
  if (s.GpsConti) return 1;
  const double onMinutes = gpsOffAfterLocks ? kLockOffMinutes : s.GpsOnMinutes;
  return onMinutes / s.GpsInterval;
}

double CardBytesPerSecond(const SetUpState& s, double gpsDuty) {
  return s.Rate * (4.0 * s.Channels + 1) + kGpsBytesPerSecond * gpsDuty;
}

std::string ShowEstimate(double value, double wholeFrom) {
  char text[400];
  if (value >= wholeFrom) {
    std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
  } else {
    std::snprintf(text, sizeof text, "%4.1f", value);
  }
  return text;
}

}  // namespace kuvo::setup
